/*
 * Identifies, encodes and compares placements, whose payload is one of three variant cases. The
 * methods first find out which case is held, then work on the payload that the matching accessor
 * returns. The external payload sits behind a shared pointer, so its accessor goes through one
 * more step than the other two.
 */
#include "core/model/channel_placement.h"

#include "core/model/model_value_support.h"

namespace orrisweave {

using model_support::writeUUID;

bool operator==(const ChannelExternalPlacement& a, const ChannelExternalPlacement& b) {
    return a.id == b.id && canonicallyEqual(a.title, b.title) &&
           model_support::textsEqual(a.summary, b.summary) && a.imageURL == b.imageURL &&
           a.url == b.url;
}

const QUuid& ChannelPlacement::id() const {
    // kind() is the variant's index cast to Kind, so the enumerators must stay in the order of the
    // variant's alternatives; otherwise a branch here would dereference a null payload.
    switch (kind()) {
    case Kind::collection:
        return asCollection()->id;
    case Kind::record:
        return asRecord()->id;
    case Kind::external:
        break;
    }
    return asExternal()->id;
}

const ChannelExternalPlacement* ChannelPlacement::asExternal() const {
    // get_if gives the address of the stored shared_ptr, or null for another case, so it is
    // checked before get() fetches the payload. The placement keeps ownership.
    const auto* external = std::get_if<std::shared_ptr<const ChannelExternalPlacement>>(&payload_);
    return external != nullptr ? external->get() : nullptr;
}

void ChannelPlacement::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    if (const auto* collection = asCollection()) {
        writer.key(u"collection");
        writer.beginObject();
        writeUUID(writer, u"id", collection->id);
        writeUUID(writer, u"collectionID", collection->collectionID);
        writer.endObject();
    } else if (const auto* record = asRecord()) {
        writer.key(u"record");
        writer.beginObject();
        writeUUID(writer, u"id", record->id);
        writeUUID(writer, u"recordID", record->recordID);
        writer.endObject();
    } else {
        const ChannelExternalPlacement& external = *asExternal();
        writer.key(u"external");
        writer.beginObject();
        writeUUID(writer, u"id", external.id);
        model_support::writeText(writer, u"title", external.title);
        model_support::writeOptionalText(writer, u"summary", external.summary);
        model_support::writeOptionalURL(writer, u"imageURL", external.imageURL);
        model_support::writeURL(writer, u"url", external.url);
        writer.endObject();
    }
    writer.endObject();
}

bool operator==(const ChannelPlacement& a, const ChannelPlacement& b) {
    // Past this check both sides hold the same case, so an accessor that is non-null for a is
    // non-null for b.
    if (a.kind() != b.kind()) {
        return false;
    }
    if (const auto* collection = a.asCollection()) {
        return *collection == *b.asCollection();
    }
    if (const auto* record = a.asRecord()) {
        return *record == *b.asRecord();
    }
    const ChannelExternalPlacement* left = a.asExternal();
    const ChannelExternalPlacement* right = b.asExternal();
    // Copies of a placement share one payload, so equal pointers settle the answer without reading
    // texts; separately built payloads are compared by content.
    return left == right || *left == *right;
}

} // namespace orrisweave
