#pragma once

#include "core/model/channel_object_type.h"
#include "core/model/json_value.h"
#include "core/model/manifest_decoding_context.h"

#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace orrisweave {

// Reads element `index` of the content section's object type list ("$.objectTypes[<index>]").
// Judges shape and value types only: the keys of the type, its display and its fields, the fixed
// fields of a "map-pin" type in schema version 9, and keys that are non-blank and unique (exact
// text) among all fields, ignored ones included. Display roles, blank names and configurations are
// the snapshot validator's. Throws ChannelContractError::invalidManifest at the first refusal.
ChannelObjectType readObjectType(const JSONValue& value, qsizetype index,
                                 const ManifestDecodingContext& context);

// Reads field `index` of the object type at `objectTypePath`. A field of a kind this reader does
// not know gives nothing when it is not required (its key, name and configuration are not read),
// and is refused when it is.
std::optional<ChannelField> readField(qsizetype index, const JSONValue& element,
                                      QStringView objectTypePath,
                                      const ManifestDecodingContext& context);

} // namespace orrisweave
