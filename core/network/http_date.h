#pragma once

#include "core/model/civil_day.h"
#include "core/model/instant.h"

#include <QStringView>
#include <optional>

namespace orrisweave {

// Reads an HTTP date in one of its three forms, all in GMT, and nothing else (no surrounding
// white space, no numeric zone):
//   IMF-fixdate  "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850      "Sunday, 06-Nov-94 08:49:37 GMT"
//   asctime      "Sun Nov  6 08:49:37 1994" (one or two spaces before the day)
// Day and month names are English and matched without regard to letter case; the weekday must be
// a real name but is not checked against the date. A two-digit year is taken in `reference`'s
// century unless that puts it more than 50 years after `reference`, in which case it is the
// century before.
std::optional<Instant> parseHTTPDateText(QStringView text, Instant reference);

} // namespace orrisweave
