/*
 * Builds record values around one JSON object handle and writes records as JSON. Both constructors
 * leave an object in object_, which lookups, iteration and encoding rely on.
 */
#include "core/model/channel_record.h"

#include "core/model/model_value_support.h"

namespace orrisweave {

namespace {

// The language initializes a local static once even when threads race here, so one empty object
// serves every caller.
const JSONValue& emptyObject() {
    static const JSONValue empty = JSONValue::object(std::vector<std::pair<QString, JSONValue>>{});
    return empty;
}

} // namespace

ChannelRecordValues::ChannelRecordValues() : object_(emptyObject()) {}

// The condition is evaluated before the move, so isObject() still sees the full value. An array or
// a string gives the empty object, not an error.
ChannelRecordValues::ChannelRecordValues(JSONValue object)
    : object_(object.isObject() ? std::move(object) : emptyObject()) {}

ChannelRecordValues
ChannelRecordValues::fromMembers(std::vector<std::pair<QString, JSONValue>> members) {
    if (members.empty()) {
        return {};
    }
    return ChannelRecordValues(JSONValue::object(std::move(members)));
}

void ChannelRecordValues::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    for (const JSONMember& member : members()) {
        writer.keyUTF8(member.keyUTF8());
        member.value().encode(writer);
    }
    writer.endObject();
}

void ChannelRecord::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    model_support::writeUUID(writer, u"id", id);
    model_support::writeText(writer, u"slug", slug);
    // Id and version are both written because only together do they select one object type.
    model_support::writeUUID(writer, u"objectTypeID", objectTypeID);
    writer.key(u"objectTypeVersion");
    writer.integer(objectTypeVersion);
    writer.key(u"values");
    values.encode(writer);
    writer.endObject();
}

bool operator==(const ChannelRecord& a, const ChannelRecord& b) {
    return a.id == b.id && canonicallyEqual(a.slug, b.slug) && a.objectTypeID == b.objectTypeID &&
           a.objectTypeVersion == b.objectTypeVersion && a.values == b.values;
}

} // namespace orrisweave
