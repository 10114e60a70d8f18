/*
 * Compares views and bindings by value: ids and kinds exactly, texts by canonical equality, so "é"
 * as one character equals "e" with a combining accent.
 */
#include "core/model/channel_view.h"

#include "core/model/canonical_text.h"

namespace orrisweave {

bool operator==(const ChannelSearchConfiguration& a, const ChannelSearchConfiguration& b) {
    return canonicallyEqual(a.endpoint, b.endpoint);
}

bool operator==(const ChannelArticleResource& a, const ChannelArticleResource& b) {
    return canonicallyEqual(a.href, b.href) && canonicallyEqual(a.type, b.type);
}

bool operator==(const ChannelView& a, const ChannelView& b) {
    // std::optional compares the values inside two bindings only when both are set.
    return a.id == b.id && canonicallyEqual(a.name, b.name) && a.kind == b.kind &&
           a.startCollectionID == b.startCollectionID && a.downloadFields == b.downloadFields &&
           a.eventFields == b.eventFields && a.search == b.search && a.content == b.content &&
           a.map == b.map;
}

} // namespace orrisweave
