#pragma once

#include "core/model/instant.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <optional>

namespace orrisweave {

// The zone named by an event's "timeZone" text, or absent when the text is not an acceptable
// identifier: "/"-separated components of ASCII letters, digits, "_", "+", "." and "-", none of
// them "." or "..", naming "UTC", a zone the system lists, or a compiled zone file under the
// system's zoneinfo folder.
std::optional<QTimeZone> validateTimeZoneIdentifier(QStringView identifier);

// validateTimeZoneIdentifier for the events of one snapshot: each identifier is looked up once,
// however many events name it (a zone outside the system's list costs file-system calls). Only
// accepted identifiers are kept, so it never holds more entries than the system has zones.
// Single-threaded.
class ChannelTimeZoneCache final {
public:
    std::optional<QTimeZone> zone(const QString& identifier);

private:
    QHash<QString, QTimeZone> accepted_;
};

// The zone's offset from UTC in seconds at `moment`; far moments are saturated.
int secondsFromUTC(const QTimeZone& zone, Instant moment);

// The zone's abbreviation at `moment` ("CEST", "EST", "+0545"), or its identifier when it has none.
QString timeZoneName(const QTimeZone& zone, Instant moment);

} // namespace orrisweave
