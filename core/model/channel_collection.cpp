/*
 * Writes a collection as one JSON object, nesting each placement's own encoding, and compares
 * collections by value.
 */
#include "core/model/channel_collection.h"

#include "core/model/model_value_support.h"

namespace orrisweave {

void ChannelCollection::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    model_support::writeUUID(writer, u"id", id);
    model_support::writeText(writer, u"slug", slug);
    model_support::writeText(writer, u"name", name);
    model_support::writeOptionalText(writer, u"summary", summary);
    model_support::writeOptionalURL(writer, u"imageURL", imageURL);
    // Placement order shows in the bytes: the writer sorts object members but leaves array
    // elements in call order.
    writer.key(u"placements");
    writer.beginArray();
    for (const ChannelPlacement& placement : placements) {
        placement.encode(writer);
    }
    writer.endArray();
    writer.endObject();
}

// Slugs and names match across normalisation forms; placements must match in number and order.
bool operator==(const ChannelCollection& a, const ChannelCollection& b) {
    return a.id == b.id && canonicallyEqual(a.slug, b.slug) && canonicallyEqual(a.name, b.name) &&
           model_support::textsEqual(a.summary, b.summary) && a.imageURL == b.imageURL &&
           a.placements == b.placements;
}

} // namespace orrisweave
