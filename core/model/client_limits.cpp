#include "core/model/client_limits.h"

namespace orrisweave {

// Function-local statics are initialised exactly once, even when several threads ask first at
// the same time; callers receive copies, so the shared values never change.

ChannelClientLimits ChannelClientLimits::standard() {
    static const ChannelClientLimits value{};
    return value;
}

ChannelClientConfiguration ChannelClientConfiguration::standard() {
    static const ChannelClientConfiguration value{ChannelClientLimits::standard(), 2, 2};
    return value;
}

} // namespace orrisweave
