#pragma once

#include "app/management/sync/sync_record.h"
#include "core/network/channel_membership.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// The cloud form of Channel memberships: one record of type "ChannelMembership" per Channel, named
// by the Channel id as upper-case UUID text, in the zone "ChannelMembership", with the fields
// "installURL" (text), "displayName" (text), "isRemoved" (the number 0 or 1), "version" (a 64-bit
// integer) and "mutationID" (UUID text). Records and zones are never deleted: a removal is a
// record with "isRemoved" 1.
namespace channel_membership_records {

inline constexpr QStringView recordType = u"ChannelMembership";

// The zone of membership records.
SyncZoneID zoneID();
// The record identity of the Channel `channelID`.
SyncRecordID recordID(const QUuid& channelID);

// The membership a synced record holds. Throws ChannelInstallationError invalidStorage("invalid
// synced Channel record") for a record of another type or zone, a name that is not the
// canonical text of a UUID, or a field that is missing or not of its form (a version is taken only
// when its text is exactly the decimal text of a 64-bit integer); then the membership's own
// validation error, unchanged.
ChannelMembership membershipFromRecord(const SyncRecord& record);

// The record to upload for `membership`: built on the archived system fields of its last known
// cloud record (so that the upload replaces that version) or, without them, a new record. Throws
// the membership's validation error; the error of bytes that are no archive, unchanged; and
// ChannelInstallationError invalidStorage("invalid synced record metadata") for an archive of
// another record or type.
SyncRecord recordFromMembership(const ChannelMembership& membership,
                                const std::optional<QByteArray>& systemFields);

} // namespace channel_membership_records

} // namespace orrisweave
