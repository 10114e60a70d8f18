#pragma once

#include "core/model/instant.h"

#include <QStringView>
#include <optional>

namespace orrisweave {

// The modification times of Downloads rows: internet date-times (RFC 3339) that always carry a
// zone, "2024-05-01T12:30:00Z" or "2024-05-01T12:30:00.25+05:30", with at most seven fraction
// digits. Pure; any thread may call.
class ChannelDownloadDate final {
public:
    ChannelDownloadDate() = delete;

    // Absent for any other form (no zone, a space for the "T", eight fraction digits) and for
    // impossible dates and times such as month 13 or 25 o'clock.
    static std::optional<Instant> parse(QStringView text);
};

} // namespace orrisweave
