#pragma once

#include "core/model/instant.h"

#include <QStringView>
#include <optional>

namespace orrisweave {

// Reads an RFC 3339 date-time: "YYYY-MM-DD", "T", "hh:mm:ss", an optional fraction ("." and one
// or more digits), then "Z" or a "+hh:mm" / "-hh:mm" offset. Separators are upper case only; no
// surrounding white space; the year runs from 0001 to 9999, the day must exist in its month, and
// the leap second 60 is refused (the reader never sees one and cannot place it).
std::optional<Instant> parseRFC3339Timestamp(QStringView text);

} // namespace orrisweave
