#pragma once

#include "core/model/keyed_value.h"
#include "core/model/keyed_value_forms.h"
#include "core/network/channel_cache.h"
#include "core/network/channel_membership.h"
#include "core/network/refresh_schedule_state.h"
#include "core/reading/navigation_location.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <map>
#include <set>
#include <utility>

namespace orrisweave {

// The keyed forms, in the storage file, of the values the library keeps that other layers
// define. Each record is a dictionary under the keys of its field names; optional fields are
// left out when absent. Decoding throws KeyedDecodingError for a missing required key or a value
// of the wrong kind, and ignores keys it does not know.

// "bytes", "contentType", "revision", "entityTag" (when present), "manifestURL" (when present).
KeyedValue encodeChannelCache(const ChannelCache& cache);
ChannelCache decodeChannelCache(const KeyedReader& reader);

// "nextAttemptAt", and "hostRetryAt", "nextAttemptPlannedAt" and "hostRetryAskedAt" when present,
// as dates, "failureCount" as an integer. Readers that know only the first three ignore the
// planned instants.
KeyedValue encodeRefreshSchedule(const ChannelRefreshScheduleState& schedule);
ChannelRefreshScheduleState decodeRefreshSchedule(const KeyedReader& reader);

// All six fields, always written and required.
KeyedValue encodeMembership(const ChannelMembership& membership);
ChannelMembership decodeMembership(const KeyedReader& reader);

// A set of UUIDs: an array of their texts, in no particular order (here: ascending).
KeyedValue encodeUUIDSet(const std::set<QUuid>& ids);
std::set<QUuid> decodeUUIDSet(const KeyedReader& reader);

// Bytes as data.
inline KeyedValue encodeData(const QByteArray& bytes) {
    return KeyedValue::data(bytes);
}
inline QByteArray decodeData(const KeyedReader& reader) {
    return reader.data();
}

// A map keyed by UUIDs: an array alternating key text and value, key first, in key order. On
// reading, a key given twice keeps its last value.
template <typename Value, typename Encode>
KeyedValue encodeUUIDMap(const std::map<QUuid, Value>& map, Encode encode) {
    KeyedValue::Array items;
    items.reserve(map.size() * 2);
    for (const auto& [key, value] : map) {
        items.push_back(keyedUUID(key));
        items.push_back(encode(value));
    }
    return KeyedValue::array(std::move(items));
}

template <typename Decode>
auto decodeUUIDMap(const KeyedReader& reader, Decode decode)
    -> std::map<QUuid, decltype(decode(reader))> {
    std::map<QUuid, decltype(decode(reader))> map;
    for (const auto& [key, value] : reader.keyValuePairs()) {
        map.insert_or_assign(key.uuid(), decode(value));
    }
    return map;
}

// The saved location of each view, a map keyed by view id.
KeyedValue encodeViewLocations(const std::map<QUuid, ChannelNavigationLocation>& locations);
std::map<QUuid, ChannelNavigationLocation> decodeViewLocations(const KeyedReader& reader);

// A map keyed by text: a dictionary.
KeyedValue encodeDataDictionary(const std::map<QString, QByteArray>& map);
std::map<QString, QByteArray> decodeDataDictionary(const KeyedReader& reader);

} // namespace orrisweave
