/*
 * Checks how time zone identifiers are accepted or refused, and which offset and name a zone gives
 * at a given moment. An accepted identifier yields a QTimeZone, which the offset and name
 * functions then read together with an instant. The expected values rest on the time zone data
 * that the running system gives Qt.
 */
#include "core/reading/event_time_zone.h"
#include "tests/support/event_builders.h"

#include <limits>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using testing::at;
using testing::zone;

TEST(EventTimeZoneTest, AcceptsIdentifiersOfZonesTheSystemHas) {
    struct Case {
        const char16_t* identifier;
        int offsetInJanuary2024;
    };
    const Case cases[] = {
        {u"UTC", 0},
        {u"Europe/Paris", 3600},
        {u"Etc/GMT+5", -18000}, // not listed as a region, but a zone file
        {u"America/Argentina/Buenos_Aires", -10800},
        {u"America/Port-au-Prince", -18000},
        {u"EST", -18000},
        {u"Etc/UTC", 0},
    };
    for (const Case& c : cases) {
        const QString identifier = QString::fromUtf16(c.identifier);
        const std::optional<QTimeZone> found = validateTimeZoneIdentifier(identifier);
        ASSERT_TRUE(found.has_value()) << identifier.toStdString();
        // The id must come back exactly as asked for: Etc/UTC stays Etc/UTC and is not folded into
        // UTC.
        EXPECT_EQ(QString::fromLatin1(found->id()), identifier);
        EXPECT_EQ(secondsFromUTC(*found, at(u"2024-01-15T12:00:00Z")), c.offsetInJanuary2024)
            << identifier.toStdString();
    }
}

TEST(EventTimeZoneTest, RefusesMalformedOrUnknownIdentifiers) {
    // The path-like cases must fail even where they would lead to a real zone: ./UTC and
    // Europe//Paris would name existing files if joined to a zone folder.
    const char16_t* refused[] = {
        u"Europe/../Paris",
        u"./UTC",
        u"/Europe/Paris",
        u"Europe//Paris",
        u"Europe/Paris/",
        u"Europe/Paris ",
        u" UTC",
        u"Europe\\Paris",
        u"Europ\u00E9/Paris",
        u"../../../etc/passwd",
        u"..",
        u"",
        u"utc", // identifiers are exact
        u"Europe/Nowhere",
        u"America",  // a folder, not a zone
        u"zone.tab", // a file, but not a zone
        u"UTC+05",   // Qt alone would read these as POSIX rules
        u"EST5EDT4",
        u"UTC+05:00",
    };
    for (const char16_t* identifier : refused) {
        EXPECT_FALSE(validateTimeZoneIdentifier(QString::fromUtf16(identifier)).has_value())
            << QString::fromUtf16(identifier).toStdString();
    }
}

TEST(EventTimeZoneTest, NamesAndOffsetsFollowTheMoment) {
    struct Case {
        const char16_t* zone;
        const char16_t* moment;
        int offset;
        const char16_t* name;
    };
    // The two New York rows lie one second apart, on either side of the end of summer time at
    // 06:00 UTC, so the offset drops from -14400 to -18000 there. The Paris row of 1850 gives 561,
    // or 9 minutes and 21 seconds, which rounding to whole minutes would lose.
    const Case cases[] = {
        {u"Europe/Paris", u"2024-01-15T12:00:00Z", 3600, u"CET"},
        {u"Europe/Paris", u"2024-07-15T12:00:00Z", 7200, u"CEST"},
        {u"America/New_York", u"2024-11-03T05:59:59Z", -14400, u"EDT"},
        {u"America/New_York", u"2024-11-03T06:00:00Z", -18000, u"EST"},
        {u"Asia/Kathmandu", u"2024-06-01T00:00:00Z", 20700, u"+0545"},
        {u"America/St_Johns", u"2024-01-15T12:00:00Z", -12600, u"NST"},
        {u"Etc/GMT+5", u"2024-01-15T12:00:00Z", -18000, u"-05"},
        {u"UTC", u"2024-01-15T12:00:00Z", 0, u"UTC"},
        {u"Europe/Paris", u"1850-01-01T00:00:00Z", 561, u"LMT"},
    };
    for (const Case& c : cases) {
        const QTimeZone z = zone(c.zone);
        EXPECT_EQ(secondsFromUTC(z, at(c.moment)), c.offset)
            << QString::fromUtf16(c.zone).toStdString();
        EXPECT_EQ(timeZoneName(z, at(c.moment)), QString::fromUtf16(c.name));
    }
}

TEST(EventTimeZoneTest, FarMomentsSaturate) {
    const QTimeZone paris = zone(u"Europe/Paris");
    for (const double far :
         {std::numeric_limits<double>::max(), 1e15, std::numeric_limits<double>::infinity()}) {
        const int offset = secondsFromUTC(paris, Instant{far});
        // Either season's offset passes, because the test leaves open which date a saturated
        // moment lands on.
        EXPECT_TRUE(offset == 3600 || offset == 7200) << far;
        EXPECT_FALSE(timeZoneName(paris, Instant{far}).isEmpty());
    }
}

} // namespace
} // namespace orrisweave
