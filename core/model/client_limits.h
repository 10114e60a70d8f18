#pragma once

#include <cstdint>

namespace orrisweave {

// The reader's safety limits. Every client of publisher data takes a copy and may change it; the
// standard set is what the application passes everywhere.
struct ChannelClientLimits {
    std::int64_t maximumResponseBytes = 16'777'216;
    std::int64_t maximumJSONNestingDepth = 64;
    std::int64_t maximumRedirects = 3;
    double requestTimeout = 30.0; // seconds
    std::int64_t maximumViews = 100;
    std::int64_t maximumObjectTypes = 1'000;
    std::int64_t maximumFieldsPerObjectType = 256;
    std::int64_t maximumRecords = 50'000;
    std::int64_t maximumCollections = 10'000;
    std::int64_t maximumPlacements = 100'000;
    std::int64_t maximumCollectionDepth = 256;

    // Built once per process on first use; every caller gets its own copy.
    static ChannelClientLimits standard();

    friend bool operator==(const ChannelClientLimits&, const ChannelClientLimits&) = default;
};

// The limits together with the two concurrency caps of the HTTP layer.
struct ChannelClientConfiguration {
    ChannelClientLimits limits;
    std::int64_t maximumConcurrentRequests = 2;
    std::int64_t maximumConcurrentRequestsPerHost = 2;

    // The standard limits with 2 concurrent requests, 2 per host; built once, returned by copy.
    static ChannelClientConfiguration standard();

    friend bool operator==(const ChannelClientConfiguration&,
                           const ChannelClientConfiguration&) = default;
};

} // namespace orrisweave
