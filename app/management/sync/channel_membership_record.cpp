/*
 * Converts a channel membership to and from its synced record. Reading checks type, zone, identity
 * and each field before it builds the membership, and a failed check throws the invalid-storage
 * error. Writing starts from a new record or from stored system fields, then sets the same five
 * fields that reading requires. Both directions run the membership's own validate().
 */
#include "app/management/sync/channel_membership_record.h"

#include "core/model/json_number.h"
#include "core/model/uuid_text.h"
#include "core/network/installation_error.h"

using namespace Qt::StringLiterals;

namespace orrisweave::channel_membership_records {

namespace {

[[noreturn]] void failRecord() {
    throw ChannelInstallationError::invalidStorage(u"invalid synced Channel record"_s);
}

JSONValue requiredField(const SyncRecord& record, const QString& key, JSONValue::Kind kind) {
    const std::optional<JSONValue> value = record.field(key);
    // A missing field and one of another kind fail alike, so the callers convert the value without
    // checking its kind again.
    if (!value || value->kind() != kind) {
        failRecord();
    }
    return *value;
}

QString textField(const SyncRecord& record, const QString& key) {
    return requiredField(record, key, JSONValue::Kind::string).toString();
}

// A number whose text is exactly the decimal text of a 64-bit integer: never read through a
// double, so every version keeps every digit.
qint64 integerField(const SyncRecord& record, const QString& key) {
    const QString text = requiredField(record, key, JSONValue::Kind::number).numberText();
    const std::optional<std::int64_t> value = jsonNumberAsInteger(text.toUtf8());
    // Writing the number out again and comparing rejects other spellings of the same value: "1.0"
    // could never equal "1", even if the parser accepted it.
    if (!value || QString::number(*value) != text) {
        failRecord();
    }
    return *value;
}

} // namespace

SyncZoneID zoneID() {
    return SyncZoneID{u"ChannelMembership"_s};
}

SyncRecordID recordID(const QUuid& channelID) {
    return SyncRecordID{upperCaseUUIDText(channelID), zoneID()};
}

ChannelMembership membershipFromRecord(const SyncRecord& record) {
    if (record.recordType() != recordType || record.recordID().zoneID != zoneID()) {
        failRecord();
    }
    const std::optional<QUuid> id = parseUUIDText(record.recordID().recordName);
    // The ID is rebuilt from the parsed UUID and compared whole, so a name that parses but is
    // spelled differently is refused, and one channel cannot appear under two record names.
    if (!id || record.recordID() != recordID(*id)) {
        failRecord();
    }
    const std::optional<ChannelURL> installURL =
        ChannelURL::parse(textField(record, u"installURL"_s));
    if (!installURL) {
        failRecord();
    }
    const QString displayName = textField(record, u"displayName"_s);
    const qint64 isRemoved = integerField(record, u"isRemoved"_s);
    // Checked before the flag becomes a bool: a 2 would otherwise fail the comparison with 1 below
    // and read as not removed.
    if (isRemoved != 0 && isRemoved != 1) {
        failRecord();
    }
    const qint64 version = integerField(record, u"version"_s);
    const std::optional<QUuid> mutationID = parseUUIDText(textField(record, u"mutationID"_s));
    if (!mutationID) {
        failRecord();
    }
    ChannelMembership membership{*id,     *installURL, displayName, isRemoved == 1,
                                 version, *mutationID};
    membership.validate();
    return membership;
}

SyncRecord recordFromMembership(const ChannelMembership& membership,
                                const std::optional<QByteArray>& systemFields) {
    membership.validate();
    const SyncRecordID identity = recordID(membership.id);
    SyncRecord record(recordType.toString(), identity);
    if (systemFields) {
        record = SyncRecord::fromEncodedSystemFields(*systemFields);
        // The decoded record replaces the new one, identity included, so system fields kept for
        // another channel would otherwise carry this membership's values under that channel's ID.
        if (record.recordID() != identity || record.recordType() != recordType) {
            throw ChannelInstallationError::invalidStorage(u"invalid synced record metadata"_s);
        }
    }
    // The fields are set only after that replacement, which would discard values set earlier.
    record.setField(u"installURL"_s, JSONValue::string(membership.installURL.absoluteString()));
    record.setField(u"displayName"_s, JSONValue::string(membership.displayName));
    record.setField(u"isRemoved"_s, JSONValue::number(membership.isRemoved ? u"1"_s : u"0"_s));
    record.setField(u"version"_s, JSONValue::number(QString::number(membership.version)));
    record.setField(u"mutationID"_s, JSONValue::string(upperCaseUUIDText(membership.mutationID)));
    return record;
}

} // namespace orrisweave::channel_membership_records
