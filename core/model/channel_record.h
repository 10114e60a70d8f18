#pragma once

#include "core/model/json_value.h"

#include <QString>
#include <QStringView>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orrisweave {

class CanonicalJSONWriter;

// A record's values: field key to JSON value, without order. Held as one JSON object handle, so a
// record decoded from a manifest shares the manifest's tree instead of copying its members (a
// snapshot may hold 50,000 records). Keys compare under canonical equivalence.
class ChannelRecordValues {
public:
    // No values.
    ChannelRecordValues();
    // The members of `object`; a value that is not an object gives no values.
    explicit ChannelRecordValues(JSONValue object);
    // Members with canonically equal keys collapse to the last of them.
    static ChannelRecordValues fromMembers(std::vector<std::pair<QString, JSONValue>> members);

    qsizetype size() const { return object_.size(); }
    bool isEmpty() const { return size() == 0; }
    std::optional<JSONValue> value(QStringView key) const { return object_.member(key); }
    bool contains(QStringView key) const { return object_.contains(key); }
    // In an unspecified but fixed order.
    JSONValue::MemberRange members() const { return object_.members(); }
    // The values as one JSON object.
    const JSONValue& asObject() const { return object_; }

    // The values whose key `keep(key)` accepts. When every key is kept the result shares this
    // value's storage.
    template <typename Keep> ChannelRecordValues filtered(Keep&& keep) const {
        std::vector<std::pair<QString, JSONValue>> kept;
        kept.reserve(static_cast<std::size_t>(size()));
        for (const JSONMember& member : members()) {
            QString key = member.key();
            if (keep(QStringView(key))) {
                kept.emplace_back(std::move(key), member.value());
            }
        }
        if (static_cast<qsizetype>(kept.size()) == size()) {
            return *this;
        }
        return fromMembers(std::move(kept));
    }

    // A JSON object with one member per key, each value in its tagged JSON form.
    void encode(CanonicalJSONWriter& writer) const;

    // The same keys with equal values under each, in any order.
    friend bool operator==(const ChannelRecordValues& a, const ChannelRecordValues& b) {
        return a.object_ == b.object_;
    }

private:
    JSONValue object_;
};

// One entry of a Channel: its values, typed by the object type (objectTypeID, objectTypeVersion).
struct ChannelRecord {
    QUuid id;
    QString slug;
    QUuid objectTypeID;
    std::int64_t objectTypeVersion = 0;
    ChannelRecordValues values;

    // "id", "slug", "objectTypeID", "objectTypeVersion", "values".
    void encode(CanonicalJSONWriter& writer) const;

    friend bool operator==(const ChannelRecord& a, const ChannelRecord& b);
};

} // namespace orrisweave
