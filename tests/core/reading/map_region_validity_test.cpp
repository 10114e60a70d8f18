/*
 * Checks which map regions count as valid and when region, configuration and download records
 * compare equal. Validity is asked in two ways for each row, on a region and on its four bare
 * numbers, and both must agree. The equality checks build records that differ in a chosen member
 * or in the order of their values.
 */
#include "core/model/download_fields.h"
#include "core/model/event_fields.h"
#include "core/model/map_configuration.h"

#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

struct RegionCase {
    ChannelMapRegion region;
    bool valid;
};

TEST(ChannelMapRegionTest, IsValidOnlyInsideTheBounds) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Each number is judged by itself: the centre may lie on 90 or 180 degrees either way, while a
    // delta must be above 0 and at most 180 or 360. So {90, 180, 180, 360} passes although its
    // span reaches past the pole. NaN and infinity fail in every position.
    const RegionCase cases[] = {
        {{0, 0, 1, 1}, true},
        {{90, 180, 180, 360}, true},
        {{-90, -180, 0.0001, 0.0001}, true},
        {ChannelMapRegion::world(), true},
        {{90.0001, 0, 1, 1}, false},
        {{-90.0001, 0, 1, 1}, false},
        {{0, 180.0001, 1, 1}, false},
        {{0, -180.0001, 1, 1}, false},
        {{0, 0, 0, 1}, false},
        {{0, 0, -1, 1}, false},
        {{0, 0, 180.0001, 1}, false},
        {{0, 0, 1, 0}, false},
        {{0, 0, 1, 360.0001}, false},
        {{nan, 0, 1, 1}, false},
        {{0, nan, 1, 1}, false},
        {{0, 0, nan, 1}, false},
        {{0, 0, 1, nan}, false},
        {{inf, 0, 1, 1}, false},
        {{0, -inf, 1, 1}, false},
        {{0, 0, inf, 1}, false},
        {{0, 0, 1, inf}, false},
    };
    for (const RegionCase& c : cases) {
        const ChannelMapRegion& r = c.region;
        SCOPED_TRACE(testing::Message() << r.latitude << ", " << r.longitude << ", "
                                        << r.latitudeDelta << ", " << r.longitudeDelta);
        EXPECT_EQ(r.isValid(), c.valid);
        EXPECT_EQ(
            ChannelMapRegion::isValid(r.latitude, r.longitude, r.latitudeDelta, r.longitudeDelta),
            c.valid);
    }
}

TEST(ChannelBindingRecordTest, EqualityFollowsEveryMember) {
    const ChannelMapRegion region{1, 2, 3, 4};
    EXPECT_EQ(region, (ChannelMapRegion{1, 2, 3, 4}));
    EXPECT_NE(region, (ChannelMapRegion{1, 2, 3, 5}));
    EXPECT_EQ(ChannelMapConfiguration{}, ChannelMapConfiguration{std::nullopt});
    EXPECT_NE(ChannelMapConfiguration{}, ChannelMapConfiguration{region});
    EXPECT_EQ(ChannelMapConfiguration{region}, ChannelMapConfiguration{region});
    EXPECT_EQ(ChannelEventFields{}, ChannelEventFields{});

    const ChannelDownloadFields fields{u"name"_s, u"url"_s, u"date"_s, u"type"_s};
    EXPECT_EQ(fields, (ChannelDownloadFields{u"name"_s, u"url"_s, u"date"_s, u"type"_s}));
    EXPECT_NE(fields, (ChannelDownloadFields{u"url"_s, u"name"_s, u"date"_s, u"type"_s}));
    EXPECT_NE(fields, (ChannelDownloadFields{u"name"_s, u"url"_s, u"type"_s, u"date"_s}));
    // The two spellings of the accented e, one code point or a plain e with a combining accent,
    // count as equal here. Plain QString comparison works on code units and would tell them apart.
    EXPECT_EQ((ChannelDownloadFields{u"caf\u00e9"_s, u"url"_s, u"date"_s, u"type"_s}),
              (ChannelDownloadFields{u"cafe\u0301"_s, u"url"_s, u"date"_s, u"type"_s}));
}

} // namespace
} // namespace orrisweave
