/*
 * Converts between calendar days, their text and moments, using whole days and seconds since 1970.
 * A moment is saturated, shifted by the zone's offset, floored to a day number and split into
 * year, month and day. The way back takes the day's midnight as a wall-clock time and searches the
 * zone's transitions for the moment that first reaches it.
 */
#include "core/model/event_date.h"

#include "core/model/civil_day.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace orrisweave {

namespace {

constexpr std::int64_t secondsPerDay = 86400;
// About 285,000 years either side of 1970: far enough for any real moment, near enough that day
// and year arithmetic cannot overflow.
constexpr double saturatedSeconds = 9.0e12;

bool isASCIIDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Subtracts without checking, so callers must have tested the characters first. Parsing passes at
// most four digits, which cannot overflow an int.
int digitsValue(QStringView digits) {
    int value = 0;
    for (QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// C++ division truncates towards zero, which would put the second before 1970 on day 0; here -1 /
// 86400 gives -1, the day before.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

QDateTime utcDateTime(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

// The proleptic Gregorian day `days` after 1970-01-01 (the inverse of the days-from-civil count).
ChannelEventDate::Components civilFromDays(std::int64_t days) {
    // Counts from 0000-03-01 instead. With March as the first month, the leap day falls at the end
    // of the year and needs no special case.
    const std::int64_t shifted = days + 719468;
    // The calendar repeats every 400 years, or 146097 days. For days = 0, shifted is 719468, era
    // is 4 and dayOfEra is 135080.
    const std::int64_t era = floorDivide(shifted, 146097);
    const std::int64_t dayOfEra = shifted - era * 146097;
    // The corrections take out the leap days before dividing by 365: (135080 - 92 + 3 - 0) / 365
    // gives year 369 of the era.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month lengths from March follow a pattern of 153 days per five months. Day 306 of the year
    // gives shifted month 10, day 1, hence January; as January and February belong to the next
    // civil year, 369 + 1600 + 1 makes 1970.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

std::int64_t wholeSeconds(Instant moment) {
    // NaN would survive the clamp, and converting it or an out-of-range double to an integer is
    // undefined, so both are dealt with before the cast. Flooring keeps -0.5 in the last second of
    // 1969.
    const double seconds = std::isnan(moment.secondsSince1970) ? 0.0 : moment.secondsSince1970;
    return static_cast<std::int64_t>(
        std::floor(std::clamp(seconds, -saturatedSeconds, saturatedSeconds)));
}

ChannelEventDate::Components dayInZone(Instant moment, const QTimeZone& zone) {
    const std::int64_t seconds = wholeSeconds(moment);
    // The sum is the wall-clock time written as if it were UTC: 82800 (23:00) at two hours ahead
    // becomes 90000, which falls on 1970-01-02.
    const std::int64_t local = seconds + zone.offsetFromUtc(utcDateTime(seconds));
    return civilFromDays(floorDivide(local, secondsPerDay));
}

std::int64_t utcMidnightSeconds(const ChannelEventDate::Components& day) {
    return static_cast<std::int64_t>(secondsSince1970AtStartOfDay(day.year, day.month, day.day));
}

// The earliest moment, searching from two days before `localMidnight`, whose wall-clock time in
// the zone is at or after `localMidnight` (a wall-clock time written as if it were UTC). Between
// two transitions the wall clock runs with the moment, so each stretch has at most one candidate.
std::int64_t firstMomentAtWallClock(const QTimeZone& zone, std::int64_t localMidnight) {
    // No zone is two days away from UTC, so the moment sought lies inside this window.
    const std::int64_t from = localMidnight - 2 * secondsPerDay;
    const std::int64_t to = localMidnight + 2 * secondsPerDay;
    std::int64_t stretchStart = from;
    int offset = zone.offsetFromUtc(utcDateTime(from));
    const auto transitions = zone.hasTransitions()
                                 ? zone.transitions(utcDateTime(from), utcDateTime(to))
                                 : QTimeZone::OffsetDataList{};
    for (const QTimeZone::OffsetData& transition : transitions) {
        const std::int64_t at = transition.atUtc.toSecsSinceEpoch();
        if (at > stretchStart) {
            // For a skipped midnight, say -3 h changing to -2 h at midnight, the candidate equals
            // the transition and is passed over; the next stretch then yields the transition
            // itself. For a repeated midnight the earlier stretch answers first.
            const std::int64_t candidate = std::max(stretchStart, localMidnight - offset);
            if (candidate < at) {
                return candidate;
            }
            stretchStart = at;
        }
        offset = transition.offsetFromUtc;
    }
    // No later transition bounds this stretch. A zone without transitions comes straight here with
    // its one offset.
    return std::max(stretchStart, localMidnight - offset);
}

} // namespace

int daysInGregorianMonth(int year, int month) {
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2: {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    // Numbers outside 1 to 12 also land here, so parse tests the month before it asks for the
    // length.
    default:
        return 31;
    }
}

std::optional<ChannelEventDate> ChannelEventDate::parse(QStringView text) {
    // The size test has to come first, as it makes the fixed indices below valid.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') {
        return std::nullopt;
    }
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isASCIIDigit(text[i])) {
            return std::nullopt;
        }
    }
    const Components components{digitsValue(text.sliced(0, 4)), digitsValue(text.sliced(5, 2)),
                                digitsValue(text.sliced(8, 2))};
    if (components.year < 1 || components.month < 1 || components.month > 12 ||
        components.day < 1 ||
        components.day > daysInGregorianMonth(components.year, components.month)) {
        return std::nullopt;
    }
    return ChannelEventDate(text.toString(), components);
}

ChannelEventDate::ChannelEventDate(Instant moment, const QTimeZone& zone)
    : ChannelEventDate(fromComponents(dayInZone(moment, zone))) {}

ChannelEventDate ChannelEventDate::fromComponents(Components components) {
    // Four places are a minimum: a year above 9999 takes more, giving a text that parse does not
    // accept.
    const QString description =
        QString::asprintf("%04d-%02d-%02d", components.year, components.month, components.day);
    return ChannelEventDate(description, components);
}

Instant ChannelEventDate::utcMidnight() const {
    return Instant::fromSecondsSince1970(static_cast<double>(utcMidnightSeconds(components_)));
}

ChannelEventDate ChannelEventDate::nextDay() const {
    Components next = components_;
    // Carries at most twice: 2024-12-31 becomes day 32, then month 13, then 2025-01-01.
    if (++next.day > daysInGregorianMonth(next.year, next.month)) {
        next.day = 1;
        if (++next.month > 12) {
            next.month = 1;
            ++next.year;
        }
    }
    return fromComponents(next);
}

Instant ChannelEventDate::startOfDay(const QTimeZone& zone) const {
    const std::int64_t midnight = utcMidnightSeconds(components_);
    constexpr Components gregorianReform{1582, 10, 15};
    // The ordering is by year, then month, then day because Components declares them in that
    // order.
    const std::int64_t start = components_ < gregorianReform
                                   ? midnight - zone.offsetFromUtc(utcDateTime(midnight))
                                   : firstMomentAtWallClock(zone, midnight);
    return Instant::fromSecondsSince1970(static_cast<double>(start));
}

std::ostream& operator<<(std::ostream& stream, const ChannelEventDate& date) {
    return stream << date.description().toStdString();
}

} // namespace orrisweave
