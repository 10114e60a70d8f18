/*
 * Checks how a schedule of whole days or timed moments turns into comparable points in time. The
 * testing helpers parse days and moments from text, allDay or timed wraps them, and startDate,
 * endBoundary, startDay and isPast read them back in the zone given at the call. One all-day
 * schedule can therefore end at different moments in different zones. Equality, by contrast, takes
 * no zone and looks at what the schedule was built from.
 */
#include "core/reading/event_schedule.h"
#include "tests/support/event_builders.h"

#include <limits>

namespace orrisweave {
namespace {

using testing::at;
using testing::day;
using testing::instant;
using testing::zone;

// The last day of an all-day event is included, so its boundary is the first moment of the day
// after. June 1 to 3 in Auckland, at UTC+12, ends when June 4 starts there, at
// 2024-06-03T12:00:00Z. A timed event without an end has its start as its boundary.
TEST(ChannelEventScheduleTest, StartAndEndBoundaryReadAllDayDaysInTheEventZone) {
    struct Case {
        ChannelEventSchedule schedule;
        const char16_t* zone;
        const char16_t* start;
        const char16_t* endBoundary;
        // For timed events this can differ from the UTC day: 10:00Z on March 10 is already
        // midnight of March 11 in Kiritimati, at UTC+14.
        const char16_t* startDay;
    };
    // In the Sao Paulo row, clocks jump from 00:00 to 01:00 on November 4 as the offset goes from
    // UTC-3 to UTC-2. That day begins at 01:00, which is 03:00Z.
    const Case cases[] = {
        {ChannelEventSchedule::allDay(day(u"2024-06-01")), u"America/New_York",
         u"2024-06-01T04:00:00Z", u"2024-06-02T04:00:00Z", u"2024-06-01"},
        {ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-03")), u"Pacific/Auckland",
         u"2024-05-31T12:00:00Z", u"2024-06-03T12:00:00Z", u"2024-06-01"},
        {ChannelEventSchedule::allDay(day(u"2024-02-28"), day(u"2024-02-29")), u"UTC",
         u"2024-02-28T00:00:00Z", u"2024-03-01T00:00:00Z", u"2024-02-28"},
        // The day after the last one starts late: its midnight falls into the summer-time gap.
        {ChannelEventSchedule::allDay(day(u"2018-11-03")), u"America/Sao_Paulo",
         u"2018-11-03T03:00:00Z", u"2018-11-04T03:00:00Z", u"2018-11-03"},
        {ChannelEventSchedule::timed(instant(u"2024-03-10T10:00:00Z"),
                                     instant(u"2024-03-10T12:00:00Z")),
         u"Pacific/Kiritimati", u"2024-03-10T10:00:00Z", u"2024-03-10T12:00:00Z", u"2024-03-11"},
        {ChannelEventSchedule::timed(instant(u"2024-03-10T10:00:00Z")), u"America/Los_Angeles",
         u"2024-03-10T10:00:00Z", u"2024-03-10T10:00:00Z", u"2024-03-10"},
        {ChannelEventSchedule::timed(instant(u"2024-03-10T07:59:59Z")), u"America/Los_Angeles",
         u"2024-03-10T07:59:59Z", u"2024-03-10T07:59:59Z", u"2024-03-09"},
    };
    for (const Case& c : cases) {
        const QTimeZone z = zone(c.zone);
        SCOPED_TRACE(QString::fromUtf16(c.start).toStdString());
        EXPECT_EQ(c.schedule.startDate(z).secondsSince1970, at(c.start).secondsSince1970);
        EXPECT_EQ(c.schedule.endBoundary(z).secondsSince1970, at(c.endBoundary).secondsSince1970);
        EXPECT_EQ(c.schedule.startDay(z), day(c.startDay));
    }
}

// The boundary itself already counts as past, so a moment without an end is past at its own start,
// and an event that hasn't begun is not past.
TEST(ChannelEventScheduleTest, IsPastFromTheEndBoundaryOn) {
    const auto allDayJune1 = ChannelEventSchedule::allDay(day(u"2024-06-01"));
    const auto allDayJune1To3 =
        ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-03"));
    const auto tenToNoon = ChannelEventSchedule::timed(instant(u"2024-03-10T10:00:00Z"),
                                                       instant(u"2024-03-10T12:00:00Z"));
    const auto moment = ChannelEventSchedule::timed(instant(u"2024-03-10T09:30:00Z"));
    // Doubles near 1.7 billion seconds lie about 240 nanoseconds apart, so an end held as a double
    // would round onto the start and make the event past too early. The comparison has to keep the
    // nanoseconds.
    const auto oneNanosecond = ChannelEventSchedule::timed(
        instant(u"2024-03-10T09:30:00Z"), instant(u"2024-03-10T09:30:00.000000001Z"));
    struct Case {
        const ChannelEventSchedule* schedule;
        const char16_t* zone;
        const char16_t* now;
        bool past;
    };
    const Case cases[] = {
        {&allDayJune1, u"America/New_York", u"2024-06-02T03:59:59Z", false},
        {&allDayJune1, u"America/New_York", u"2024-06-02T04:00:00Z", true},
        {&allDayJune1, u"America/New_York", u"2024-05-31T12:00:00Z", false},
        {&allDayJune1, u"Pacific/Kiritimati", u"2024-06-01T10:00:00Z", true},
        {&allDayJune1To3, u"UTC", u"2024-06-03T23:59:59.999Z", false},
        {&allDayJune1To3, u"UTC", u"2024-06-04T00:00:00Z", true},
        {&tenToNoon, u"UTC", u"2024-03-10T11:00:00Z", false},
        {&tenToNoon, u"UTC", u"2024-03-10T11:59:59.999Z", false},
        {&tenToNoon, u"UTC", u"2024-03-10T12:00:00Z", true},
        {&tenToNoon, u"UTC", u"2024-03-10T09:00:00Z", false},
        {&moment, u"UTC", u"2024-03-10T09:29:59.999Z", false},
        {&moment, u"UTC", u"2024-03-10T09:30:00Z", true},
        // The end lies one nanosecond after a moment that a double can show exactly.
        {&oneNanosecond, u"UTC", u"2024-03-10T09:30:00Z", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.schedule->isPast(at(c.now), zone(c.zone)), c.past)
            << QString::fromUtf16(c.now).toStdString() << " in "
            << QString::fromUtf16(c.zone).toStdString();
    }
}

TEST(ChannelEventScheduleTest, FarFutureNowSaturates) {
    const QTimeZone paris = zone(u"Europe/Paris");
    // December 31 ends in Paris at midnight local time, UTC+1, one hour before the year 10000
    // begins in UTC. That is the 3600 subtracted below.
    const auto lastDay = ChannelEventSchedule::allDay(day(u"9999-12-31"));
    const auto lastSecond = ChannelEventSchedule::timed(instant(u"9999-12-31T23:59:59Z"));
    // These values exceed any integer count of seconds, and C++ leaves such a conversion
    // undefined, so isPast must still order them correctly at both extremes.
    for (const double far : {1e300, std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(lastDay.isPast(Instant{far}, paris));
        EXPECT_TRUE(lastSecond.isPast(Instant{far}, paris));
        EXPECT_FALSE(lastDay.isPast(Instant{-far}, paris));
    }
    // The boundary after the last four-digit day is still a real moment.
    EXPECT_EQ(lastDay.endBoundary(paris).secondsSince1970, 253402300800.0 - 3600);
}

TEST(ChannelEventScheduleTest, EqualityComparesCaseStartAndEnd) {
    const ChannelEventInstant start = instant(u"2024-03-10T10:00:00Z");
    const ChannelEventInstant end = instant(u"2024-03-10T12:00:00Z");
    EXPECT_EQ(ChannelEventSchedule::timed(start, end), ChannelEventSchedule::timed(start, end));
    EXPECT_NE(ChannelEventSchedule::timed(start), ChannelEventSchedule::timed(start, end));
    EXPECT_NE(ChannelEventSchedule::timed(start, start), ChannelEventSchedule::timed(start, end));
    EXPECT_EQ(ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-01")),
              ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-01")));
    // Both cover the same day, yet an explicit end matters: agendaText adds a "Through" part for
    // it.
    EXPECT_NE(ChannelEventSchedule::allDay(day(u"2024-06-01")),
              ChannelEventSchedule::allDay(day(u"2024-06-01"), day(u"2024-06-01")));
    // Both mark the start of 1970, so the case has to be compared as well as the values.
    EXPECT_NE(ChannelEventSchedule::allDay(day(u"1970-01-01")),
              ChannelEventSchedule::timed(instant(u"1970-01-01T00:00:00Z")));
}

} // namespace
} // namespace orrisweave
