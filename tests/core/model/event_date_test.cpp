#include "core/model/event_date.h"
#include "tests/support/event_builders.h"

#include <cmath>
#include <limits>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using testing::at;
using testing::day;
using testing::zone;

TEST(ChannelEventDateTest, ParsesOnlyRealDaysInTheFixedForm) {
    struct Case {
        const char16_t* text;
        bool accepted;
        int year, month, day;
    };
    const Case cases[] = {
        {u"2024-02-29", true, 2024, 2, 29},
        {u"2000-02-29", true, 2000, 2, 29},
        {u"0001-01-01", true, 1, 1, 1},
        {u"9999-12-31", true, 9999, 12, 31},
        {u"1582-10-10", true, 1582, 10, 10}, // a day the Julian switch skipped
        {u"2024-04-30", true, 2024, 4, 30},
        {u"2023-02-29", false, 0, 0, 0},
        {u"1900-02-29", false, 0, 0, 0},
        {u"2024-04-31", false, 0, 0, 0},
        {u"2024-06-31", false, 0, 0, 0},
        {u"2024-13-01", false, 0, 0, 0},
        {u"2024-00-10", false, 0, 0, 0},
        {u"2024-01-00", false, 0, 0, 0},
        {u"0000-01-01", false, 0, 0, 0},
        {u"2024-4-01", false, 0, 0, 0},
        {u" 2024-04-01", false, 0, 0, 0},
        {u"2024-04-01 ", false, 0, 0, 0},
        {u"2024-04-01\n", false, 0, 0, 0},
        {u"+2024-04-01", false, 0, 0, 0},
        {u"+024-04-01", false, 0, 0, 0},
        {u"2024/04/01", false, 0, 0, 0},
        {u"20240401", false, 0, 0, 0},
        {u"2024-04-01T00:00:00Z", false, 0, 0, 0},
        {u"2024-0\u0664-01", false, 0, 0, 0}, // an Arabic-Indic digit
        {u"\uFF12024-04-01", false, 0, 0, 0}, // a full-width digit
        {u"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const std::optional<ChannelEventDate> parsed = ChannelEventDate::parse(text);
        ASSERT_EQ(parsed.has_value(), c.accepted) << text.toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->description(), text);
            EXPECT_EQ(parsed->components(), (ChannelEventDate::Components{c.year, c.month, c.day}));
        }
    }
}

TEST(ChannelEventDateTest, DayOfAMomentFollowsTheZone) {
    struct Case {
        const char16_t* moment;
        const char16_t* zone;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"2024-06-02T03:59:59Z", u"America/New_York", u"2024-06-01"},
        {u"2024-06-02T04:00:00Z", u"America/New_York", u"2024-06-02"},
        {u"2024-01-01T10:00:00Z", u"Pacific/Kiritimati", u"2024-01-02"},
        {u"2024-01-01T11:59:59Z", u"Etc/GMT+12", u"2023-12-31"},
        {u"2024-03-01T00:00:00Z", u"America/Los_Angeles", u"2024-02-29"},
        {u"1969-12-31T23:59:59Z", u"UTC", u"1969-12-31"},
        {u"1970-01-01T00:00:00Z", u"UTC", u"1970-01-01"},
        {u"0001-01-01T00:00:00Z", u"UTC", u"0001-01-01"},
        // Proleptic: the Julian calendar would call this day 1500-02-20.
        {u"1500-03-01T12:00:00Z", u"UTC", u"1500-03-01"},
        {u"9999-12-31T23:59:59Z", u"UTC", u"9999-12-31"},
    };
    for (const Case& c : cases) {
        const ChannelEventDate result(at(c.moment), zone(c.zone));
        EXPECT_EQ(result, day(c.expected)) << QString::fromUtf16(c.moment).toStdString() << " in "
                                           << QString::fromUtf16(c.zone).toStdString();
    }
}

TEST(ChannelEventDateTest, DayOfAFarMomentSaturatesInsteadOfOverflowing) {
    const double far = std::numeric_limits<double>::max();
    const ChannelEventDate future(Instant{far}, zone(u"Europe/Paris"));
    const ChannelEventDate past(Instant{-far}, zone(u"Europe/Paris"));
    const ChannelEventDate infinite(Instant{std::numeric_limits<double>::infinity()}, zone(u"UTC"));
    EXPECT_GT(future, day(u"9999-12-31"));
    EXPECT_LT(past, day(u"0001-01-01"));
    EXPECT_EQ(infinite, ChannelEventDate(Instant{far}, zone(u"UTC")));
    EXPECT_EQ(ChannelEventDate(Instant{std::nan("")}, zone(u"UTC")), day(u"1970-01-01"));
    // The written form grows past four digits rather than wrapping.
    EXPECT_EQ(ChannelEventDate(Instant{253402300800.0}, zone(u"UTC")).description(),
              u"10000-01-01"_s);
}

TEST(ChannelEventDateTest, UTCMidnightCountsProlepticDays) {
    struct Case {
        const char16_t* day;
        double seconds;
    };
    const Case cases[] = {
        {u"1970-01-01", 0},
        {u"1969-12-31", -86400},
        {u"1970-01-02", 86400},
        {u"2024-03-10", 1710028800},
        {u"2000-03-01", 951868800},
        {u"0001-01-01", -62135596800},
        {u"1582-10-14", -12219379200},
        {u"9999-12-31", 253402214400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day(c.day).utcMidnight().secondsSince1970, c.seconds)
            << QString::fromUtf16(c.day).toStdString();
    }
}

TEST(ChannelEventDateTest, NextDayRollsOverMonthsAndYears) {
    struct Case {
        const char16_t* day;
        const char16_t* next;
    };
    const Case cases[] = {
        {u"2024-02-28", u"2024-02-29"}, {u"2024-02-29", u"2024-03-01"},
        {u"2023-02-28", u"2023-03-01"}, {u"1900-02-28", u"1900-03-01"},
        {u"2024-04-30", u"2024-05-01"}, {u"2024-05-30", u"2024-05-31"},
        {u"2024-12-31", u"2025-01-01"}, {u"0999-12-31", u"1000-01-01"},
        {u"0001-01-09", u"0001-01-10"},
    };
    for (const Case& c : cases) {
        const ChannelEventDate next = day(c.day).nextDay();
        EXPECT_EQ(next, day(c.next)) << QString::fromUtf16(c.day).toStdString();
        EXPECT_EQ(next.description(), QString::fromUtf16(c.next));
    }
    EXPECT_EQ(day(u"9999-12-31").nextDay().description(), u"10000-01-01"_s);
    EXPECT_GT(day(u"9999-12-31").nextDay(), day(u"9999-12-31"));
}

TEST(ChannelEventDateTest, OrdersByYearMonthAndDay) {
    EXPECT_LT(day(u"2024-01-31"), day(u"2024-02-01"));
    EXPECT_LT(day(u"2023-12-31"), day(u"2024-01-01"));
    EXPECT_LT(day(u"2024-02-09"), day(u"2024-02-10"));
    EXPECT_EQ(day(u"2024-06-01"), ChannelEventDate(at(u"2024-06-01T12:00:00Z"), zone(u"UTC")));
    EXPECT_NE(day(u"2024-06-01"), day(u"2024-06-02"));
}

TEST(ChannelEventDateTest, StartOfDayIsTheFirstMomentOfTheDayInTheZone) {
    struct Case {
        const char16_t* day;
        const char16_t* zone;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"2024-06-01", u"America/New_York", u"2024-06-01T04:00:00Z"},
        {u"2024-01-15", u"Europe/Paris", u"2024-01-14T23:00:00Z"},
        {u"2024-06-01", u"UTC", u"2024-06-01T00:00:00Z"},
        {u"2024-06-01", u"Asia/Kathmandu", u"2024-05-31T18:15:00Z"},
        // Days with a transition later in the day keep their midnight.
        {u"2024-03-10", u"America/New_York", u"2024-03-10T05:00:00Z"},
        {u"2024-11-03", u"America/New_York", u"2024-11-03T04:00:00Z"},
        {u"2024-11-04", u"America/New_York", u"2024-11-04T05:00:00Z"},
        // Midnight skipped by the switch to summer time: the first moment after the gap.
        {u"2018-11-04", u"America/Sao_Paulo", u"2018-11-04T03:00:00Z"},
        {u"2024-09-08", u"America/Santiago", u"2024-09-08T04:00:00Z"},
        {u"2024-03-31", u"Asia/Beirut", u"2024-03-30T22:00:00Z"},
        {u"2024-04-26", u"Africa/Cairo", u"2024-04-25T22:00:00Z"},
        // Samoa skipped the whole of 2011-12-30: the day starts where 2011-12-31 does.
        {u"2011-12-30", u"Pacific/Apia", u"2011-12-30T10:00:00Z"},
        // Midnight twice (summer time ends at 01:00 back to 00:00): the first one.
        {u"2024-11-03", u"America/Havana", u"2024-11-03T04:00:00Z"},
        // Before the Gregorian reform: UTC midnight minus the offset there (local mean time).
        {u"1500-06-01", u"Europe/Paris", u"1500-05-31T23:50:39Z"},
        {u"1500-06-01", u"America/New_York", u"1500-06-01T04:56:02Z"},
        {u"1582-10-14", u"Asia/Kathmandu", u"1582-10-13T18:18:44Z"},
        {u"9999-12-31", u"Europe/Paris", u"9999-12-30T23:00:00Z"},
        {u"9999-07-01", u"America/New_York", u"9999-07-01T04:00:00Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day(c.day).startOfDay(zone(c.zone)).secondsSince1970,
                  at(c.expected).secondsSince1970)
            << QString::fromUtf16(c.day).toStdString() << " in "
            << QString::fromUtf16(c.zone).toStdString();
    }
}

} // namespace
} // namespace orrisweave
