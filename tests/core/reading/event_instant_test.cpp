/*
 * Checks an instant held as whole seconds and nanoseconds beside a floating-point date. One path
 * parses strict UTC text into the two integers, and the other splits a double and has to round,
 * carry and clamp. The last test fixes that comparison uses the integers and leaves the date out,
 * so nanoseconds that a double cannot show still order events.
 */
#include "core/reading/event_instant.h"
#include "tests/support/event_builders.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace orrisweave {
namespace {

using testing::instant;

// The limits that moments outside the range of 64-bit seconds are clamped to.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

TEST(ChannelEventInstantTest, ParsesCanonicalUTCInstants) {
    struct Case {
        const char16_t* text;
        std::int64_t seconds;
        std::int32_t nanoseconds;
    };
    const Case cases[] = {
        {u"2024-03-10T09:30:00Z", 1710063000, 0},
        {u"2024-03-10T09:30:00.5Z", 1710063000, 500000000},
        {u"2024-03-10T09:30:00.123456789Z", 1710063000, 123456789},
        {u"2024-03-10T09:30:00.000000001Z", 1710063000, 1},
        {u"2024-03-10T09:30:00.050Z", 1710063000, 50000000},
        {u"1970-01-01T00:00:01Z", 1, 0},
        {u"1969-12-31T23:59:59Z", -1, 0},
        {u"1969-12-31T23:59:59.75Z", -1, 750000000},
        {u"2024-02-29T23:59:59Z", 1709251199, 0},
        {u"0001-01-01T00:00:00Z", -62135596800, 0},
        {u"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const std::optional<ChannelEventInstant> parsed = ChannelEventInstant::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text.toStdString();
        EXPECT_EQ(parsed->seconds(), c.seconds) << text.toStdString();
        EXPECT_EQ(parsed->nanoseconds(), c.nanoseconds) << text.toStdString();
        // Allows a few units in the last place, since the expected sum is itself rounded. Below,
        // parseDate has to agree with date() exactly.
        EXPECT_DOUBLE_EQ(parsed->date().secondsSince1970,
                         static_cast<double>(c.seconds) + c.nanoseconds / 1e9);
        ASSERT_TRUE(ChannelEventInstant::parseDate(text).has_value());
        EXPECT_EQ(ChannelEventInstant::parseDate(text)->secondsSince1970,
                  parsed->date().secondsSince1970);
    }
}

// There is one accepted spelling, with a capital T and Z, two-digit parts and at most nine
// fraction digits. An offset of +00:00 is refused although it means the same as Z, as are 24:00:00
// and the leap second 23:59:60. The escaped character is an Arabic-Indic zero, which a
// Unicode-aware digit test would let through.
TEST(ChannelEventInstantTest, RefusesEveryOtherForm) {
    const char16_t* refused[] = {
        u"2024-03-10T09:30:00.1234567890Z", // ten fraction digits
        u"2024-03-10T09:30:00+01:00",
        u"2024-03-10T09:30:00+00:00",
        u"2024-03-10t09:30:00Z",
        u"2024-03-10T09:30:00z",
        u"2024-03-10T24:00:00Z",
        u"2024-03-10T23:60:00Z",
        u"2024-03-10T23:59:60Z",
        u"2024-02-30T00:00:00Z",
        u"0000-01-01T00:00:00Z",
        u"2024-03-10T09:30:00.Z",
        u"2024-03-10T09:30:00,5Z",
        u"2024-03-10 09:30:00Z",
        u"2024-03-10T09:30Z",
        u"2024-03-10T9:30:00Z",
        u"2024-03-10T09:30:00",
        u"2024-03-10",
        u" 2024-03-10T09:30:00Z",
        u"2024-03-10T09:30:00Z ",
        u"2024-03-10T09:30:00ZZ",
        u"2024-03-10T09:30:00.5",
        u"2024-03-10T09:3\u0660:00Z",
        u"+2024-03-10T09:30:00Z",
        u"",
    };
    for (const char16_t* text : refused) {
        EXPECT_FALSE(ChannelEventInstant::parse(QString::fromUtf16(text)).has_value())
            << QString::fromUtf16(text).toStdString();
        EXPECT_FALSE(ChannelEventInstant::parseDate(QString::fromUtf16(text)).has_value());
    }
}

TEST(ChannelEventInstantTest, SplitsAMomentIntoSecondsAndRoundedNanoseconds) {
    struct Case {
        double moment;
        std::int64_t seconds;
        std::int32_t nanoseconds;
    };
    // For -1.25 the seconds round down to -2 and the remaining 0.75 becomes the nanoseconds. For
    // -1e-10 they round down to -1, the rest rounds to a full second, and the carry gives 0 and 0.
    // The value 9223372036854775808 is two to the power 63, one more than the largest 64-bit
    // integer, so it must be clamped before conversion. NaN becomes zero.
    const Case cases[] = {
        {0.0, 0, 0},
        {0.9999999999, 1, 0}, // rounds up to a whole second
        {1.5, 1, 500000000},
        {-0.5, -1, 500000000},
        {-1e-10, 0, 0},
        {-1.25, -2, 750000000},
        {1710063000.25, 1710063000, 250000000},
        {std::numeric_limits<double>::max(), int64Max, 0},
        {std::numeric_limits<double>::infinity(), int64Max, 0},
        {9223372036854775808.0, int64Max, 0},
        {-std::numeric_limits<double>::max(), int64Min, 0},
        {-std::numeric_limits<double>::infinity(), int64Min, 0},
        {-9223372036854775808.0, int64Min, 0},
        {std::nan(""), 0, 0},
    };
    for (const Case& c : cases) {
        const ChannelEventInstant result{Instant{c.moment}};
        EXPECT_EQ(result.seconds(), c.seconds) << c.moment;
        EXPECT_EQ(result.nanoseconds(), c.nanoseconds) << c.moment;
    }
    EXPECT_EQ(ChannelEventInstant(Instant{1.5}).date().secondsSince1970, 1.5);
}

TEST(ChannelEventInstantTest, ComparesSecondsThenNanosecondsButNeverTheDate) {
    const ChannelEventInstant one{Instant{1.0}};
    // The next double after 1.0 is about 2.2e-16 larger, far less than a nanosecond, so both split
    // into 1 and 0 while their dates differ.
    const ChannelEventInstant almostOne{Instant{std::nextafter(1.0, 2.0)}};
    EXPECT_NE(one.date().secondsSince1970, almostOne.date().secondsSince1970);
    EXPECT_EQ(one, almostOne);

    EXPECT_LT(instant(u"2024-03-10T09:30:00.999999999Z"), instant(u"2024-03-10T09:30:01Z"));
    EXPECT_LT(instant(u"2024-03-10T09:30:00Z"), instant(u"2024-03-10T09:30:00.000000001Z"));
    EXPECT_LT(instant(u"1969-12-31T23:59:59.999999999Z"), instant(u"1970-01-01T00:00:00Z"));
    EXPECT_EQ(instant(u"2024-03-10T09:30:00.5Z"), instant(u"2024-03-10T09:30:00.500Z"));
    // A half second is exact in binary, so it survives the way through a double. A single
    // nanosecond at this date would not.
    EXPECT_EQ(instant(u"2024-03-10T09:30:00.5Z"),
              ChannelEventInstant(instant(u"2024-03-10T09:30:00.5Z").date()));
}

} // namespace
} // namespace orrisweave
