/*
 * Writes object types as JSON and compares them. Encoding nests: the type opens an object, then
 * hands the same writer to its display and to each field in turn, and every level closes what it
 * opened before returning. Equality descends through the same members.
 */
#include "core/model/channel_object_type.h"

#include "core/model/model_value_support.h"

namespace orrisweave {

using model_support::textsEqual;
using model_support::writeOptionalText;
using model_support::writeText;
using model_support::writeUUID;

void ChannelObjectTypeDisplay::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    writeText(writer, u"titleField", titleField);
    writeOptionalText(writer, u"subtitleField", subtitleField);
    writeOptionalText(writer, u"imageField", imageField);
    writeOptionalText(writer, u"primaryActionURLField", primaryActionURLField);
    writer.endObject();
}

bool operator==(const ChannelObjectTypeDisplay& a, const ChannelObjectTypeDisplay& b) {
    return canonicallyEqual(a.titleField, b.titleField) &&
           textsEqual(a.subtitleField, b.subtitleField) && textsEqual(a.imageField, b.imageField) &&
           textsEqual(a.primaryActionURLField, b.primaryActionURLField);
}

void ChannelField::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    writeText(writer, u"key", key);
    writeText(writer, u"name", name);
    writeText(writer, u"kind", rawText(kind));
    writer.key(u"required");
    writer.boolean(required);
    // Without a configuration the key is left out rather than written as null, so such a field has
    // just four members: key, name, kind and required.
    if (configuration) {
        writer.key(u"configuration");
        configuration->encode(writer);
    }
    writer.endObject();
}

bool operator==(const ChannelField& a, const ChannelField& b) {
    return canonicallyEqual(a.key, b.key) && canonicallyEqual(a.name, b.name) && a.kind == b.kind &&
           a.required == b.required && a.configuration == b.configuration;
}

void ChannelObjectType::encode(CanonicalJSONWriter& writer) const {
    writer.beginObject();
    writeUUID(writer, u"id", id);
    writeText(writer, u"key", key);
    writeText(writer, u"name", name);
    writer.key(u"version");
    writer.integer(version);
    writer.key(u"display");
    display.encode(writer);
    writer.key(u"fields");
    writer.beginArray();
    // The array follows list order and the vector comparison in operator== is ordered too, so
    // swapping two different fields changes both the encoding and equality.
    for (const ChannelField& field : fields) {
        field.encode(writer);
    }
    writer.endArray();
    writer.endObject();
}

// The version takes part, so versions 1 and 2 of one id are unequal even when their fields match.
bool operator==(const ChannelObjectType& a, const ChannelObjectType& b) {
    return a.id == b.id && canonicallyEqual(a.key, b.key) && canonicallyEqual(a.name, b.name) &&
           a.version == b.version && a.display == b.display && a.fields == b.fields;
}

} // namespace orrisweave
