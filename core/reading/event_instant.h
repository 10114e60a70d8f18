#pragma once

#include "core/model/instant.h"

#include <QStringView>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>

namespace orrisweave {

// A moment in UTC with nanosecond resolution: the start or end of a timed event. Equality and
// order use `seconds` and `nanoseconds` only; `date` is the same moment as a floating-point value
// and may differ in its last bits between equal instants.
class ChannelEventInstant {
public:
    // Reads exactly "YYYY-MM-DDTHH:MM:SS" with an optional fraction of 1 to 9 digits and an
    // upper-case "Z": no numeric offset, no lower-case letters, no hour 24, no leap second.
    static std::optional<ChannelEventInstant> parse(QStringView text);
    // The `date` of `parse`.
    static std::optional<Instant> parseDate(QStringView text);

    // Whole seconds are taken towards the past and the fraction is rounded to the nearest
    // nanosecond. A moment outside the 64-bit range of seconds saturates (a NaN counts as 0).
    explicit ChannelEventInstant(Instant moment);

    Instant date() const { return date_; }
    std::int64_t seconds() const { return seconds_; }
    std::int32_t nanoseconds() const { return nanoseconds_; }

    friend bool operator==(const ChannelEventInstant& a, const ChannelEventInstant& b) {
        return a.seconds_ == b.seconds_ && a.nanoseconds_ == b.nanoseconds_;
    }
    friend std::strong_ordering operator<=>(const ChannelEventInstant& a,
                                            const ChannelEventInstant& b) {
        if (const auto order = a.seconds_ <=> b.seconds_; order != 0) {
            return order;
        }
        return a.nanoseconds_ <=> b.nanoseconds_;
    }

private:
    ChannelEventInstant(std::int64_t seconds, std::int32_t nanoseconds, Instant date)
        : date_(date), seconds_(seconds), nanoseconds_(nanoseconds) {}

    Instant date_;
    std::int64_t seconds_ = 0;
    std::int32_t nanoseconds_ = 0;
};

std::ostream& operator<<(std::ostream& stream, const ChannelEventInstant& instant);

} // namespace orrisweave
