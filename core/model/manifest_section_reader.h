#pragma once

#include "core/model/channel_view.h"
#include "core/model/json_value.h"
#include "core/model/manifest_decoding_context.h"

#include <vector>

namespace orrisweave {

// The elements of the three content arrays that the typed readers go on to read, in document
// order. An element's index in its list is the index its JSON paths carry.
struct ManifestContentSections {
    std::vector<JSONValue> objectTypes;
    std::vector<JSONValue> records;
    std::vector<JSONValue> collections;
};

// Runs once per manifest, after the views and before any content is typed. In this order:
//   - fetches "objectTypes", "records" and "collections" (each must be an array);
//   - counts views, object types, records and collections against the limits on the raw array
//     lengths ("content count exceeds <limit>");
//   - checks the ids of collections and records, the (id, version) identity of every object type
//     with its field count, and the placement ids across the whole Channel with their running
//     total, so a hostile manifest is refused before work grows with it;
//   - when some view is `unsupported`, keeps only what the other views reach from their start
//     collections: the collections walked, the records placed there and the object types those
//     records use. Everything else is dropped silently.
// Throws ChannelContractError (invalidManifest or resourceLimitExceeded) at the first refusal.
ManifestContentSections readContentSections(const JSONValue& root,
                                            const std::vector<ChannelView>& views,
                                            const ManifestDecodingContext& context);

} // namespace orrisweave
