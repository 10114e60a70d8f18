#pragma once

#include "core/model/instant.h"
#include "core/network/cancellation.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace orrisweave {

// The time source of background refresh, so that tests can drive time.
class ChannelRefreshClock {
public:
    virtual ~ChannelRefreshClock() = default;

    virtual Instant now() const = 0;
    // Returns once now() has reached `deadline` (at once when it already has), or once as much
    // time has passed as `deadline` lay ahead when it was called: a clock set back meanwhile
    // ends the sleep early, and the caller looks at the time again. Throws TaskCancelledError
    // when the task is cancelled before, while or after it sleeps.
    virtual QCoro::Task<void> sleepUntil(Instant deadline, TaskCancellationHandle cancellation) = 0;

protected:
    ChannelRefreshClock() = default;
    ChannelRefreshClock(const ChannelRefreshClock&) = default;
    ChannelRefreshClock& operator=(const ChannelRefreshClock&) = default;
};

// The wall clock, slept on in slices of at most a minute on the monotonic clock, reading the wall
// clock again between slices: a change of the system time or time spent with the computer asleep
// is noticed within one slice, and a sleep never lasts longer on the monotonic clock than its
// deadline lay ahead at its start. A sleep keeps running if the clock object is destroyed
// meanwhile.
class SystemChannelRefreshClock final : public ChannelRefreshClock {
public:
    static constexpr double maximumSliceSeconds = 60;

    using WallClock = std::function<Instant()>;
    // Sleeps one slice of the given seconds; throws TaskCancelledError when cancelled.
    using SliceSleep = std::function<QCoro::Task<void>(double seconds, TaskCancellationHandle)>;

    SystemChannelRefreshClock();
    // A wall clock and a slice sleep of the caller's, for tests.
    SystemChannelRefreshClock(WallClock wallClock, SliceSleep sliceSleep);

    Instant now() const override;
    QCoro::Task<void> sleepUntil(Instant deadline, TaskCancellationHandle cancellation) override;

    // The slice sleep of the real clock: a single-shot timer on the monotonic clock.
    static QCoro::Task<void> sleepOnMonotonicClock(double seconds,
                                                   TaskCancellationHandle cancellation);

private:
    WallClock wallClock_;
    SliceSleep sliceSleep_;
};

} // namespace orrisweave
