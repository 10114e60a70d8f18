/*
 * Reads the wall clock and the time since boot, and sleeps until a deadline on the latter. Both
 * clocks and the slice sleep are held as replaceable functions, and the shorter constructors fill
 * in the system's own. A wait loops over short slices and measures what is left against the
 * elapsed clock each time, so the slice timer need not agree with that clock.
 */
#include "core/network/refresh_clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orrisweave {

namespace {

// Takes its collaborators by value so that the sleep does not depend on the clock object.
QCoro::Task<void> sleepInSlices(SystemChannelRefreshClock::ElapsedClock elapsedClock,
                                SystemChannelRefreshClock::SliceSleep sliceSleep, double deadline,
                                TaskCancellationHandle cancellation) {
    // With 150 s left the slices are 60, 60 and 30 s. A slice that ends early only causes another
    // pass.
    while (deadline > elapsedClock()) {
        const double slice =
            std::min(deadline - elapsedClock(), SystemChannelRefreshClock::maximumSliceSeconds);
        // The clock is read again after the loop test and may have passed the deadline by then,
        // which would make the slice negative.
        co_await sliceSleep(std::max(slice, 0.0), cancellation);
    }
    // A deadline already reached sleeps no slice, so this check is what notices a cancellation in
    // that case.
    throwIfCancelled(cancellation);
}

} // namespace

SystemChannelRefreshClock::SystemChannelRefreshClock() : SystemChannelRefreshClock(&Instant::now) {}

SystemChannelRefreshClock::SystemChannelRefreshClock(WallClock wallClock)
    : SystemChannelRefreshClock(std::move(wallClock), &SystemChannelRefreshClock::secondsSinceBoot,
                                &SystemChannelRefreshClock::sleepOnMonotonicClock) {}

SystemChannelRefreshClock::SystemChannelRefreshClock(WallClock wallClock, ElapsedClock elapsedClock,
                                                     SliceSleep sliceSleep)
    : wallClock_(std::move(wallClock)), elapsedClock_(std::move(elapsedClock)),
      sliceSleep_(std::move(sliceSleep)) {}

Instant SystemChannelRefreshClock::now() const {
    return wallClock_();
}

double SystemChannelRefreshClock::elapsed() const {
    return elapsedClock_();
}

QCoro::Task<void>
SystemChannelRefreshClock::sleepUntilElapsed(double deadline, TaskCancellationHandle cancellation) {
    return sleepInSlices(elapsedClock_, sliceSleep_, deadline, std::move(cancellation));
}

double SystemChannelRefreshClock::secondsSinceBoot() {
    timespec reading{};
    clock_gettime(CLOCK_BOOTTIME, &reading);
    return static_cast<double>(reading.tv_sec) + static_cast<double>(reading.tv_nsec) / 1.0e9;
}

QCoro::Task<void>
SystemChannelRefreshClock::sleepOnMonotonicClock(double seconds,
                                                 TaskCancellationHandle cancellation) {
    // Whole milliseconds, rounded up so that a slice never ends before its time; far beyond any
    // slice, the value is bounded before the conversion to an integer.
    const double milliseconds = seconds > 0 ? std::min(std::ceil(seconds * 1000.0), 1.0e15) : 0.0;
    // 0.0004 s becomes 1 ms; zero, negative and not-a-number become 0 ms.
    return cancellableSleepFor(std::chrono::milliseconds(static_cast<qint64>(milliseconds)),
                               std::move(cancellation));
}

} // namespace orrisweave
