#include "core/model/instant.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace orrisweave {

QDateTime Instant::toUTCDateTime() const {
    // QDateTime keeps milliseconds in a 64-bit integer, about +-292 million years; clamp well
    // inside that so that far-future or non-finite values cannot overflow the conversion.
    constexpr double limit = 9.0e15; // milliseconds, beyond year 285,000
    double milliseconds = secondsSince1970 * 1000.0;
    if (std::isnan(milliseconds)) {
        milliseconds = 0;
    }
    milliseconds = std::clamp(milliseconds, -limit, limit);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(milliseconds)),
                                          QTimeZone::utc());
}

} // namespace orrisweave
