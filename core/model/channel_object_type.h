#pragma once

#include "core/model/channel_field_kind.h"
#include "core/model/json_value.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

namespace orrisweave {

class CanonicalJSONWriter;

// Which fields present a record: each member is the key of a field of the same object type.
struct ChannelObjectTypeDisplay {
    QString titleField;
    std::optional<QString> subtitleField;
    std::optional<QString> imageField;
    std::optional<QString> primaryActionURLField;

    // "titleField", then "subtitleField", "imageField", "primaryActionURLField" when present.
    void encode(CanonicalJSONWriter& writer) const;

    friend bool operator==(const ChannelObjectTypeDisplay& a, const ChannelObjectTypeDisplay& b);
};

// One typed field of an object type.
struct ChannelField {
    // The key of the value in a record's values.
    QString key;
    QString name;
    ChannelFieldKind kind = ChannelFieldKind::text;
    bool required = false;
    // Per-kind settings; absent when the manifest gives null.
    std::optional<JSONValue> configuration;

    // "key", "name", "kind" (raw text), "required", then "configuration" (the tagged JSON form)
    // when present.
    void encode(CanonicalJSONWriter& writer) const;

    friend bool operator==(const ChannelField& a, const ChannelField& b);
};

// A record schema. One `id` may occur with several versions; (id, version) is unique in a
// snapshot.
struct ChannelObjectType {
    QUuid id;
    // "post", "event" and "map-pin" give a type a special role.
    QString key;
    QString name;
    std::int64_t version = 0;
    ChannelObjectTypeDisplay display;
    std::vector<ChannelField> fields;

    // "id", "key", "name", "version", "display", "fields".
    void encode(CanonicalJSONWriter& writer) const;

    friend bool operator==(const ChannelObjectType& a, const ChannelObjectType& b);
};

} // namespace orrisweave
