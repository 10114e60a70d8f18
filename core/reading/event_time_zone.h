#pragma once

#include "core/model/instant.h"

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

// The zone's offset from UTC in seconds at `moment`; far moments are saturated.
int secondsFromUTC(const QTimeZone& zone, Instant moment);

// The zone's abbreviation at `moment` ("CEST", "EST", "+0545"), or its identifier when it has none.
QString timeZoneName(const QTimeZone& zone, Instant moment);

} // namespace orrisweave
