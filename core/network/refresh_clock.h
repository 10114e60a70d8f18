#pragma once

#include "core/model/instant.h"
#include "core/network/cancellation.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace orrisweave {

// The time source of background refresh, so that tests can drive time. It has two readings: the
// wall clock, as the user sets it, which dates what is stored and what servers send; and the
// elapsed time, which only moves forward, also while the computer sleeps, and on which every
// wait is slept, so that a wall clock moved either way lengthens or shortens no wait.
class ChannelRefreshClock {
public:
    virtual ~ChannelRefreshClock() = default;

    // The wall clock.
    virtual Instant now() const = 0;
    // Seconds on the monotonic clock, from an origin of its own.
    virtual double elapsed() const = 0;
    // Returns once elapsed() has reached `deadline` (at once when it already has). Throws
    // TaskCancelledError when the task is cancelled before, while or after it sleeps.
    virtual QCoro::Task<void> sleepUntilElapsed(double deadline,
                                                TaskCancellationHandle cancellation) = 0;

protected:
    ChannelRefreshClock() = default;
    ChannelRefreshClock(const ChannelRefreshClock&) = default;
    ChannelRefreshClock& operator=(const ChannelRefreshClock&) = default;
};

// The system's clocks: the wall clock, and for elapsed time the boot-time clock, which keeps
// counting while the computer is suspended. Its timers run on a monotonic clock that stops during
// suspend, so a wait is slept in slices of at most a minute, reading the elapsed time again
// between them: time spent asleep is noticed within one slice. A sleep keeps running if the clock
// object is destroyed meanwhile.
class SystemChannelRefreshClock final : public ChannelRefreshClock {
public:
    static constexpr double maximumSliceSeconds = 60;

    using WallClock = std::function<Instant()>;
    using ElapsedClock = std::function<double()>;
    // Sleeps one slice of the given seconds; throws TaskCancelledError when cancelled.
    using SliceSleep = std::function<QCoro::Task<void>(double seconds, TaskCancellationHandle)>;

    SystemChannelRefreshClock();
    // A wall clock of the caller's (a clock set ahead or back, for tests) over the system's
    // elapsed time and sleep.
    explicit SystemChannelRefreshClock(WallClock wallClock);
    // All three of the caller's, for tests.
    SystemChannelRefreshClock(WallClock wallClock, ElapsedClock elapsedClock,
                              SliceSleep sliceSleep);

    Instant now() const override;
    double elapsed() const override;
    QCoro::Task<void> sleepUntilElapsed(double deadline,
                                        TaskCancellationHandle cancellation) override;

    // Seconds since boot, suspended time included.
    static double secondsSinceBoot();
    // The slice sleep of the real clock: a single-shot timer on the monotonic clock.
    static QCoro::Task<void> sleepOnMonotonicClock(double seconds,
                                                   TaskCancellationHandle cancellation);

private:
    WallClock wallClock_;
    ElapsedClock elapsedClock_;
    SliceSleep sliceSleep_;
};

} // namespace orrisweave
