#include "core/network/refresh_policy.h"

#include <algorithm>
#include <cmath>

namespace orrisweave {

bool ChannelRefreshPolicy::isAcceptable() const {
    // Written as positive comparisons so that not-a-number fails each one.
    return interval > 0 && initialDelay >= 0 && channelStagger >= 0 && initialJitter >= 0 &&
           intervalJitter >= 0 && retryBase > 0 && retryBase <= maximumBackoff;
}

double ChannelRefreshPolicy::baseDelay(qint64 failureCount) const {
    if (failureCount <= 0) {
        return interval;
    }
    // Past about a thousand doublings the power is infinite, and the cap holds it.
    const int doublings = static_cast<int>(std::min<qint64>(failureCount - 1, 1024));
    return std::min(std::ldexp(retryBase, doublings), maximumBackoff);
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
