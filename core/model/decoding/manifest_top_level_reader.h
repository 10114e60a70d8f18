#pragma once

#include "core/model/channel_metadata.h"
#include "core/model/channel_snapshot.h"
#include "core/model/json_value.h"
#include "core/model/manifest_decoding_context.h"
#include "core/model/manifest_value_readers.h"

namespace orrisweave {

// Reads a whole manifest document into a snapshot with the rules of `context.schemaVersion`,
// in one pass and in a fixed order, so that a manifest with several faults always gets the same
// message: the root object and its schemaVersion against the media type's version, the top-level
// keys (and "home" from version 4), the views, the content sections with their counts and
// identities, the object types, the records (their values narrowed to the fields of their object
// type), "publication" and "channel", and the collections. The snapshot is not validated as a
// whole here. Throws ChannelContractError at the first refusal.
ChannelSnapshot readManifest(const JSONValue& root, const ManifestDecodingContext& context);

// "$.publication": its id and publishedAt.
ChannelPublication readPublication(const ManifestValue& value,
                                   const ManifestDecodingContext& context);

// "$.channel". Before version 4 it names its default view; from version 4 it has an owner handle
// and creation and update times instead (a stray defaultViewId is ignored there, except in the
// strict version 9).
ChannelMetadata readChannelMetadata(const ManifestValue& value,
                                    const ManifestDecodingContext& context);

} // namespace orrisweave
