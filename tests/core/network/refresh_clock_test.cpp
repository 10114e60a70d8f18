#include "core/network/refresh_clock.h"
#include "tests/support/manual_channel_refresh_clock.h"
#include "tests/support/run_task.h"

#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace orrisweave {
namespace {

using namespace std::chrono_literals;
using test_support::ManualChannelRefreshClock;
using test_support::runTask;

const Instant start = Instant::fromSecondsSince1970(1'700'000'000);

// A wall clock that moves only when a slice is slept, by the slice's length unless a case says
// otherwise, and a record of the slices asked for.
struct FakeTime {
    Instant wall = start;
    std::vector<double> slices;
    std::vector<double> wallMoves; // how far the wall clock moves during slice i
    std::size_t cancelDuringSlice = std::numeric_limits<std::size_t>::max();
};

QCoro::Task<void> fakeSlice(std::shared_ptr<FakeTime> time, double seconds,
                            TaskCancellationHandle cancellation) {
    const std::size_t index = time->slices.size();
    time->slices.push_back(seconds);
    if (index == time->cancelDuringSlice && cancellation) {
        cancellation->cancel();
    }
    throwIfCancelled(cancellation);
    time->wall =
        time->wall.addingSeconds(index < time->wallMoves.size() ? time->wallMoves[index] : seconds);
    co_return;
}

SystemChannelRefreshClock clockOn(const std::shared_ptr<FakeTime>& time) {
    return SystemChannelRefreshClock([time] { return time->wall; },
                                     [time](double seconds, TaskCancellationHandle cancellation) {
                                         return fakeSlice(time, seconds, std::move(cancellation));
                                     });
}

TEST(SystemChannelRefreshClockTest, SleepsInSlicesOfAtMostAMinute) {
    struct Case {
        const char* name;
        double deadlineOffset;
        std::vector<double> wallMoves;
        std::vector<double> expectedSlices;
        bool reachesDeadline = true;
    };
    const Case cases[] = {
        {"150 seconds", 150, {}, {60, 60, 30}},
        {"10 seconds", 10, {}, {10}},
        {"exactly a minute", 60, {}, {60}},
        {"a quarter second", 0.25, {}, {0.25}},
        {"now", 0, {}, {}},
        {"in the past", -5, {}, {}},
        {"not a number", std::nan(""), {}, {}},
        // The computer slept through most of the wait: noticed after one slice.
        {"asleep during the first slice", 150, {1000}, {60}},
        // The system time was set back during the first slice: the sleep ends once the 100
        // seconds it was asked for have passed, and the caller looks at the clock again.
        {"wall clock set back", 100, {-40}, {60, 40}, false},
        {"wall clock set back by years", 100, {-315'576'000}, {60, 40}, false},
        {"wall clock set back, then forward past the deadline", 150, {-40, 200}, {60, 60}},
    };
    for (const Case& c : cases) {
        auto time = std::make_shared<FakeTime>();
        time->wallMoves = c.wallMoves;
        SystemChannelRefreshClock clock = clockOn(time);
        const Instant deadline = start.addingSeconds(c.deadlineOffset);
        EXPECT_NO_THROW(runTask(clock.sleepUntil(deadline, TaskCancellation::create()), 5s))
            << c.name;
        EXPECT_EQ(time->slices, c.expectedSlices) << c.name;
        if (!std::isnan(c.deadlineOffset)) {
            EXPECT_EQ(time->wall >= deadline, c.reachesDeadline) << c.name;
        }
    }
}

TEST(SystemChannelRefreshClockTest, SaturatesForDeadlinesFarAway) {
    const double farAway[] = {1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::max()};
    for (const double seconds : farAway) {
        auto time = std::make_shared<FakeTime>();
        time->cancelDuringSlice = 3;
        SystemChannelRefreshClock clock = clockOn(time);
        EXPECT_THROW(runTask(clock.sleepUntil(Instant::fromSecondsSince1970(seconds),
                                              TaskCancellation::create()),
                             5s),
                     TaskCancelledError);
        EXPECT_EQ(time->slices, (std::vector<double>{60, 60, 60, 60})) << seconds;
    }
}

TEST(SystemChannelRefreshClockTest, FailsWhenCancelledEvenWithoutSleeping) {
    for (const double offset : {-5.0, 0.0, 30.0}) {
        auto time = std::make_shared<FakeTime>();
        SystemChannelRefreshClock clock = clockOn(time);
        const TaskCancellationHandle cancellation = TaskCancellation::create();
        cancellation->cancel();
        EXPECT_THROW(runTask(clock.sleepUntil(start.addingSeconds(offset), cancellation), 5s),
                     TaskCancelledError)
            << offset;
    }
}

TEST(SystemChannelRefreshClockTest, ReadsTheSystemTime) {
    const SystemChannelRefreshClock clock;
    const Instant before = Instant::now();
    const Instant reading = clock.now();
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, Instant::now());
}

TEST(SystemChannelRefreshClockTest, ReturnsAtOnceForAPastDeadline) {
    SystemChannelRefreshClock clock;
    QCoro::Task<void> sleep = clock.sleepUntil(clock.now().addingSeconds(-1), nullptr);
    EXPECT_TRUE(sleep.isReady()) << "no timer and no event loop for a deadline already reached";
    EXPECT_NO_THROW(runTask(std::move(sleep)));
}

TEST(SystemChannelRefreshClockTest, SleepsUntilTheWallClockReachesTheDeadline) {
    SystemChannelRefreshClock clock;
    const Instant deadline = clock.now().addingSeconds(0.05);
    runTask(clock.sleepUntil(deadline, TaskCancellation::create()), 5s);
    EXPECT_GE(clock.now(), deadline);
}

TEST(SystemChannelRefreshClockTest, EndsASliceAtOnceWhenCancelled) {
    SystemChannelRefreshClock clock;
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    QTimer::singleShot(20ms, cancellation.get(), [cancellation] { cancellation->cancel(); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(runTask(clock.sleepUntil(clock.now().addingSeconds(3600), cancellation), 5s),
                 TaskCancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(SystemChannelRefreshClockTest, KeepsSleepingWhenTheClockObjectGoesAway) {
    auto clock = std::make_unique<SystemChannelRefreshClock>();
    const Instant deadline = clock->now().addingSeconds(0.03);
    QCoro::Task<void> sleep = clock->sleepUntil(deadline, nullptr);
    clock.reset();
    EXPECT_NO_THROW(runTask(std::move(sleep), 5s));
    EXPECT_GE(Instant::now(), deadline);
}

TEST(SystemChannelRefreshClockTest, SlicesSleepOnTheMonotonicClock) {
    const auto started = std::chrono::steady_clock::now();
    runTask(SystemChannelRefreshClock::sleepOnMonotonicClock(0.0301, nullptr), 5s);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    EXPECT_TRUE(SystemChannelRefreshClock::sleepOnMonotonicClock(0, nullptr).isReady());
    EXPECT_TRUE(SystemChannelRefreshClock::sleepOnMonotonicClock(std::nan(""), nullptr).isReady());
}

QCoro::Task<void> sleepAndRecord(ChannelRefreshClock& clock, Instant deadline,
                                 std::vector<double>* finished) {
    co_await clock.sleepUntil(deadline, nullptr);
    finished->push_back(deadline.secondsSince(start));
}

TEST(ManualChannelRefreshClockTest, MovesOnlyWhenTold) {
    ManualChannelRefreshClock clock(start);
    EXPECT_EQ(clock.now(), start);
    clock.advance(90);
    EXPECT_EQ(clock.now(), start.addingSeconds(90));
    clock.setNow(start.addingSeconds(-10));
    EXPECT_EQ(clock.now(), start.addingSeconds(-10));
}

TEST(ManualChannelRefreshClockTest, EndsASleepWhenTheDeadlineIsReached) {
    ManualChannelRefreshClock clock(start);
    QCoro::Task<void> sleep = clock.sleepUntil(start.addingSeconds(10), nullptr);
    EXPECT_FALSE(sleep.isReady());
    EXPECT_EQ(clock.pendingDeadlines(), std::vector<Instant>{start.addingSeconds(10)});
    clock.advance(9.5);
    EXPECT_FALSE(sleep.isReady());
    clock.advance(0.5);
    EXPECT_TRUE(sleep.isReady());
    EXPECT_EQ(clock.pendingSleepCount(), 0u);
    EXPECT_NO_THROW(runTask(std::move(sleep)));

    QCoro::Task<void> past = clock.sleepUntil(start, nullptr);
    EXPECT_TRUE(past.isReady());
    EXPECT_EQ(clock.sleepCallCount(), 2u);
}

// As the system clock's: a sleep ends once its span has passed, also when the wall clock was set
// back meanwhile; setting the wall clock alone ends nothing before its deadline.
TEST(ManualChannelRefreshClockTest, EndsASleepAfterItsSpanWhenTheClockWasSetBack) {
    ManualChannelRefreshClock clock(start);
    QCoro::Task<void> sleep = clock.sleepUntil(start.addingSeconds(60), nullptr);
    clock.setNow(start.addingSeconds(-315'576'000));
    EXPECT_FALSE(sleep.isReady());
    clock.advance(59);
    EXPECT_FALSE(sleep.isReady());
    clock.advance(1);
    EXPECT_TRUE(sleep.isReady());
    EXPECT_NO_THROW(runTask(std::move(sleep)));
    EXPECT_EQ(clock.now(), start.addingSeconds(-315'576'000 + 60));
}

TEST(ManualChannelRefreshClockTest, WakesSleepersInDeadlineOrder) {
    ManualChannelRefreshClock clock(start);
    std::vector<double> finished;
    QCoro::Task<void> tasks[] = {sleepAndRecord(clock, start.addingSeconds(30), &finished),
                                 sleepAndRecord(clock, start.addingSeconds(10), &finished),
                                 sleepAndRecord(clock, start.addingSeconds(20), &finished),
                                 sleepAndRecord(clock, start.addingSeconds(40), &finished)};
    EXPECT_EQ(clock.pendingDeadlines(),
              (std::vector<Instant>{start.addingSeconds(30), start.addingSeconds(10),
                                    start.addingSeconds(20), start.addingSeconds(40)}));
    clock.advance(30);
    EXPECT_EQ(finished, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(clock.pendingDeadlines(), std::vector<Instant>{start.addingSeconds(40)});
    clock.advance(10);
    EXPECT_EQ(finished, (std::vector<double>{10, 20, 30, 40}));
    for (QCoro::Task<void>& task : tasks) {
        EXPECT_TRUE(task.isReady());
    }
}

TEST(ManualChannelRefreshClockTest, FailsASleepOnCancellation) {
    ManualChannelRefreshClock clock(start);
    const TaskCancellationHandle cancelled = TaskCancellation::create();
    cancelled->cancel();
    EXPECT_THROW(runTask(clock.sleepUntil(start.addingSeconds(60), cancelled)), TaskCancelledError);
    EXPECT_THROW(runTask(clock.sleepUntil(start.addingSeconds(-60), cancelled)),
                 TaskCancelledError);

    const TaskCancellationHandle cancellation = TaskCancellation::create();
    QCoro::Task<void> sleep = clock.sleepUntil(start.addingSeconds(60), cancellation);
    cancellation->cancel();
    EXPECT_THROW(runTask(std::move(sleep), 5s), TaskCancelledError);
    EXPECT_EQ(clock.pendingSleepCount(), 0u) << "a cancelled sleep leaves the clock";
    clock.advance(120); // nothing left to wake
}

TEST(ManualChannelRefreshClockTest, FailsPendingSleepsWhenDestroyed) {
    auto clock = std::make_unique<ManualChannelRefreshClock>(start);
    QCoro::Task<void> sleep = clock->sleepUntil(start.addingSeconds(60), nullptr);
    clock.reset();
    EXPECT_TRUE(sleep.isReady());
    EXPECT_THROW(runTask(std::move(sleep)), TaskCancelledError);
}

} // namespace
} // namespace orrisweave
