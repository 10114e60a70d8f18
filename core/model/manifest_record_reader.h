#pragma once

#include "core/model/channel_record.h"
#include "core/model/json_value.h"
#include "core/model/manifest_decoding_context.h"

#include <QtGlobal>

namespace orrisweave {

// Reads element `index` of the content section's record list ("$.records[<index>]"): its keys,
// a `values` object kept as it stands, then id, slug and object type reference. The values are
// judged against the object type later, by the snapshot validator. Throws
// ChannelContractError::invalidManifest at the first refusal.
ChannelRecord readRecord(const JSONValue& element, qsizetype index,
                         const ManifestDecodingContext& context);

} // namespace orrisweave
