#pragma once

#include "core/network/refresh_clock.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace orrisweave::test_support {

// A refresh clock whose time moves only when the test moves it. It keeps a wall clock and the
// elapsed time: setNow() sets the wall clock alone, as a change of the system time does, and
// advance() lets time pass on both. A sleep ends when the elapsed time reaches its deadline,
// resuming the sleeping task on the test's stack inside advance(); it fails with
// TaskCancelledError when its task is cancelled (seen on the next turn of the event loop) or when
// the clock is destroyed first.
class ManualChannelRefreshClock final : public ChannelRefreshClock {
public:
    // 2023-11-14T22:13:20Z unless told otherwise.
    explicit ManualChannelRefreshClock(
        Instant start = Instant::fromSecondsSince1970(1'700'000'000.0));
    ~ManualChannelRefreshClock() override;

    ManualChannelRefreshClock(const ManualChannelRefreshClock&) = delete;
    ManualChannelRefreshClock& operator=(const ManualChannelRefreshClock&) = delete;

    Instant now() const override;
    // Starts at 0.
    double elapsed() const override;
    QCoro::Task<void> sleepUntilElapsed(double deadline,
                                        TaskCancellationHandle cancellation) override;

    // Sets the wall clock (forwards or backwards); no time passes.
    void setNow(Instant instant);
    // Lets `seconds` pass on both clocks, ending the sleeps whose deadline it reaches, the
    // earliest deadline first (a negative value moves the wall clock back only).
    void advance(double seconds);

    // Elapsed-time deadlines of the sleeps still running, in the order they began.
    std::vector<double> pendingDeadlines() const;
    std::size_t pendingSleepCount() const;
    // Every sleepUntilElapsed call so far, also those that returned at once.
    std::size_t sleepCallCount() const;

    struct State;

private:
    void wakeDueSleepers();

    std::shared_ptr<State> state_;
};

} // namespace orrisweave::test_support
