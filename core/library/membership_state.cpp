/*
 * Turns the membership records, pending ids, sidebar order and sync bookkeeping of an account into
 * one keyed dictionary and back, and looks a record up by id. Each encode has a decode that reads
 * the same key names, so a key has to change on both sides together. The state stores the
 * metadata's own dictionary under "metadata" and leaves the form of a single record or id
 * collection to helper functions.
 */
#include "core/library/membership_state.h"

#include "core/library/stored_forms.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

KeyedValue ChannelMembershipSyncMetadata::encode() const {
    KeyedValue value = KeyedValue::dictionary();
    setIfPresent(value, u"accountID"_s, accountID, KeyedValue::string);
    setIfPresent(value, u"engineState"_s, engineState, encodeData);
    value.set(u"systemFields"_s, encodeUUIDMap(systemFields, encodeData));
    return value;
}

ChannelMembershipSyncMetadata ChannelMembershipSyncMetadata::decode(const KeyedReader& reader) {
    ChannelMembershipSyncMetadata metadata;
    // A missing key leaves the member without a value, so an absent account never comes back as an
    // empty string.
    if (const std::optional<KeyedReader> accountID = reader.optional(u"accountID")) {
        metadata.accountID = accountID->string();
    }
    if (const std::optional<KeyedReader> engineState = reader.optional(u"engineState")) {
        metadata.engineState = engineState->data();
    }
    metadata.systemFields = decodeUUIDMap(reader.required(u"systemFields"), decodeData);
    return metadata;
}

const ChannelMembership* ChannelMembershipState::record(const QUuid& id) const {
    // A linear search. The returned pointer leads into `records`, so it is valid only until that
    // vector grows, is reassigned or loses elements.
    const auto found =
        std::find_if(records.begin(), records.end(),
                     [&](const ChannelMembership& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

KeyedValue ChannelMembershipState::encode() const {
    KeyedValue::Array encodedRecords;
    encodedRecords.reserve(records.size());
    // Written in vector order and read back in it, which equality depends on as well as which
    // record `record` finds first.
    for (const ChannelMembership& membership : records) {
        encodedRecords.push_back(encodeMembership(membership));
    }
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"records"_s, KeyedValue::array(std::move(encodedRecords)));
    value.set(u"pending"_s, encodeUUIDSet(pending));
    value.set(u"order"_s, keyedUUIDArray(order));
    value.set(u"metadata"_s, metadata.encode());
    return value;
}

ChannelMembershipState ChannelMembershipState::decode(const KeyedReader& reader) {
    ChannelMembershipState state;
    for (const KeyedReader& record : reader.required(u"records").array()) {
        state.records.push_back(decodeMembership(record));
    }
    state.pending = decodeUUIDSet(reader.required(u"pending"));
    state.order = reader.required(u"order").uuidArray();
    state.metadata = ChannelMembershipSyncMetadata::decode(reader.required(u"metadata"));
    return state;
}

} // namespace orrisweave
