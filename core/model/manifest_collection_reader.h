#pragma once

#include "core/model/channel_collection.h"
#include "core/model/channel_placement.h"
#include "core/model/json_value.h"
#include "core/model/manifest_decoding_context.h"
#include "core/model/manifest_path.h"

#include <QtGlobal>

namespace orrisweave {

// Reads element `index` of the content section's collection list ("$.collections[<index>]"). Its
// placements are read before its own fields, so a bad placement is reported before a bad
// collection id. Throws ChannelContractError (invalidManifest, or unsafeURL for an image address
// that is not HTTPS) at the first refusal.
ChannelCollection readCollection(const JSONValue& element, qsizetype index,
                                 const ManifestDecodingContext& context);

// Reads one placement at `path` by its kind ("collection", "record" or "external", exact text).
// The kind is read before the key check. An external link may be "http" or "https"; its image
// must be HTTPS.
ChannelPlacement readPlacement(const JSONValue& element, const ManifestPath& path,
                               const ManifestDecodingContext& context);

} // namespace orrisweave
