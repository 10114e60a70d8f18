/*
 * Checks the exact texts that days, schedules and single moments produce for a locale and a zone.
 * Day texts come straight from localizedText; agendaText gives the short form and detailText the
 * long one with dates, offsets and a zone label. A single moment goes through instantDetailText,
 * which takes a formatter built by the caller. Most expectations are literal strings, so they also
 * depend on the locale data and zone names that Qt supplies, down to the kind of space before
 * "AM".
 */
#include "core/reading/event_date_formatter.h"
#include "core/reading/event_schedule.h"
#include "tests/support/event_builders.h"

#include <QLocale>
#include <limits>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using testing::at;
using testing::day;
using testing::instant;
using testing::zone;

// CLDR puts a narrow no-break space before "AM" and "PM" in American English.
#define NNBSP u"\u202F"

// Language and territory are both fixed, so the expected texts don't follow the locale of the
// machine that runs the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

// Failure messages go to a narrow stream, so UTF-16 text is converted to UTF-8 first.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// The Thai row would show 2567 instead of 2024 if the locale's Buddhist calendar were used.
// Likewise, March 1, 1500 would come out as February 20 in the Julian calendar. The C locale
// shares the American form, and year 1 is written without padding.
TEST(EventScheduleTextTest, DayTextUsesTheMediumStyleOfTheLocale) {
    struct Case {
        const char16_t* day;
        QLocale locale;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"2024-06-01", english, u"Jun 1, 2024"},
        {u"2024-06-01", german, u"01.06.2024"},
        {u"2024-06-01", QLocale(QLocale::French, QLocale::France), u"1 juin 2024"},
        {u"2024-06-01", QLocale::c(), u"Jun 1, 2024"},
        // Always the Gregorian calendar, extended before 1582, whatever the locale's own calendar.
        {u"2024-06-01", QLocale(QLocale::Thai, QLocale::Thailand), u"1 \u0E21\u0E34.\u0E22. 2024"},
        {u"1500-03-01", english, u"Mar 1, 1500"},
        {u"0001-01-01", german, u"01.01.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day(c.day).localizedText(c.locale), QString::fromUtf16(c.expected))
            << utf8(c.locale.name());
    }
}

// The start day is left out of this text. An end day is written whenever one was given, even if it
// equals the start, which is why the second and third schedules differ only by their explicit end
// and yet read differently. The fixed words stay English under the German locale; just the date
// changes form.
TEST(EventScheduleTextTest, AgendaTextOfAllDayEvents) {
    struct Case {
        ChannelEventSchedule schedule;
        QLocale locale;
        const char16_t* expected;
    };
    const Case cases[] = {
        {ChannelEventSchedule::allDay(day(u"2024-06-01")), english, u"All-day"},
        {ChannelEventSchedule::allDay(day(u"2024-06-01")), german, u"All-day"},
        {ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-01")), english,
         u"All-day \u00B7 Through Jun 1, 2024"},
        {ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-03")), german,
         u"All-day \u00B7 Through 03.06.2024"},
    };
    // Kiritimati is at UTC+14 and Etc/GMT+12 at UTC-12, since Etc names reverse the sign. With 26
    // hours between them, a day converted to a moment and read in another zone would show up as a
    // wrong date.
    for (const Case& c : cases) {
        // The zone plays no part: the days are written as the days they name.
        for (const char16_t* z : {u"UTC", u"Pacific/Kiritimati", u"Etc/GMT+12"}) {
            EXPECT_EQ(c.schedule.agendaText(c.locale, zone(z)), QString::fromUtf16(c.expected));
        }
    }
}

// Whether the day changes is decided in the display zone, not in UTC. The start carries no date
// even when the end does, and an event without an end is written as one time with no dash.
TEST(EventScheduleTextTest, AgendaTextOfTimedEventsAddsTheDateOnlyWhenTheDayChanges) {
    struct Case {
        ChannelEventSchedule schedule;
        QLocale locale;
        const char16_t* zone;
        const char16_t* expected;
    };
    const auto nineToFive = ChannelEventSchedule::timed(instant(u"2024-06-01T07:00:00Z"),
                                                        instant(u"2024-06-01T15:00:00Z"));
    // In New York, at UTC-4, this runs from 22:00 on May 31 to 01:00 on June 1, although both
    // moments share one UTC day.
    const auto lateNight = ChannelEventSchedule::timed(instant(u"2024-06-01T02:00:00Z"),
                                                       instant(u"2024-06-01T05:00:00Z"));
    // New York leaves summer time at 06:00Z, between these two moments. Both read 01:30 on the
    // clock, an hour apart, and just the zone names EDT and EST tell them apart.
    const auto acrossFallBack = ChannelEventSchedule::timed(instant(u"2024-11-03T05:30:00Z"),
                                                            instant(u"2024-11-03T06:30:00Z"));
    const auto moment = ChannelEventSchedule::timed(instant(u"2024-06-01T09:30:00Z"));
    const Case cases[] = {
        {nineToFive, english, u"Europe/Paris", u"9:00" NNBSP "AM CEST \u2013 5:00" NNBSP "PM CEST"},
        {nineToFive, german, u"Europe/Paris", u"09:00 CEST \u2013 17:00 CEST"},
        // 22:00 to 01:00 in New York: the end is on the next day there.
        {lateNight, english, u"America/New_York",
         u"10:00" NNBSP "PM EDT \u2013 Jun 1, 2024, 1:00" NNBSP "AM EDT"},
        {lateNight, german, u"America/New_York", u"22:00 EDT \u2013 01.06.2024, 01:00 EDT"},
        // The same two moments fall on one day in Paris.
        {lateNight, german, u"Europe/Paris", u"04:00 CEST \u2013 07:00 CEST"},
        // Each end is named by the zone's name at that moment.
        {acrossFallBack, german, u"America/New_York", u"01:30 EDT \u2013 01:30 EST"},
        {moment, english, u"UTC", u"9:30" NNBSP "AM UTC"},
        {moment, german, u"Asia/Kathmandu", u"15:15 +0545"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.schedule.agendaText(c.locale, zone(c.zone)), QString::fromUtf16(c.expected))
            << utf8(c.locale.name()) << " " << utf8(QString::fromUtf16(c.zone));
    }
}

// Unlike the agenda text, timed events repeat the date on both ends even within one day, and each
// end carries its own UTC offset. All-day events have no offset, but the zone still closes the
// text.
TEST(EventScheduleTextTest, DetailTextNamesDaysOrMomentsAndTheZone) {
    struct Case {
        ChannelEventSchedule schedule;
        QLocale locale;
        const char16_t* zone;
        // Replaces the zone's identifier at the end of the text; with nullopt the identifier
        // itself is written, such as "Europe/Paris".
        std::optional<QString> label;
        const char16_t* expected;
    };
    const auto nineToFive = ChannelEventSchedule::timed(instant(u"2024-06-01T07:00:00Z"),
                                                        instant(u"2024-06-01T15:00:00Z"));
    const Case cases[] = {
        {ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-03")), english,
         u"America/New_York", std::nullopt,
         u"Jun 1, 2024 \u2013 Jun 3, 2024 \u00B7 All-day \u00B7 America/New_York"},
        {ChannelEventSchedule::allDay(day(u"2024-06-01")), german, u"Europe/Berlin", u"Berlin"_s,
         u"01.06.2024 \u00B7 All-day \u00B7 Berlin"},
        {nineToFive, english, u"Europe/Paris", std::nullopt,
         u"Jun 1, 2024, 9:00" NNBSP "AM CEST (UTC+02:00) \u2013 "
         u"Jun 1, 2024, 5:00" NNBSP "PM CEST (UTC+02:00) \u00B7 Europe/Paris"},
        {nineToFive, german, u"Europe/Paris", u"Paris"_s,
         u"01.06.2024, 09:00 CEST (UTC+02:00) \u2013 01.06.2024, 17:00 CEST (UTC+02:00)"
         u" \u00B7 Paris"},
        {ChannelEventSchedule::timed(instant(u"2024-06-01T09:30:00Z")), german, u"UTC",
         std::nullopt, u"01.06.2024, 09:30 UTC (UTC+00:00) \u00B7 UTC"},
        // Proleptic Gregorian before 1582, as the day texts are.
        {ChannelEventSchedule::timed(instant(u"1500-03-01T12:00:00Z")), english, u"UTC",
         std::nullopt, u"Mar 1, 1500, 12:00" NNBSP "PM UTC (UTC+00:00) \u00B7 UTC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.schedule.detailText(zone(c.zone), c.label, c.locale),
                  QString::fromUtf16(c.expected))
            << utf8(c.locale.name()) << " " << utf8(QString::fromUtf16(c.zone));
    }
}

// The sign is U+2212, not the ASCII hyphen, and hours are padded to two digits. New York's local
// mean time in 1850 was 4:56:02 behind UTC, so 12:00:00Z is 07:03:58 there: the clock shows 07:03,
// cut rather than rounded, and the offset drops its 2 seconds.
TEST(EventScheduleTextTest, MomentTextWritesTheOffsetWithTwoDigitsAndAMinusSign) {
    struct Case {
        const char16_t* zone;
        const char16_t* moment;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"UTC", u"2024-01-15T12:00:00Z", u"15.01.2024, 12:00 UTC (UTC+00:00)"},
        {u"Asia/Kathmandu", u"2024-01-15T12:00:00Z", u"15.01.2024, 17:45 +0545 (UTC+05:45)"},
        {u"America/St_Johns", u"2024-01-15T12:00:00Z", u"15.01.2024, 08:30 NST (UTC\u221203:30)"},
        {u"Etc/GMT+5", u"2024-01-15T12:00:00Z", u"15.01.2024, 07:00 -05 (UTC\u221205:00)"},
        {u"Pacific/Kiritimati", u"2024-01-15T12:00:00Z", u"16.01.2024, 02:00 +14 (UTC+14:00)"},
        // Local mean time: 9 minutes 21 seconds ahead, written in whole minutes.
        {u"Europe/Paris", u"1850-01-01T00:00:00Z", u"01.01.1850, 00:09 LMT (UTC+00:09)"},
        {u"America/New_York", u"1850-01-01T12:00:00Z", u"01.01.1850, 07:03 LMT (UTC\u221204:56)"},
    };
    for (const Case& c : cases) {
        const QTimeZone z = zone(c.zone);
        // The formatter and the call below both take a zone. They get the same one here, so that
        // clock time and offset in the text belong together.
        const ChannelEventDateFormatter formatter(
            german, z, ChannelEventDateFormatter::Style::medium,
            ChannelEventDateFormatter::Style::shortStyle,
            ChannelEventDateFormatter::Calendar::prolepticGregorian);
        EXPECT_EQ(ChannelEventSchedule::instantDetailText(at(c.moment), z, formatter),
                  QString::fromUtf16(c.expected))
            << utf8(QString::fromUtf16(c.zone));
    }
}

// These values lie far outside what a calendar date or an integer count of milliseconds can hold,
// so the formatter has to limit them before converting.
TEST(EventScheduleTextTest, FormatterSaturatesFarMoments) {
    const ChannelEventDateFormatter formatter(english, zone(u"Europe/Paris"),
                                              ChannelEventDateFormatter::Style::medium,
                                              ChannelEventDateFormatter::Style::shortStyle,
                                              ChannelEventDateFormatter::Calendar::localeDefault);
    for (const double far : {1e300, -1e300, std::numeric_limits<double>::infinity()}) {
        // Requires some text for each value without fixing which one, so the limit itself can
        // change without breaking this test.
        EXPECT_FALSE(formatter.string(Instant{far}).isEmpty()) << far;
    }
}

} // namespace
} // namespace orrisweave
