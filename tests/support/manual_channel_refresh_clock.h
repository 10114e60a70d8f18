#pragma once

#include "core/network/refresh_clock.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace orrisweave::test_support {

// A refresh clock whose time moves only when the test moves it. It keeps a wall clock and a
// monotonic one: setNow() sets the wall clock alone, as a change of the system time does, and
// advance() lets time pass on both. A sleep ends when the wall clock reaches its deadline, or
// when as much monotonic time has passed as the deadline lay ahead at its start (so a clock set
// back ends it as it does the system clock's), resuming the sleeping task on the test's stack
// inside setNow() or advance(); it fails with TaskCancelledError when its task is cancelled
// (seen on the next turn of the event loop) or when the clock is destroyed first.
class ManualChannelRefreshClock final : public ChannelRefreshClock {
public:
    // 2023-11-14T22:13:20Z unless told otherwise.
    explicit ManualChannelRefreshClock(
        Instant start = Instant::fromSecondsSince1970(1'700'000'000.0));
    ~ManualChannelRefreshClock() override;

    ManualChannelRefreshClock(const ManualChannelRefreshClock&) = delete;
    ManualChannelRefreshClock& operator=(const ManualChannelRefreshClock&) = delete;

    Instant now() const override;
    QCoro::Task<void> sleepUntil(Instant deadline, TaskCancellationHandle cancellation) override;

    // Sets the wall clock (forwards or backwards) and ends the sleeps whose deadline it reaches,
    // the earliest deadline first.
    void setNow(Instant instant);
    // Lets `seconds` pass on both clocks (a negative value moves the wall clock back only).
    void advance(double seconds);

    // Deadlines of the sleeps still running, in the order they began.
    std::vector<Instant> pendingDeadlines() const;
    std::size_t pendingSleepCount() const;
    // Every sleepUntil call so far, also those that returned at once.
    std::size_t sleepCallCount() const;

    struct State;

private:
    void wakeDueSleepers();

    std::shared_ptr<State> state_;
};

} // namespace orrisweave::test_support
