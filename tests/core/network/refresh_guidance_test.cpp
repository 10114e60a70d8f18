/*
 * Checks how HTTP caching headers turn into refresh timing, from raw header text to a number of
 * seconds. Small tables pair header texts with the exact result expected, and a loop runs each row
 * through one method. The lower-level readers for delta-seconds and HTTP dates are tested
 * directly, while the freshness and Retry-After tables show the same syntax and limits at work in
 * a whole answer. The clock is passed in as an argument, so results do not depend on the day of
 * the run, except in the one test that deliberately reads the current time.
 */
#include "core/network/refresh_guidance.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using Directive = ChannelCacheControlDirective;

// Sun, 06 Nov 1994 08:49:37 GMT
constexpr double november1994 = 784111777;
// The fixed clock of the freshness and Retry-After tables. Header times there are offsets from
// 08:49:37, so a Date of 08:47:57 is 100 seconds old.
const Instant now = Instant::fromSecondsSince1970(november1994);

// Keeps an absent header (nullptr, giving nullopt) apart from a header that is present but empty
// (u""). The two are different values in a comparison, so the tables must be able to state both.
std::optional<QString> text(const char16_t* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    return QString::fromUtf16(value);
}

// Names are expected in lower case and values in the case they came in, so callers can match names
// directly without losing case-sensitive values.
TEST(ChannelRefreshGuidanceTest, SplitsCacheControlIntoDirectives) {
    struct Case {
        const char16_t* header;
        std::vector<Directive> expected;
    };
    // Pieces are cut at commas, then at the first equals sign, so ext="a=b" keeps a=b as its
    // value. Blanks around names and values go before the quotes do, which is why " q " keeps its
    // inner blanks. Runs of quotes at either end of a value all come off, but a name keeps its
    // quote, as x-token" shows. Wholly empty pieces vanish, whereas a piece made of blanks stays
    // as a directive with an empty name.
    const Case cases[] = {
        {nullptr, {}},
        {u"", {}},
        {u"public, max-age=300", {{u"public"_s, {}}, {u"max-age"_s, u"300"_s}}},
        {u"MAX-AGE = 60", {{u"max-age"_s, u"60"_s}}},
        {u"max-age=\"120\"", {{u"max-age"_s, u"120"_s}}},
        {u"Value=MiXeD", {{u"value"_s, u"MiXeD"_s}}},
        // Quotes are not honoured when splitting: the comma cuts the quoted list.
        {u"private=\"Set-Cookie, X-Token\"",
         {{u"private"_s, u"Set-Cookie"_s}, {u"x-token\""_s, {}}}},
        {u",,no-cache,,", {{u"no-cache"_s, {}}}},
        {u"  , no-store", {{u""_s, {}}, {u"no-store"_s, {}}}},
        {u"=abc", {{u""_s, u"abc"_s}}},
        {u"ext=\"a=b\"", {{u"ext"_s, u"a=b"_s}}},
        {u"x=\"\"\"q\"\"", {{u"x"_s, u"q"_s}}},
        {u"x=\" q \"", {{u"x"_s, u" q "_s}}},
        {u"x=", {{u"x"_s, u""_s}}},
        {u"max-age=\t60\t", {{u"max-age"_s, u"60"_s}}},
        {u"\u00A0max-age\u2003=60", {{u"max-age"_s, u"60"_s}}},
        // Line breaks are not white space here.
        {u"\nmax-age=60", {{u"\nmax-age"_s, u"60"_s}}},
    };
    for (const Case& c : cases) {
        // The initialisers are positional: Cache-Control, Age, Date and Expires come first, in
        // that order. Only the first matters here.
        const ChannelRefreshGuidance guidance{text(c.header), {}, {}, {}, {}};
        EXPECT_EQ(guidance.cacheControlDirectives(), c.expected)
            << (c.header ? QString::fromUtf16(c.header).toStdString() : "(absent)");
    }
}

// The match is on the whole directive name after trimming and lower-casing, never on a substring,
// so no-storex and x-no-store do not count.
TEST(ChannelRefreshGuidanceTest, ProhibitsStorageOnlyForNoStore) {
    struct Case {
        const char16_t* header;
        bool expected;
    };
    // A value does not weaken the directive: no-store=1 still prohibits storage. The quoted
    // "no-store" does not match, because quotes are removed from values and not from names.
    const Case cases[] = {
        {nullptr, false},         {u"No-Store", true},    {u"private, NO-STORE", true},
        {u"no-store=1", true},    {u" no-store ", true},  {u"no-storex", false},
        {u"no-cache", false},     {u"x-no-store", false}, {u"max-age=0", false},
        {u"\"no-store\"", false},
    };
    for (const Case& c : cases) {
        const ChannelRefreshGuidance guidance{text(c.header), {}, {}, {}, {}};
        EXPECT_EQ(guidance.prohibitsStorage(), c.expected)
            << (c.header ? QString::fromUtf16(c.header).toStdString() : "(absent)");
    }
}

// The expected number is the lifetime minus the current age, with zero as the floor. The current
// age is the larger of the Age header and the time since Date. With max-age=600, Age 30 and a Date
// 100 seconds old, that is 600 - 100 = 500; with Age 300 it is 600 - 300 = 300.
TEST(ChannelRefreshGuidanceTest, RemainingFreshnessFollowsMaxAgeExpiresAndAge) {
    const char16_t* hundredBefore = u"Sun, 06 Nov 1994 08:47:57 GMT";
    const char16_t* hundredAfter = u"Sun, 06 Nov 1994 08:51:17 GMT";
    // One hour after hundredBefore, not after now. Paired with that Date it gives a lifetime of
    // 3600 seconds, of which 100 have already passed, hence the 3500 below.
    const char16_t* hourAfterHundredBefore = u"Sun, 06 Nov 1994 09:47:57 GMT";
    const char16_t* hourAfterNow = u"Sun, 06 Nov 1994 09:49:37 GMT";
    struct Case {
        const char16_t* cacheControl;
        const char16_t* age;
        const char16_t* date;
        const char16_t* expires;
        double expected;
    };
    // A max-age that is present but unusable ends the matter at zero. With max-age=abc, the
    // Expires in the same row would have given 3500, yet 0 is expected. A repeated max-age also
    // gives 0, even when both values agree, and no-cache or no-store overrides any lifetime. An
    // unreadable Age or Date is merely ignored, so Age abc leaves the full 60. Without a usable
    // Date, Expires is measured from now: 3600 less an Age of 100 is 3500.
    const Case cases[] = {
        {u"max-age=60", u"10", nullptr, nullptr, 50},
        {u"max-age=600", u"30", hundredBefore, nullptr, 500},
        {u"max-age=600", u"30", hundredAfter, nullptr, 570}, // a Date ahead of us: clock skew
        {u"max-age=600", u"300", hundredBefore, nullptr, 300},
        {u"max-age=600", nullptr, u"Sun, 06 Nov 1994 08:49:37 GMT", nullptr, 600},
        {u"MAX-AGE = 60", nullptr, nullptr, nullptr, 60},
        {u"max-age=\"120\"", nullptr, nullptr, nullptr, 120},
        {u"max-age=60, max-age=60", nullptr, nullptr, nullptr, 0},
        {u"max-age=60, max-age=abc", nullptr, nullptr, nullptr, 0},
        {u"max-age=abc", nullptr, hundredBefore, hourAfterHundredBefore, 0},
        {u"max-age", nullptr, hundredBefore, hourAfterHundredBefore, 0},
        {u"max-age=", nullptr, nullptr, nullptr, 0},
        {u"max-age=-5", nullptr, nullptr, nullptr, 0},
        {u"public, max-age=300", nullptr, hundredBefore, nullptr, 200},
        {u"max-age=300, no-cache", nullptr, nullptr, nullptr, 0},
        {u"no-store, max-age=300", nullptr, nullptr, nullptr, 0},
        {u"No-Cache", nullptr, nullptr, hourAfterNow, 0},
        {u"max-age=60", u"100", nullptr, nullptr, 0},
        {u"max-age=60", u"abc", nullptr, nullptr, 60},
        {u"max-age=600", u"30", u"yesterday", nullptr, 570},
        {u"max-age=99999999999999", nullptr, nullptr, nullptr, 32'046'105'600},
        // max-age wins over Expires, even an Expires in the past.
        {u"max-age=60", nullptr, hundredBefore, u"Sun, 06 Nov 1994 08:00:00 GMT", 0},
        {u"max-age=600", nullptr, nullptr, u"Sun, 06 Nov 1994 08:00:00 GMT", 600},
        // Without max-age: Expires minus Date, then minus the current age.
        {nullptr, nullptr, hundredBefore, hourAfterHundredBefore, 3500},
        {u"public", u"200", hundredBefore, hourAfterHundredBefore, 3400},
        {nullptr, nullptr, hundredBefore, u"Sun, 06 Nov 1994 08:40:00 GMT", 0},
        {nullptr, u"100", nullptr, hourAfterNow, 3500},
        {nullptr, nullptr, u"garbage", hourAfterNow, 3600},
        {nullptr, nullptr, hundredBefore, u"0", 0},
        {nullptr, nullptr, hundredBefore, nullptr, 0},
        {nullptr, nullptr, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        const ChannelRefreshGuidance guidance{
            text(c.cacheControl), text(c.age), text(c.date), text(c.expires), {}};
        // Exact comparison of doubles works here because the inputs are whole seconds, which a
        // double holds without rounding at this size.
        EXPECT_EQ(guidance.remainingFreshness(now), c.expected)
            << "Cache-Control "
            << (c.cacheControl ? QString::fromUtf16(c.cacheControl).toStdString() : "-") << ", Age "
            << (c.age ? QString::fromUtf16(c.age).toStdString() : "-") << ", Date "
            << (c.date ? QString::fromUtf16(c.date).toStdString() : "-") << ", Expires "
            << (c.expires ? QString::fromUtf16(c.expires).toStdString() : "-");
    }
}

TEST(ChannelRefreshGuidanceTest, RemainingFreshnessIsNeverNegativeOrNotANumber) {
    const ChannelRefreshGuidance guidance{{}, {}, {}, u"Sun, 06 Nov 1994 09:49:37 GMT"_s, {}};
    // Any arithmetic with a NaN clock yields NaN, and comparisons with NaN are false, so a floor
    // written the wrong way round would let it through to the caller.
    EXPECT_EQ(guidance.remainingFreshness(Instant::fromSecondsSince1970(std::nan(""))), 0);
    // A clock about 31 years past Expires makes the difference hugely negative; the answer must
    // still be zero.
    EXPECT_EQ(guidance.remainingFreshness(now.addingSeconds(1e9)), 0);
}

// Accepted input is one run of ASCII digits, with optional blanks around it. Signs, fractions,
// exponents, units and digits of other scripts are refused outright rather than read in part.
TEST(ChannelRefreshGuidanceTest, ParsesDeltaSecondsStrictly) {
    // These three separate length from size. Fourteen nines are a readable number above the limit,
    // so they are lowered to 32,046,105,600. Four hundred nines exceed what a double can hold
    // (about 1.8e308) and give no value. Five thousand zeros and a one are longer still, yet read
    // as 1.
    const QString fourteenNines(14, u'9');
    const QString fourHundredNines(400, u'9');
    const QString manyZerosThenOne = QString(5000, u'0') + u'1';
    struct Case {
        std::optional<QString> input;
        std::optional<double> expected;
    };
    // Trimming covers spaces, tabs and Unicode spaces such as U+00A0 and U+3000, but not line
    // breaks, so a trailing CR LF makes the value unreadable. 32046105601 is the smallest whole
    // number that gets lowered to the limit.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {u"42"_s, 42},
        {u" 42 "_s, 42},
        {u"\t42\t"_s, 42},
        {u"\u00A042\u3000"_s, 42},
        {u"0"_s, 0},
        {u"007"_s, 7},
        {manyZerosThenOne, 1},
        {u"32046105600"_s, 32'046'105'600},
        {u"32046105601"_s, 32'046'105'600},
        {fourteenNines, 32'046'105'600},
        {fourHundredNines, std::nullopt},
        {u"4 2"_s, std::nullopt},
        {u"+42"_s, std::nullopt},
        {u"-1"_s, std::nullopt},
        {u"42.0"_s, std::nullopt},
        {u"1e3"_s, std::nullopt},
        {u"0x10"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"   "_s, std::nullopt},
        {u"\n42"_s, std::nullopt},
        {u"42\r\n"_s, std::nullopt},
        {u"\u0664\u0662"_s, std::nullopt}, // Arabic-Indic digits
        {u"\uFF14\uFF12"_s, std::nullopt}, // full-width digits
        {u"42s"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the first 40 characters are printed, since one input is 5001 characters long.
        EXPECT_EQ(ChannelRefreshGuidance::parseDeltaSeconds(c.input), c.expected)
            << (c.input ? c.input->left(40).toStdString() : "(absent)");
    }
}

// Works out expected times through Qt's calendar instead of the parser under test. The explicit
// UTC zone keeps the machine's local zone out of the result.
double utcSeconds(int year, int month, int day, int hour, int minute, int second) {
    const QDateTime time(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    return static_cast<double>(time.toSecsSinceEpoch());
}

TEST(ChannelRefreshGuidanceTest, ParsesTheThreeHTTPDateForms) {
    // The reference matters only to the form with a two-digit year: 94 becomes 2094 first, which
    // is more than fifty years after 2025, and so ends up as 1994.
    const Instant reference = Instant::fromSecondsSince1970(utcSeconds(2025, 6, 1, 0, 0, 0));
    struct Case {
        const char16_t* input;
        std::optional<double> expected;
    };
    // Each form has its own fixed layout and parts cannot be mixed: a short weekday with a dashed
    // date is refused. Month and weekday names ignore case, but GMT must be in capitals. The form
    // without a comma takes the day as " 6", "6" or "06", but not with a third space before it.
    // Dates must exist, so 29 February passes in 2000 and fails in 1900, a century year not
    // divisible by 400. A leap second (:60) and the year 0000 are refused too.
    const Case cases[] = {
        {u"Sun, 06 Nov 1994 08:49:37 GMT", november1994},
        {u"Sunday, 06-Nov-94 08:49:37 GMT", november1994},
        {u"Sun Nov  6 08:49:37 1994", november1994},
        {u"Sun Nov 6 08:49:37 1994", november1994},
        {u"Sun Nov 06 08:49:37 1994", november1994},
        {u"Wed Nov 16 08:49:37 1994", utcSeconds(1994, 11, 16, 8, 49, 37)},
        // Names in any letter case; the weekday is not checked against the date.
        {u"sun, 06 NOV 1994 08:49:37 GMT", november1994},
        {u"SUNDAY, 06-nov-94 08:49:37 GMT", november1994},
        {u"Mon, 06 Nov 1994 08:49:37 GMT", november1994},
        {u"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {u"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {u"Thu, 29 Feb 1996 12:00:00 GMT", utcSeconds(1996, 2, 29, 12, 0, 0)},
        {u"Tue, 29 Feb 2000 00:00:00 GMT", utcSeconds(2000, 2, 29, 0, 0, 0)},
        {u"Fri, 31 Dec 9999 23:59:59 GMT", utcSeconds(9999, 12, 31, 23, 59, 59)},
        {u"Mon, 01 Jan 0001 00:00:00 GMT", utcSeconds(1, 1, 1, 0, 0, 0)},
        // Not dates of any form.
        {u"", std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37 -0500", std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37 gmt", std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37 GMTX", std::nullopt},
        {u" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {u"Sun,  06 Nov 1994 08:49:37 GMT", std::nullopt},
        {u"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {u"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {u"Sun, 06 Nov 01994 08:49:37 GMT", std::nullopt},
        {u"Sun, 06 November 1994 08:49:37 GMT", std::nullopt},
        {u"Sund, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {u"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {u"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
        {u"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {u"Sun, 29 Feb 1900 08:49:37 GMT", std::nullopt},
        {u"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {u"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {u"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},
        {u"Sat, 01 Jan 0000 00:00:00 GMT", std::nullopt},
        {u"Sun, \uFF10\uFF16 Nov 1994 08:49:37 GMT", std::nullopt},
        {u"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
        {u"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {u"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {u"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
        {u"Sun Nov   6 08:49:37 1994", std::nullopt},
        {u"Sun Nov 6 08:49:37 94", std::nullopt},
        {u"1994-11-06T08:49:37Z", std::nullopt},
        {u"784111777", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Instant> parsed =
            ChannelRefreshGuidance::parseHTTPDate(QString::fromUtf16(c.input), reference);
        // Unwraps to plain seconds so the table can hold ordinary numbers, with nullopt standing
        // for a refused date.
        const std::optional<double> seconds =
            parsed ? std::optional(parsed->secondsSince1970) : std::nullopt;
        EXPECT_EQ(seconds, c.expected) << QString::fromUtf16(c.input).toStdString();
    }
    EXPECT_EQ(ChannelRefreshGuidance::parseHTTPDate(std::nullopt, reference), std::nullopt);
}

// The year is first placed in the reference's century and moved back by 100 years only if the full
// instant lies more than fifty years ahead.
TEST(ChannelRefreshGuidanceTest, ReadsTwoDigitYearsWithinFiftyYearsAhead) {
    struct Case {
        double reference;
        const char16_t* input;
        double expected;
    };
    const double june2025 = utcSeconds(2025, 6, 1, 0, 0, 0);
    // The limit is exact to the second: from 1 June 2025, midnight on 1 June 2075 stays, and one
    // second later becomes 1975. A year is never moved forward: seen from 2090, 10 means 2010, not
    // 2110. From 1940, 99 would be 59 years ahead and becomes 1899, while 89 is only 49 years
    // ahead and stays 1989.
    const Case cases[] = {
        {june2025, u"Sunday, 06-Nov-94 08:49:37 GMT", november1994},
        {june2025, u"Monday, 01-Jan-00 00:00:00 GMT", utcSeconds(2000, 1, 1, 0, 0, 0)},
        {june2025, u"Sunday, 01-Jun-25 00:00:00 GMT", june2025},
        {june2025, u"Friday, 01-Jun-74 00:00:00 GMT", utcSeconds(2074, 6, 1, 0, 0, 0)},
        // Exactly fifty years ahead is not more than fifty years ahead.
        {june2025, u"Saturday, 01-Jun-75 00:00:00 GMT", utcSeconds(2075, 6, 1, 0, 0, 0)},
        {june2025, u"Saturday, 01-Jun-75 00:00:01 GMT", utcSeconds(1975, 6, 1, 0, 0, 1)},
        {june2025, u"Thursday, 06-Nov-75 08:49:37 GMT", utcSeconds(1975, 11, 6, 8, 49, 37)},
        {june2025, u"Friday, 31-Dec-99 23:59:59 GMT", utcSeconds(1999, 12, 31, 23, 59, 59)},
        // The reference's own century is kept unless that lies more than fifty years ahead.
        {utcSeconds(2090, 1, 1, 0, 0, 0), u"Friday, 01-Jan-10 00:00:00 GMT",
         utcSeconds(2010, 1, 1, 0, 0, 0)},
        {utcSeconds(1940, 1, 1, 0, 0, 0), u"Friday, 01-Jan-99 00:00:00 GMT",
         utcSeconds(1899, 1, 1, 0, 0, 0)},
        {utcSeconds(1940, 1, 1, 0, 0, 0), u"Friday, 01-Jan-89 00:00:00 GMT",
         utcSeconds(1989, 1, 1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        const std::optional<Instant> parsed = ChannelRefreshGuidance::parseHTTPDate(
            QString::fromUtf16(c.input), Instant::fromSecondsSince1970(c.reference));
        // An assertion rather than an expectation, because the next line dereferences the
        // optional. A failure here ends the whole test, so later rows do not run.
        ASSERT_TRUE(parsed.has_value()) << QString::fromUtf16(c.input).toStdString();
        EXPECT_EQ(parsed->secondsSince1970, c.expected)
            << QString::fromUtf16(c.input).toStdString();
    }
}

TEST(ChannelRefreshGuidanceTest, ParsesDatesRelativeToTheCurrentDateByDefault) {
    const std::optional<QString> rfc850 = u"Sunday, 06-Nov-94 08:49:37 GMT"_s;
    // Both sides use the present time, so no century is written down: which one is right for 94
    // depends on the day of the run.
    EXPECT_EQ(ChannelRefreshGuidance::parseHTTPDate(rfc850),
              ChannelRefreshGuidance::parseHTTPDate(rfc850, Instant::now()));
    // A four-digit year needs no reference, so this result can be compared with a fixed instant.
    EXPECT_EQ(ChannelRefreshGuidance::parseHTTPDate(u"Sun, 06 Nov 1994 08:49:37 GMT"_s), now);
}

// A number is the wait itself, while a date is turned into a wait by subtracting now: 08:51:37 -
// 08:49:37 is 120 seconds. Dates already past, text in neither form and an absent header all mean
// no wait, and the delta-seconds limit applies to numbers here as well.
TEST(ChannelRefreshGuidanceTest, ReadsRetryAfterAsSecondsOrDate) {
    struct Case {
        const char16_t* retryAfter;
        double expected;
    };
    const Case cases[] = {
        {u"120", 120},
        {u" 120 ", 120},
        {u"Sun, 06 Nov 1994 08:51:37 GMT", 120},
        {u"Sunday, 06-Nov-94 08:51:37 GMT", 120},
        {u"Sun, 06 Nov 1994 08:00:00 GMT", 0},
        {u"0", 0},
        {u"-5", 0},
        {u"soon", 0},
        {u"", 0},
        {nullptr, 0},
        {u"99999999999999", 32'046'105'600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelRefreshGuidance::retryAfterDelay(text(c.retryAfter), now), c.expected)
            << (c.retryAfter ? QString::fromUtf16(c.retryAfter).toStdString() : "(absent)");
    }
}

TEST(ChannelRefreshGuidanceTest, ComparesFieldByField) {
    const ChannelRefreshGuidance empty;
    EXPECT_EQ(empty, ChannelRefreshGuidance{});
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces. An empty first header differs from an absent one.
    EXPECT_NE(empty, (ChannelRefreshGuidance{u""_s, {}, {}, {}, {}}));
    EXPECT_NE(empty, (ChannelRefreshGuidance{{}, {}, {}, {}, u"5"_s}));
    const ChannelRefreshGuidance full{u"max-age=5"_s, u"1"_s, u"d"_s, u"e"_s, u"r"_s};
    EXPECT_EQ(full, (ChannelRefreshGuidance{u"max-age=5"_s, u"1"_s, u"d"_s, u"e"_s, u"r"_s}));
    // Fields are compared as raw text, so d and D differ even though nothing has been parsed from
    // them.
    EXPECT_NE(full, (ChannelRefreshGuidance{u"max-age=5"_s, u"1"_s, u"D"_s, u"e"_s, u"r"_s}));
}

} // namespace
} // namespace orrisweave
