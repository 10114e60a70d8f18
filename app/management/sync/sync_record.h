#pragma once

#include "core/model/json_value.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <map>
#include <optional>

namespace orrisweave {

// A record zone: a named set of records in the signed-in account's storage.
struct SyncZoneID {
    QString zoneName;

    friend bool operator==(const SyncZoneID&, const SyncZoneID&) = default;
};

// A record's identity: its name within its zone.
struct SyncRecordID {
    QString recordName;
    SyncZoneID zoneID;

    friend bool operator==(const SyncRecordID&, const SyncRecordID&) = default;
};

// What the server said about a record when it confirmed or delivered it.
struct SyncRecordServerFields {
    // Where the record is kept, below the account's collection ("<zone>/<name>.json").
    QString path;
    // The server's tag for that version; none when the server gave none that can be relied on.
    std::optional<QString> entityTag;
    // The identity of the zone the record was seen in; a zone that was deleted and made anew
    // has another, so tags from before do not count against it.
    std::optional<QUuid> zoneIncarnation;

    friend bool operator==(const SyncRecordServerFields&, const SyncRecordServerFields&) = default;
};

// One record of the sync service: a type, an identity, named field values (JSON strings and
// numbers, numbers kept as their exact text) and, once the server knows the record, its server
// fields. The "system fields" are the type, the identity and the server fields, without the
// values; they are archived as bytes between uploads so that the next upload names the version
// it replaces.
class SyncRecord {
public:
    SyncRecord(QString recordType, SyncRecordID recordID);

    // A record restored from archived system fields: type, identity and server fields, no field
    // values. Throws SyncError invalidArguments when the bytes are not such an archive.
    static SyncRecord fromEncodedSystemFields(const QByteArray& bytes);

    const QString& recordType() const { return recordType_; }
    const SyncRecordID& recordID() const { return recordID_; }

    std::optional<JSONValue> field(const QString& key) const;
    void setField(const QString& key, JSONValue value);
    const std::map<QString, JSONValue>& fields() const { return fields_; }

    const std::optional<SyncRecordServerFields>& serverFields() const { return serverFields_; }
    void setServerFields(std::optional<SyncRecordServerFields> serverFields);
    // The server's tag of the version this record is based on; none for a new record.
    std::optional<QString> changeTag() const;

    // The system fields as bytes (JSON), for fromEncodedSystemFields.
    QByteArray encodeSystemFields() const;

    friend bool operator==(const SyncRecord&, const SyncRecord&) = default;

private:
    QString recordType_;
    SyncRecordID recordID_;
    std::map<QString, JSONValue> fields_;
    std::optional<SyncRecordServerFields> serverFields_;
};

} // namespace orrisweave
