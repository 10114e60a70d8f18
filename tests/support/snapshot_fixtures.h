/*
 * Builds schemas, records, collections and views in memory from ids the test chooses. A test
 * usually makes a schema first, then passes it to record() with a list of values, and places the
 * results in collections and views by id. The builders fill in names and slugs and do not compare
 * the parts with each other, so a test can also put together a snapshot that does not fit. The
 * value lists are ordinary ordered pairs, which with() copies and varies.
 */
#pragma once

// Small builders for the snapshots that the interface-model and validator tests feed to the code
// under test.

#include "core/model/channel_snapshot.h"
#include "core/model/json_value.h"
#include "tests/support/contract_error_expectations.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <utility>
#include <vector>

namespace orrisweave::reading_test {

using Values = std::vector<std::pair<QString, JSONValue>>;

// Distinct, readable ids: uuid(7) is 00000007-0000-4000-8000-000000000000.
inline QUuid uuid(uint n) {
    // The number fills the first group and shows in hexadecimal, so uuid(16) begins with 00000010.
    // The fixed 0x4000 and 0x80 carry the version 4 and variant bits of a well-formed random UUID.
    return QUuid(n, 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0);
}

inline JSONValue text(const QString& value) {
    return JSONValue::string(value);
}
// Takes the number as written text, not as a double, so the test picks the exact spelling.
inline JSONValue number(const QString& sourceText) {
    return JSONValue::number(sourceText);
}

// `values` with `key` set to `value` (added when missing), or removed when `value` is absent.
inline Values with(Values values, const QString& key, std::optional<JSONValue> value) {
    // Drops every member with the key, duplicates too, and the new one goes to the end: setting a
    // to 3 in (a 1, b 2) gives (b 2, a 3).
    std::erase_if(values, [&](const auto& member) { return member.first == key; });
    if (value) {
        values.emplace_back(key, std::move(*value));
    }
    return values;
}

inline ChannelField field(const QString& key, ChannelFieldKind kind, bool required) {
    ChannelField result;
    result.key = key;
    result.name = key;
    result.kind = kind;
    result.required = required;
    return result;
}

// The post schema that Publication views require.
inline ChannelObjectType postSchema(const QUuid& id, std::int64_t version) {
    using namespace Qt::StringLiterals;
    ChannelObjectType type;
    type.id = id;
    type.key = u"post"_s;
    type.name = u"Post"_s;
    type.version = version;
    // The display entries refer to fields by key, so renaming a key in the list below means
    // changing it here too.
    type.display.titleField = u"title"_s;
    type.display.subtitleField = u"summary"_s;
    type.display.imageField = u"image"_s;
    type.fields = {
        field(u"title"_s, ChannelFieldKind::text, true),
        field(u"summary"_s, ChannelFieldKind::longText, false),
        field(u"date"_s, ChannelFieldKind::date, true),
        field(u"image"_s, ChannelFieldKind::image, false),
        field(u"body"_s, ChannelFieldKind::longText, true),
        field(u"published"_s, ChannelFieldKind::boolean, true),
    };
    return type;
}

// The Event schema that Events views require, with the event types "concert" and "talk".
inline ChannelObjectType eventSchema(const QUuid& id, std::int64_t version) {
    using namespace Qt::StringLiterals;
    using Kind = ChannelFieldKind;
    ChannelObjectType type;
    type.id = id;
    type.key = u"event"_s;
    type.name = u"Event"_s;
    type.version = version;
    // Filled by position, so these keys must keep the order of the struct's members.
    type.display = {u"title"_s, u"description"_s, u"image"_s, u"url"_s};
    type.fields = {
        field(u"title"_s, Kind::text, true),        field(u"description"_s, Kind::longText, false),
        field(u"allDay"_s, Kind::boolean, true),    field(u"startAt"_s, Kind::dateTime, false),
        field(u"endAt"_s, Kind::dateTime, false),   field(u"startDate"_s, Kind::date, false),
        field(u"endDate"_s, Kind::date, false),     field(u"timeZone"_s, Kind::text, true),
        field(u"location"_s, Kind::text, false),    field(u"image"_s, Kind::image, false),
        field(u"eventType"_s, Kind::choice, false), field(u"url"_s, Kind::url, false),
        field(u"linkLabel"_s, Kind::text, false),   field(u"recap"_s, Kind::longText, false),
        field(u"hidden"_s, Kind::boolean, true),    field(u"canceled"_s, Kind::boolean, true),
    };
    // Index 10 is eventType, counting from title as 0. A field inserted before it shifts the
    // index, and the options would land on another field.
    type.fields[10].configuration = JSONValue::object(
        {{u"options"_s, JSONValue::array({text(u"concert"_s), text(u"talk"_s)})}});
    return type;
}

// The Map Pin schema that Map views require.
inline ChannelObjectType mapPinSchema(const QUuid& id, std::int64_t version) {
    using namespace Qt::StringLiterals;
    using Kind = ChannelFieldKind;
    ChannelObjectType type;
    type.id = id;
    type.key = u"map-pin"_s;
    type.name = u"Place"_s;
    type.version = version;
    type.display.titleField = u"title"_s;
    type.display.subtitleField = u"subtitle"_s;
    type.fields = {
        field(u"title"_s, Kind::text, true),
        field(u"subtitle"_s, Kind::text, false),
        field(u"description"_s, Kind::longText, false),
        field(u"latitude"_s, Kind::decimal, true),
        field(u"longitude"_s, Kind::decimal, true),
        field(u"color"_s, Kind::text, true),
        field(u"glyph"_s, Kind::text, false),
        field(u"glyphColor"_s, Kind::text, true),
        field(u"address"_s, Kind::text, false),
        field(u"placeId"_s, Kind::text, false),
    };
    return type;
}

// The record takes its type's id and version at the time of the call, so raising the version of
// the schema afterwards leaves the record on the old one. The values are not matched against the
// type's fields here, which lets a test leave out a required one.
inline ChannelRecord record(const QUuid& id, const ChannelObjectType& type, Values values) {
    ChannelRecord result;
    result.id = id;
    result.slug = id.toString(QUuid::WithoutBraces);
    result.objectTypeID = type.id;
    result.objectTypeVersion = type.version;
    result.values = ChannelRecordValues::fromMembers(std::move(values));
    return result;
}

// The slug is the id without braces, as in record(), so a record and a collection given the same
// id share a slug too. Placements keep the order in which they are passed.
inline ChannelCollection collection(const QUuid& id, std::vector<ChannelPlacement> placements) {
    ChannelCollection result;
    result.id = id;
    result.slug = id.toString(QUuid::WithoutBraces);
    result.name = QStringLiteral("Collection");
    result.placements = std::move(placements);
    return result;
}

// Without a start collection the view simply has none; an id that is given is stored without a
// check that such a collection exists.
inline ChannelView view(const QUuid& id, ChannelViewKind kind,
                        std::optional<QUuid> startCollectionID) {
    ChannelView result;
    result.id = id;
    result.name = QStringLiteral("View");
    result.kind = kind;
    result.startCollectionID = startCollectionID;
    return result;
}

using test_support::expectContractError;
using test_support::expectInvalidManifest;

} // namespace orrisweave::reading_test
