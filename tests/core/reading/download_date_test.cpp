/*
 * Runs the download date parser over two tables: texts it must read, with the expected seconds
 * since 1970, and texts it must refuse by returning no value. Expected times are fixed numbers or
 * come from QDateTime reading the matching UTC time.
 */
#include "core/reading/download_date.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Gives whole seconds, so the cases with a fraction add it to the result.
double secondsOf(const QString& isoText) {
    return static_cast<double>(QDateTime::fromString(isoText, Qt::ISODate).toSecsSinceEpoch());
}

TEST(ChannelDownloadDateTest, ReadsInternetDateTimesWithAZone) {
    // Offsets are subtracted to reach UTC: 12:30 at +05:30 is 07:00Z, and 00:30 at +01:00 falls on
    // the day before. In the last case +23:59 is 23 × 3600 + 59 × 60 = 86340 seconds.
    const struct {
        QString text;
        double expected;
    } cases[] = {
        {u"1970-01-01T00:00:00Z"_s, 0},
        {u"2024-05-01T12:30:00Z"_s, secondsOf(u"2024-05-01T12:30:00Z"_s)},
        {u"2024-05-01T12:30:00+05:30"_s, secondsOf(u"2024-05-01T07:00:00Z"_s)},
        {u"2024-05-01T12:30:00-08:00"_s, secondsOf(u"2024-05-01T20:30:00Z"_s)},
        {u"2024-05-01T00:30:00+01:00"_s, secondsOf(u"2024-04-30T23:30:00Z"_s)},
        {u"2024-02-29T23:59:59Z"_s, secondsOf(u"2024-02-29T23:59:59Z"_s)},
        {u"2000-02-29T00:00:00Z"_s, 951782400},
        {u"1969-12-31T23:59:59Z"_s, -1},
        {u"2024-05-01T12:30:00.5Z"_s, secondsOf(u"2024-05-01T12:30:00Z"_s) + 0.5},
        {u"2024-05-01T12:30:00.250+00:00"_s, secondsOf(u"2024-05-01T12:30:00Z"_s) + 0.25},
        {u"1970-01-01T00:00:01.1234567Z"_s, 1.1234567},
        {u"0001-01-01T00:00:00Z"_s, -62135596800},
        {u"9999-12-31T23:59:59+23:59"_s, 253402300799.0 - 86340},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<Instant> instant = ChannelDownloadDate::parse(text);
        // Stops the test before an empty result is dereferenced.
        ASSERT_TRUE(instant.has_value()) << text.toStdString();
        EXPECT_DOUBLE_EQ(instant->secondsSince1970, expected) << text.toStdString();
    }
}

TEST(ChannelDownloadDateTest, RefusesOtherFormsAndImpossibleDates) {
    // A fraction of eight digits or none after the point is refused, while seven are accepted
    // above. 1900 was no leap year, but 2000 was. Blanks around the text are not trimmed, and
    // digits of other scripts do not count.
    const QString refused[] = {
        u""_s,
        u"2024-05-01T12:30:00"_s,
        u"2024-05-01 12:30:00Z"_s,
        u"2024-05-01t12:30:00Z"_s,
        u"2024-05-01T12:30:00z"_s,
        u"2024-05-01T12:30:00.12345678Z"_s,
        u"2024-05-01T12:30:00.Z"_s,
        u"2024-05-01T12:30Z"_s,
        u"2024-05-01"_s,
        u"2024-05-01T12:30:00+0530"_s,
        u"2024-05-01T12:30:00+05"_s,
        u"2024-05-01T12:30:00 Z"_s,
        u" 2024-05-01T12:30:00Z"_s,
        u"2024-05-01T12:30:00Z "_s,
        u"2024-05-01T12:30:00Z\n"_s,
        u"24-05-01T12:30:00Z"_s,
        u"+2024-05-01T12:30:00Z"_s,
        u"2024-5-01T12:30:00Z"_s,
        u"2024-13-01T12:30:00Z"_s,
        u"2024-00-01T12:30:00Z"_s,
        u"2024-05-00T12:30:00Z"_s,
        u"2023-02-29T12:30:00Z"_s,
        u"1900-02-29T12:30:00Z"_s,
        u"2024-04-31T12:30:00Z"_s,
        u"2024-05-01T24:00:00Z"_s,
        u"2024-05-01T12:60:00Z"_s,
        u"2024-05-01T12:30:61Z"_s,
        u"2024-05-01T12:30:00+24:00"_s,
        u"2024-05-01T12:30:00+05:60"_s,
        u"２０２４-05-01T12:30:00Z"_s,
        u"2024-05-01T12:30:00.١Z"_s,
    };
    for (const QString& text : refused) {
        EXPECT_FALSE(ChannelDownloadDate::parse(text).has_value()) << text.toStdString();
    }
}

} // namespace
} // namespace orrisweave
