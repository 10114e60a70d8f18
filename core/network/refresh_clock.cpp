#include "core/network/refresh_clock.h"

#include <algorithm>
#include <cmath>

namespace orrisweave {

namespace {

// Takes its collaborators by value so that the sleep does not depend on the clock object. The
// slices slept are counted too: once as much time has passed as the deadline lay ahead at the
// start, the wall clock was set back meanwhile, and the sleep ends rather than wait for an
// instant that may now lie years ahead.
QCoro::Task<void> sleepInSlices(SystemChannelRefreshClock::WallClock wallClock,
                                SystemChannelRefreshClock::SliceSleep sliceSleep, Instant deadline,
                                TaskCancellationHandle cancellation) {
    const double span = deadline.secondsSince(wallClock());
    double slept = 0;
    while (deadline > wallClock() && span > slept) {
        const double remaining = std::min(deadline.secondsSince(wallClock()), span - slept);
        const double slice =
            std::clamp(remaining, 0.0, SystemChannelRefreshClock::maximumSliceSeconds);
        co_await sliceSleep(std::isnan(slice) ? 0.0 : slice, cancellation);
        slept += slice;
    }
    throwIfCancelled(cancellation);
}

} // namespace

SystemChannelRefreshClock::SystemChannelRefreshClock()
    : SystemChannelRefreshClock(&Instant::now, &SystemChannelRefreshClock::sleepOnMonotonicClock) {}

SystemChannelRefreshClock::SystemChannelRefreshClock(WallClock wallClock, SliceSleep sliceSleep)
    : wallClock_(std::move(wallClock)), sliceSleep_(std::move(sliceSleep)) {}

Instant SystemChannelRefreshClock::now() const {
    return wallClock_();
}

QCoro::Task<void> SystemChannelRefreshClock::sleepUntil(Instant deadline,
                                                        TaskCancellationHandle cancellation) {
    return sleepInSlices(wallClock_, sliceSleep_, deadline, std::move(cancellation));
}

QCoro::Task<void>
SystemChannelRefreshClock::sleepOnMonotonicClock(double seconds,
                                                 TaskCancellationHandle cancellation) {
    // Whole milliseconds, rounded up so that a slice never ends before its time; far beyond any
    // slice, the value is bounded before the conversion to an integer.
    const double milliseconds = seconds > 0 ? std::min(std::ceil(seconds * 1000.0), 1.0e15) : 0.0;
    return cancellableSleepFor(std::chrono::milliseconds(static_cast<qint64>(milliseconds)),
                               std::move(cancellation));
}

} // namespace orrisweave
