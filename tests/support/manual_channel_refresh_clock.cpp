/*
 * Implements a clock on which sleeps end only when a test moves time or ends them. A sleeping
 * coroutine registers its deadline and wakeup in the shared State and waits; advance() moves the
 * time, takes out the sleepers that are due and wakes them. The clock and the running sleeps share
 * ownership of State, so a sleep can still read it after the clock is gone. Nothing is locked, so
 * all of it belongs on one thread.
 */
#include "tests/support/manual_channel_refresh_clock.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace orrisweave::test_support {

struct ManualChannelRefreshClock::State {
    struct Sleeper {
        std::uint64_t id = 0;
        double deadline = 0;
        TaskWakeup wakeup;
    };

    Instant now;
    double steady = 0;
    std::vector<Sleeper> sleepers;
    std::uint64_t nextID = 0;
    std::size_t sleepCalls = 0;
    bool closed = false;

    // Takes out the sleepers that `keep` refuses, earliest deadline first.
    template <typename Predicate> std::vector<Sleeper> takeSleepers(Predicate keep) {
        std::vector<Sleeper> taken;
        // Partition and sort are both stable, so equal deadlines wake in the order their sleeps
        // began.
        auto kept = std::stable_partition(sleepers.begin(), sleepers.end(), keep);
        std::move(kept, sleepers.end(), std::back_inserter(taken));
        sleepers.erase(kept, sleepers.end());
        std::stable_sort(taken.begin(), taken.end(), [](const Sleeper& a, const Sleeper& b) {
            return a.deadline < b.deadline;
        });
        return taken;
    }
};

namespace {

using State = ManualChannelRefreshClock::State;

// Removes a sleeper that ends by cancellation; one that was woken is already gone.
class SleeperRegistration {
public:
    SleeperRegistration(std::shared_ptr<State> state, double deadline, TaskWakeup wakeup)
        : state_(std::move(state)), id_(state_->nextID++) {
        state_->sleepers.push_back({id_, deadline, std::move(wakeup)});
    }
    SleeperRegistration(const SleeperRegistration&) = delete;
    SleeperRegistration& operator=(const SleeperRegistration&) = delete;
    ~SleeperRegistration() {
        std::erase_if(state_->sleepers, [this](const State::Sleeper& s) { return s.id == id_; });
    }

private:
    // Must stay declared before id_, whose initializer reads the counter through this member once
    // the parameter has been moved from.
    std::shared_ptr<State> state_;
    std::uint64_t id_;
};

// A free function that takes the state by value, so the coroutine holds the state itself and not a
// pointer to the clock.
QCoro::Task<void> sleepOnManualClock(std::shared_ptr<State> state, double deadline,
                                     TaskCancellationHandle cancellation) {
    ++state->sleepCalls;
    throwIfCancelled(cancellation);
    if (state->closed) {
        throw TaskCancelledError();
    }
    // A deadline equal to the elapsed time returns at once, matching wakeDueSleepers(), where
    // advancing to exactly 5 ends a sleep until 5.
    if (deadline > state->steady) {
        TaskWakeup wakeup;
        const SleeperRegistration registration(state, deadline, wakeup);
        co_await wakeup.wait(cancellation);
    }
    throwIfCancelled(cancellation);
}

} // namespace

ManualChannelRefreshClock::ManualChannelRefreshClock(Instant start)
    : state_(std::make_shared<State>()) {
    state_->now = start;
}

ManualChannelRefreshClock::~ManualChannelRefreshClock() {
    // Set before the interrupts, so a task that resumes and sleeps again gets TaskCancelledError
    // at once.
    state_->closed = true;
    for (State::Sleeper& sleeper :
         state_->takeSleepers([](const State::Sleeper&) { return false; })) {
        sleeper.wakeup.interrupt();
    }
}

Instant ManualChannelRefreshClock::now() const {
    return state_->now;
}

double ManualChannelRefreshClock::elapsed() const {
    return state_->steady;
}

QCoro::Task<void>
ManualChannelRefreshClock::sleepUntilElapsed(double deadline, TaskCancellationHandle cancellation) {
    return sleepOnManualClock(state_, deadline, std::move(cancellation));
}

void ManualChannelRefreshClock::setNow(Instant instant) {
    state_->now = instant;
}

void ManualChannelRefreshClock::advance(double seconds) {
    // Both times move before any task wakes: with sleeps until 2 and 5, advance(5) from 0 wakes
    // both, and both read elapsed() as 5.
    state_->now = state_->now.addingSeconds(seconds);
    state_->steady += std::max(seconds, 0.0);
    wakeDueSleepers();
}

void ManualChannelRefreshClock::wakeDueSleepers() {
    const double steady = state_->steady;
    // Due sleepers leave the list first, since a woken task may start a new sleep and change that
    // list during the loop.
    std::vector<State::Sleeper> due = state_->takeSleepers(
        [steady](const State::Sleeper& sleeper) { return sleeper.deadline > steady; });
    for (State::Sleeper& sleeper : due) {
        sleeper.wakeup.wake();
    }
}

std::vector<double> ManualChannelRefreshClock::pendingDeadlines() const {
    std::vector<double> deadlines;
    for (const State::Sleeper& sleeper : state_->sleepers) {
        deadlines.push_back(sleeper.deadline);
    }
    return deadlines;
}

std::size_t ManualChannelRefreshClock::pendingSleepCount() const {
    return state_->sleepers.size();
}

std::size_t ManualChannelRefreshClock::sleepCallCount() const {
    return state_->sleepCalls;
}

} // namespace orrisweave::test_support
