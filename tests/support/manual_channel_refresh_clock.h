#pragma once

#include "core/network/refresh_clock.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace orrisweave::test_support {

// A refresh clock whose time moves only when the test moves it. A sleep ends when the test sets
// or advances the time to or past its deadline, resuming the sleeping task on the test's stack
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

    // Sets the time (forwards or backwards) and ends the sleeps whose deadline it reaches, the
    // earliest deadline first.
    void setNow(Instant instant);
    void advance(double seconds);

    // Deadlines of the sleeps still running, in the order they began.
    std::vector<Instant> pendingDeadlines() const;
    std::size_t pendingSleepCount() const;
    // Every sleepUntil call so far, also those that returned at once.
    std::size_t sleepCallCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orrisweave::test_support
