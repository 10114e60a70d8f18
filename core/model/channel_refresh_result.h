#pragma once

#include <QHashFunctions>
#include <cstddef>

namespace orrisweave {

// What one refresh attempt of a Channel reports. Kept with the model because the reading model's
// navigation coordinator reacts to it as well as the network and library layers.
enum class ChannelRefreshResult {
    updated,     // succeeded, content changed
    notModified, // succeeded, content unchanged
    superseded,  // reached no outcome of its own; neither success nor failure
};

inline size_t qHash(ChannelRefreshResult result, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(result), seed);
}

} // namespace orrisweave
