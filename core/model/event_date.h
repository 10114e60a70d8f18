#pragma once

#include "core/model/instant.h"

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <compare>
#include <iosfwd>
#include <optional>

namespace orrisweave {

// A calendar day of the proleptic Gregorian calendar, without time or zone: the day of an all-day
// event.
class ChannelEventDate {
public:
    struct Components {
        int year = 1;
        int month = 1;
        int day = 1;
        friend bool operator==(const Components&, const Components&) = default;
        friend auto operator<=>(const Components&, const Components&) = default;
    };

    // Reads exactly "YYYY-MM-DD" (ASCII digits, nothing around it) naming a real day from year 1
    // on. Absent for anything else.
    static std::optional<ChannelEventDate> parse(QStringView text);

    // The day on which `moment` falls in `zone`. Moments beyond a few hundred thousand years are
    // saturated first.
    ChannelEventDate(Instant moment, const QTimeZone& zone);

    // "YYYY-MM-DD"; a parsed day keeps the text it was read from.
    const QString& description() const { return description_; }
    const Components& components() const { return components_; }
    int year() const { return components_.year; }
    int month() const { return components_.month; }
    int day() const { return components_.day; }

    // 00:00:00 UTC of the day.
    Instant utcMidnight() const;
    ChannelEventDate nextDay() const;
    // The first moment of the day in `zone`. A midnight that the zone skips gives the first moment
    // after the gap; a midnight that occurs twice gives the first occurrence. Days before the
    // Gregorian reform (1582-10-15) use the zone's offset at the day's UTC midnight.
    Instant startOfDay(const QTimeZone& zone) const;

    // The day written for `locale` in its medium date style, the same in every time zone.
    QString localizedText(const QLocale& locale) const;

    friend bool operator==(const ChannelEventDate& a, const ChannelEventDate& b) {
        return a.components_ == b.components_ && a.description_ == b.description_;
    }
    friend std::strong_ordering operator<=>(const ChannelEventDate& a, const ChannelEventDate& b) {
        return a.components_ <=> b.components_;
    }

private:
    ChannelEventDate(QString description, Components components)
        : description_(std::move(description)), components_(components) {}
    static ChannelEventDate fromComponents(Components components);

    QString description_;
    Components components_;
};

std::ostream& operator<<(std::ostream& stream, const ChannelEventDate& date);

// The number of days in the month of the proleptic Gregorian calendar.
int daysInGregorianMonth(int year, int month);

} // namespace orrisweave
