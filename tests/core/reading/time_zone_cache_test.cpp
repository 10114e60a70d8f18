#include "core/model/check_work_counters.h"
#include "core/reading/event_time_zone.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(ChannelTimeZoneCacheTest, LooksEachAcceptedIdentifierUpOnce) {
    ChannelTimeZoneCache zones;
    manifestCheckCounters() = {};
    for (int i = 0; i < 100; ++i) {
        // Listed by the system, and a zone file that Qt does not list.
        for (const QString& identifier : {u"Europe/Paris"_s, u"Etc/GMT+5"_s}) {
            const std::optional<QTimeZone> zone = zones.zone(identifier);
            ASSERT_TRUE(zone.has_value());
            EXPECT_EQ(zone, validateTimeZoneIdentifier(identifier));
        }
    }
    // The 200 look-ups of the loop were answered by two; the comparisons above made 200 more.
    EXPECT_EQ(manifestCheckCounters().zoneLookups, 2u + 200u);
}

TEST(ChannelTimeZoneCacheTest, RefusesWhatTheIdentifierRuleRefuses) {
    ChannelTimeZoneCache zones;
    for (const QString& identifier : {u"Europe/../Paris"_s, u"America"_s, u"UTC+05"_s, u""_s}) {
        EXPECT_FALSE(zones.zone(identifier).has_value()) << identifier.toStdString();
        EXPECT_FALSE(zones.zone(identifier).has_value()) << identifier.toStdString();
    }
}

} // namespace
} // namespace orrisweave
