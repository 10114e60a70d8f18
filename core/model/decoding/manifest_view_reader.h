#pragma once

#include "core/model/channel_view.h"
#include "core/model/json_value.h"
#include "core/model/manifest_decoding_context.h"

#include <QtGlobal>

namespace orrisweave {

// Reads element `index` of the manifest's "views" array (JSON path "$.views[<index>]") into a view.
//
// Only the view's shape is judged here: its identity, name and kind, and exactly the binding of its
// kind (the file fields of Downloads, the fixed event fields of Events, the endpoint of Search, the
// HTML resource of a Content Page, the pin fields and opening region of Map). A kind this reader
// does not know, and "map" before schema version 9, gives an `unsupported` view that keeps only its
// id and name. Version 9 is strict: unknown keys are refused, every binding key must be present,
// and other kinds' bindings must be null.
//
// Throws ChannelContractError (invalidManifest, or the Content Page resource check's failure) at
// the first refusal. Pure; any thread may call it.
ChannelView readView(const JSONValue& value, qsizetype index,
                     const ManifestDecodingContext& context);

} // namespace orrisweave
