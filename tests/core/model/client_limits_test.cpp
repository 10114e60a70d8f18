/*
 * Fixes the standard reader limits and request settings as plain numbers and checks that they
 * behave as values: a changed copy leaves the standard untouched and compares unequal to it. The
 * configuration contains the limits, so a difference in a single limit must also show when two
 * configurations are compared.
 */
#include "core/model/client_limits.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

TEST(ChannelClientLimitsTest, StandardHoldsTheReaderLimits) {
    const ChannelClientLimits limits = ChannelClientLimits::standard();
    // 16 MiB, that is 16 * 1024 * 1024 bytes.
    EXPECT_EQ(limits.maximumResponseBytes, 16'777'216);
    EXPECT_EQ(limits.maximumJSONNestingDepth, 64);
    EXPECT_EQ(limits.maximumRedirects, 3);
    EXPECT_EQ(limits.requestTimeout, 30.0);
    EXPECT_EQ(limits.maximumViews, 100);
    EXPECT_EQ(limits.maximumObjectTypes, 1'000);
    EXPECT_EQ(limits.maximumFieldsPerObjectType, 256);
    EXPECT_EQ(limits.maximumRecords, 50'000);
    EXPECT_EQ(limits.maximumCollections, 10'000);
    EXPECT_EQ(limits.maximumPlacements, 100'000);
    EXPECT_EQ(limits.maximumCollectionDepth, 256);
}

TEST(ChannelClientLimitsTest, ChangingACopyLeavesTheStandardAlone) {
    ChannelClientLimits copy = ChannelClientLimits::standard();
    copy.maximumRecords = 1;
    copy.requestTimeout = 0.5;
    EXPECT_EQ(ChannelClientLimits::standard().maximumRecords, 50'000);
    EXPECT_EQ(ChannelClientLimits::standard().requestTimeout, 30.0);
    EXPECT_NE(copy, ChannelClientLimits::standard());

    // The same holds one level down: changing the limits inside a copied configuration must not
    // reach the standard limits.
    ChannelClientConfiguration configuration = ChannelClientConfiguration::standard();
    configuration.limits.maximumViews = 3;
    configuration.maximumConcurrentRequests = 9;
    EXPECT_EQ(ChannelClientConfiguration::standard().limits, ChannelClientLimits::standard());
    EXPECT_EQ(ChannelClientConfiguration::standard().maximumConcurrentRequests, 2);
    EXPECT_NE(configuration, ChannelClientConfiguration::standard());
}

TEST(ChannelClientLimitsTest, EqualityComparesEveryField) {
    using Field = std::int64_t ChannelClientLimits::*;
    // Pointers to members let one loop change each integer limit in turn. The list is kept by
    // hand, so a limit added to the type is tested here only once it is added to this list as
    // well.
    const Field fields[] = {
        &ChannelClientLimits::maximumResponseBytes,
        &ChannelClientLimits::maximumJSONNestingDepth,
        &ChannelClientLimits::maximumRedirects,
        &ChannelClientLimits::maximumViews,
        &ChannelClientLimits::maximumObjectTypes,
        &ChannelClientLimits::maximumFieldsPerObjectType,
        &ChannelClientLimits::maximumRecords,
        &ChannelClientLimits::maximumCollections,
        &ChannelClientLimits::maximumPlacements,
        &ChannelClientLimits::maximumCollectionDepth,
    };
    EXPECT_EQ(ChannelClientLimits::standard(), ChannelClientLimits::standard());
    for (const Field field : fields) {
        // Starting afresh each time leaves exactly one field different, so an equality that
        // overlooks that field is caught.
        ChannelClientLimits changed = ChannelClientLimits::standard();
        changed.*field += 1;
        EXPECT_NE(changed, ChannelClientLimits::standard());
    }
    ChannelClientLimits slower = ChannelClientLimits::standard();
    // The timeout is no std::int64_t and cannot join the list above. 30.25 has an exact binary
    // form, so rounding plays no part.
    slower.requestTimeout = 30.25;
    EXPECT_NE(slower, ChannelClientLimits::standard());
}

TEST(ChannelClientConfigurationTest, StandardAndEquality) {
    const ChannelClientConfiguration standard = ChannelClientConfiguration::standard();
    // The inner parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(standard, (ChannelClientConfiguration{ChannelClientLimits::standard(), 2, 2}));

    ChannelClientConfiguration perHost = standard;
    perHost.maximumConcurrentRequestsPerHost = 1;
    EXPECT_NE(perHost, standard);

    ChannelClientConfiguration deeper = standard;
    // 257 is one above the standard 256, enough to make the enclosing configurations differ.
    deeper.limits.maximumCollectionDepth = 257;
    EXPECT_NE(deeper, standard);
}

} // namespace
} // namespace orrisweave
