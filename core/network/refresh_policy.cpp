#include "core/network/refresh_policy.h"

#include <algorithm>

namespace orrisweave {

bool ChannelRefreshPolicy::isAcceptable() const {
    // Written as positive comparisons so that not-a-number fails each one.
    return interval > 0 && initialDelay >= 0 && channelStagger >= 0 && initialJitter >= 0 &&
           intervalJitter >= 0 && retryBase > 0 && retryBase <= maximumBackoff;
}

double cappedRetryAfterWait(double seconds) {
    if (!(seconds > 0)) {
        return 0;
    }
    return std::min(seconds, maximumRetryAfterWait);
}

} // namespace orrisweave
