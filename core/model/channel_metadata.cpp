/*
 * Compares two channel descriptions member by member: texts by canonical equivalence, so a
 * precomposed and a combining accent count as the same, and ids, URLs and instants with their own
 * operators.
 */
#include "core/model/channel_metadata.h"

#include "core/model/model_value_support.h"

namespace orrisweave {

bool operator==(const ChannelMetadata& a, const ChannelMetadata& b) {
    using model_support::textsEqual;
    return a.id == b.id && canonicallyEqual(a.slug, b.slug) && canonicallyEqual(a.name, b.name) &&
           textsEqual(a.summary, b.summary) && a.iconURL == b.iconURL &&
           a.defaultViewID == b.defaultViewID && textsEqual(a.ownerHandle, b.ownerHandle) &&
           a.createdAt == b.createdAt && a.updatedAt == b.updatedAt;
}

} // namespace orrisweave
