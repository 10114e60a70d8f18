#include "core/network/refresh_policy.h"

#include <algorithm>

namespace orrisweave {

bool ChannelRefreshPolicy::isAcceptable() const {
    // Written as positive comparisons so that not-a-number fails each one.
    return interval > 0 && initialDelay >= 0 && channelStagger >= 0 && initialJitter >= 0 &&
           intervalJitter >= 0 && retryBase > 0 && retryBase <= maximumBackoff;
}

double ChannelRefreshPolicy::longestWait() const {
    return std::max({interval + std::min(0.1 * interval, intervalJitter), maximumBackoff,
                     maximumRetryAfterWait, maximumFreshnessWait});
}

namespace {

double atMost(double seconds, double limit) {
    if (!(seconds > 0)) {
        return 0;
    }
    return std::min(seconds, limit);
}

} // namespace

double cappedRetryAfterWait(double seconds) {
    return atMost(seconds, maximumRetryAfterWait);
}

double cappedFreshnessWait(double seconds) {
    return atMost(seconds, maximumFreshnessWait);
}

} // namespace orrisweave
