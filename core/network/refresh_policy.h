#pragma once

#include "core/model/channel_refresh_result.h"
#include "core/network/refresh_guidance.h"

#include <QtGlobal>

namespace orrisweave {

// Tuning constants of background refresh, all in seconds. The defaults are the values the
// application runs with.
struct ChannelRefreshPolicy {
    double interval = 900;          // base delay after a successful attempt
    double initialDelay = 15;       // least wait before a first or re-staggered attempt
    double channelStagger = 5;      // extra wait per position in the membership order
    double initialJitter = 15;      // largest random addition to a first or re-staggered attempt
    double intervalJitter = 90;     // largest random addition after an attempt
    double retryBase = 60;          // delay after the first failure; doubles with each further one
    double maximumBackoff = 21'600; // longest delay after a failure, unless Retry-After asks more

    // Whether a scheduler can run with these values: a positive interval, no negative delay or
    // jitter, and a positive retry base no larger than the maximum back-off. Not-a-number fails.
    bool isAcceptable() const;
    // The delay before the next attempt, before its random addition, after an attempt that
    // leaves `failureCount` consecutive failures (0 after a success).
    double baseDelay(qint64 failureCount) const;

    friend bool operator==(const ChannelRefreshPolicy&, const ChannelRefreshPolicy&) = default;
};

// The longest a server's "Retry-After" may hold back a Channel and the other Channels on its
// host. The header itself may ask for centuries; one response must not silence a host for longer
// than a day.
inline constexpr double maximumRetryAfterWait = 24 * 60 * 60;

// A Retry-After delay as it may lengthen a schedule: at most `maximumRetryAfterWait`, and 0 for
// a negative or not-a-number delay.
double cappedRetryAfterWait(double seconds);

// The longest a response's freshness (Cache-Control max-age, Expires) may put off the next
// refresh of its Channel: as long as a max-age can say, so that an Expires date far in the future
// keeps the planned instant within the years instants are meant to reach. Anything shorter is
// honoured in full: the server said for how long its answer holds.
inline constexpr double maximumFreshnessWait = ChannelRefreshGuidance::maximumDeltaSeconds;

// A remaining freshness as it may lengthen a schedule: at most `maximumFreshnessWait`, and 0 for
// a negative or not-a-number one.
double cappedFreshnessWait(double seconds);

} // namespace orrisweave
