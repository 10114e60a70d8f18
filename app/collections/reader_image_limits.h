#pragma once

#include <cstdint>

namespace orrisweave {

// What the image loader allows itself and publishers. The shared loader uses `standard()`;
// tests build smaller ones.
struct ReaderImageLimits {
    // Requests fetched and decoded at the same time.
    int maximumConcurrentLoads = 4;
    // The largest response body, in bytes, counted after decompression.
    std::int64_t maximumResponseBytes = 8'388'608;
    // For the whole transfer and for any wait on the connection, in seconds.
    double timeout = 30.0;
    // Redirects followed per fetch.
    int maximumRedirects = 3;
    // The largest width × height of a source image that is decoded at all.
    std::int64_t maximumPixels = 16'000'000;
    // The bytes of decoded bitmaps the memory cache holds at most.
    std::int64_t cacheCost = 67'108'864;

    static constexpr ReaderImageLimits standard() { return {}; }

    friend bool operator==(const ReaderImageLimits&, const ReaderImageLimits&) = default;
};

} // namespace orrisweave
