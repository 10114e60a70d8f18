/*
 * Recurses to the root and builds the text from there down, so every ancestor must still be alive.
 */
#include "core/model/manifest_path.h"

#include "core/model/manifest_decoding_context.h"

namespace orrisweave {

QString ManifestPath::text() const {
    if (!parent_) {
        return text_.toString();
    }
    const QString parent = parent_->text();
    return index_ >= 0 ? manifestElementPath(parent, index_) : manifestMemberPath(parent, text_);
}

} // namespace orrisweave
