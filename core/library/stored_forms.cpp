/*
 * Turns library values into keyed values and back, in pairs of functions that must agree on keys
 * and kinds. Encoders build a dictionary or an array; decoders pull the same entries out of a
 * KeyedReader, through required for what must be there and optional for what may be absent. The
 * maps keyed by UUIDs go through the shared templates in the header, with a function for the
 * single value.
 */
#include "core/library/stored_forms.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

KeyedValue encodeChannelCache(const ChannelCache& cache) {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"bytes"_s, KeyedValue::data(cache.bytes));
    value.set(u"contentType"_s, KeyedValue::string(cache.contentType));
    value.set(u"revision"_s, keyedUUID(cache.revision));
    // The last argument is the function that encodes the value, called for a value that is there;
    // decoding leaves the field empty when the key is missing.
    setIfPresent(value, u"entityTag"_s, cache.entityTag, KeyedValue::string);
    setIfPresent(value, u"manifestURL"_s, cache.manifestURL, keyedURL);
    return value;
}

ChannelCache decodeChannelCache(const KeyedReader& reader) {
    ChannelCache cache;
    cache.bytes = reader.required(u"bytes").data();
    cache.contentType = reader.required(u"contentType").string();
    cache.revision = reader.uuid(u"revision");
    if (const std::optional<KeyedReader> entityTag = reader.optional(u"entityTag")) {
        cache.entityTag = entityTag->string();
    }
    if (const std::optional<KeyedReader> manifestURL = reader.optional(u"manifestURL")) {
        cache.manifestURL = manifestURL->url();
    }
    return cache;
}

// Both directions take their keys from the constants of ChannelRefreshScheduleState, so a changed
// constant changes writing and reading together, but no longer finds the entry in files already
// written.
KeyedValue encodeRefreshSchedule(const ChannelRefreshScheduleState& schedule) {
    KeyedValue value = KeyedValue::dictionary();
    value.set(ChannelRefreshScheduleState::nextAttemptAtKey,
              KeyedValue::date(schedule.nextAttemptAt));
    value.set(ChannelRefreshScheduleState::failureCountKey,
              KeyedValue::integer(schedule.failureCount));
    setIfPresent(value, ChannelRefreshScheduleState::hostRetryAtKey, schedule.hostRetryAt,
                 KeyedValue::date);
    setIfPresent(value, ChannelRefreshScheduleState::nextAttemptPlannedAtKey,
                 schedule.nextAttemptPlannedAt, KeyedValue::date);
    setIfPresent(value, ChannelRefreshScheduleState::hostRetryAskedAtKey, schedule.hostRetryAskedAt,
                 KeyedValue::date);
    return value;
}

ChannelRefreshScheduleState decodeRefreshSchedule(const KeyedReader& reader) {
    ChannelRefreshScheduleState schedule;
    schedule.nextAttemptAt = reader.required(ChannelRefreshScheduleState::nextAttemptAtKey).date();
    schedule.failureCount = reader.required(ChannelRefreshScheduleState::failureCountKey).integer();
    // Only a missing key gives none; an entry that is there goes to date(), so one of another kind
    // is not taken for absent.
    const auto optionalDate = [&reader](const QString& key) -> std::optional<Instant> {
        if (const std::optional<KeyedReader> date = reader.optional(key)) {
            return date->date();
        }
        return std::nullopt;
    };
    schedule.hostRetryAt = optionalDate(ChannelRefreshScheduleState::hostRetryAtKey);
    schedule.nextAttemptPlannedAt =
        optionalDate(ChannelRefreshScheduleState::nextAttemptPlannedAtKey);
    schedule.hostRetryAskedAt = optionalDate(ChannelRefreshScheduleState::hostRetryAskedAtKey);
    return schedule;
}

KeyedValue encodeMembership(const ChannelMembership& membership) {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"id"_s, keyedUUID(membership.id));
    value.set(u"installURL"_s, keyedURL(membership.installURL));
    value.set(u"displayName"_s, KeyedValue::string(membership.displayName));
    value.set(u"isRemoved"_s, KeyedValue::boolean(membership.isRemoved));
    value.set(u"version"_s, KeyedValue::integer(membership.version));
    value.set(u"mutationID"_s, keyedUUID(membership.mutationID));
    return value;
}

ChannelMembership decodeMembership(const KeyedReader& reader) {
    // Values are matched by position, not by key, so this order must follow ChannelMembership:
    // swapping the two UUIDs, id and mutationID, would still compile. Braces evaluate from left to
    // right, so with several bad entries the first in this order is the one reported.
    return ChannelMembership{
        reader.uuid(u"id"),
        reader.required(u"installURL").url(),
        reader.required(u"displayName").string(),
        reader.required(u"isRemoved").boolean(),
        reader.required(u"version").integer(),
        reader.uuid(u"mutationID"),
    };
}

KeyedValue encodeUUIDSet(const std::set<QUuid>& ids) {
    KeyedValue::Array items;
    items.reserve(ids.size());
    for (const QUuid& id : ids) {
        items.push_back(keyedUUID(id));
    }
    return KeyedValue::array(std::move(items));
}

// Repeated ids collapse in the set: an array of A, B, A gives A and B, and is not refused.
std::set<QUuid> decodeUUIDSet(const KeyedReader& reader) {
    const std::vector<QUuid> ids = reader.uuidArray();
    return {ids.begin(), ids.end()};
}

// The map holds each key once and in order, so the entries have no duplicates and equal maps give
// the same sequence.
KeyedValue encodeDataDictionary(const std::map<QString, QByteArray>& map) {
    KeyedValue::Dictionary entries;
    entries.reserve(map.size());
    for (const auto& [key, bytes] : map) {
        entries.emplace_back(key, KeyedValue::data(bytes));
    }
    return KeyedValue::dictionary(std::move(entries));
}

std::map<QString, QByteArray> decodeDataDictionary(const KeyedReader& reader) {
    std::map<QString, QByteArray> map;
    for (const KeyedValue::Entry& entry : reader.dictionary()) {
        // Read from the entry itself: looking each key up again made reading quadratic. The
        // first of two equal keys wins, as a lookup would find it.
        if (!map.contains(entry.first)) {
            // The reader for the entry is made by hand, so the key is added to the path here;
            // otherwise a decoding error would point at the dictionary and not at the entry. As
            // the key is tested first, the value of a repeated key is never decoded, and a wrong
            // kind there goes unnoticed.
            map.emplace(
                entry.first,
                KeyedReader(entry.second, reader.codingPath() + QStringList{entry.first}).data());
        }
    }
    return map;
}

// Gives one flat array, not a dictionary: views A and B with locations x and y become A, x, B, y.
KeyedValue encodeViewLocations(const std::map<QUuid, ChannelNavigationLocation>& locations) {
    return encodeUUIDMap(
        locations, [](const ChannelNavigationLocation& location) { return location.encode(); });
}

std::map<QUuid, ChannelNavigationLocation> decodeViewLocations(const KeyedReader& reader) {
    // The map's value type is deduced from what this function returns, so it must return a
    // ChannelNavigationLocation itself for the result to fit the declared return type.
    return decodeUUIDMap(reader, [](const KeyedReader& location) {
        return ChannelNavigationLocation::decode(location);
    });
}

} // namespace orrisweave
