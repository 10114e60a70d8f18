#pragma once

#include <QDateTime>
#include <cmath>
#include <compare>

namespace orrisweave {

// A point in time: seconds since 1970-01-01T00:00:00Z as a 64-bit floating-point number, the
// form in which dates are compared, stored and hashed. Comparison is exact; a non-finite value
// exists only to be refused by the layers that check it.
struct Instant {
    double secondsSince1970 = 0;

    static Instant fromSecondsSince1970(double seconds) { return Instant{seconds}; }
    static Instant fromMilliseconds(qint64 milliseconds) {
        return Instant{static_cast<double>(milliseconds) / 1000.0};
    }
    static Instant now() { return fromMilliseconds(QDateTime::currentMSecsSinceEpoch()); }

    bool isFinite() const { return std::isfinite(secondsSince1970); }

    // Seconds from `other` to this instant.
    double secondsSince(Instant other) const { return secondsSince1970 - other.secondsSince1970; }
    Instant addingSeconds(double seconds) const { return Instant{secondsSince1970 + seconds}; }

    // UTC date and time at millisecond precision; instants outside QDateTime's range saturate.
    QDateTime toUTCDateTime() const;

    friend bool operator==(Instant a, Instant b) {
        return a.secondsSince1970 == b.secondsSince1970;
    }
    friend std::partial_ordering operator<=>(Instant a, Instant b) {
        return a.secondsSince1970 <=> b.secondsSince1970;
    }
};

} // namespace orrisweave
