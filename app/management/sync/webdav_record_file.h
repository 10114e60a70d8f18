#pragma once

#include "app/management/sync/sync_record.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace orrisweave {

// How records, zones and the account's identity lie in the account's WebDAV collection:
//   <collection>/orrisweave-account-id        the account id (an upper-case UUID)
//   <collection>/<zone>/                      a zone
//   <collection>/<zone>/zone-id               the zone's identity, made with the zone
//   <collection>/<zone>/<RECORD-UUID>.json    a record: {"recordType": ..., "fields": {...}}
// Only these names are ever read or written, so a name can never reach outside the collection.
namespace webdav_layout {

inline constexpr QStringView accountIDFileName = u"orrisweave-account-id";
inline constexpr QStringView zoneIdentityFileName = u"zone-id";

// Letters, digits, "-" and "_", 1 to 64 of them.
bool isZoneName(QStringView name);
// The canonical upper-case text of a UUID.
bool isRecordName(QStringView name);
// "<RECORD-UUID>.json" -> the record name; none for any other file name.
std::optional<QString> recordNameOfFile(QStringView fileName);
QString recordFileName(const QString& recordName);
// "<zone>/<RECORD-UUID>.json"
QString recordPath(const SyncRecordID& recordID);

} // namespace webdav_layout

// The bytes of a record's file: its type and field values (numbers exactly as their text, an
// integer of 64 bits written digit for digit). Throws SyncError invalidArguments for a field value
// that is an array or an object.
QByteArray encodeRecordFile(const SyncRecord& record);
// The record in a file's bytes, with the identity given by its name; none when the bytes are not
// a record file.
std::optional<SyncRecord> decodeRecordFile(const QByteArray& bytes, const SyncRecordID& recordID);

} // namespace orrisweave
