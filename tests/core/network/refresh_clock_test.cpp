/*
 * Tests two refresh clocks: a real one that sleeps toward a deadline on elapsed time, and a manual
 * one that moves only when a test advances it. The real clock is mostly run on FakeTime, where a
 * slept slice moves time in memory and is recorded, so long waits finish at once and their slices
 * can be compared exactly. Other cases use the platform's clocks and timers with short waits.
 * Deadlines are absolute readings of elapsed time, not durations. The tests also pin how both
 * clocks treat cancellation, past deadlines and the destruction of a clock with a sleep still
 * pending.
 */
#include "core/network/refresh_clock.h"
#include "tests/support/manual_channel_refresh_clock.h"
#include "tests/support/run_task.h"

#include <QTimer>
#include <cmath>
#include <ctime>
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

// Elapsed time that moves only when a slice is slept, by the slice's length unless a case says
// otherwise, a wall clock that a case may move during a slice, and a record of the slices.
struct FakeTime {
    Instant wall = start;
    // Not zero, so the case five seconds in the past still has a positive deadline, 995.
    double elapsed = 1000;
    // The length asked for in each slice, recorded even when that slice is then cancelled.
    std::vector<double> slices;
    std::vector<double> elapsedMoves; // how far the elapsed time moves during slice i
    std::vector<double> wallMoves;    // how far the wall clock moves during slice i
    // Index of the slice that cancels its own handle; the default is an index no test reaches.
    std::size_t cancelDuringSlice = std::numeric_limits<std::size_t>::max();
};

// Takes the shared pointer by value, so the coroutine holds its own share of the time. The body
// awaits nothing, and the co_return is what makes it a coroutine, so a cancellation error is
// delivered through the task rather than thrown at the call.
QCoro::Task<void> fakeSlice(std::shared_ptr<FakeTime> time, double seconds,
                            TaskCancellationHandle cancellation) {
    const std::size_t index = time->slices.size();
    time->slices.push_back(seconds);
    if (index == time->cancelDuringSlice && cancellation) {
        cancellation->cancel();
    }
    // Checked before time moves: a cancelled slice is in the record but leaves both clocks where
    // they were.
    throwIfCancelled(cancellation);
    // Slices past the end of the list move time by their own length, so a case lists only the
    // slices that differ.
    time->elapsed += index < time->elapsedMoves.size() ? time->elapsedMoves[index] : seconds;
    time->wall =
        time->wall.addingSeconds(index < time->wallMoves.size() ? time->wallMoves[index] : seconds);
    co_return;
}

// Each lambda copies the shared pointer, so the clock and the test see the same FakeTime and it
// lives as long as either needs it.
SystemChannelRefreshClock clockOn(const std::shared_ptr<FakeTime>& time) {
    return SystemChannelRefreshClock([time] { return time->wall; },
                                     [time] { return time->elapsed; },
                                     [time](double seconds, TaskCancellationHandle cancellation) {
                                         return fakeSlice(time, seconds, std::move(cancellation));
                                     });
}

// The wait is slept on elapsed time, in slices of at most a minute; the wall clock, moved
// either way, shortens or lengthens nothing.
TEST(SystemChannelRefreshClockTest, SleepsOnElapsedTimeInSlicesOfAtMostAMinute) {
    struct Case {
        const char* name;
        // Seconds from the elapsed time at the start; zero or less means the deadline is already
        // reached.
        double deadlineOffset;
        std::vector<double> elapsedMoves;
        std::vector<double> wallMoves;
        std::vector<double> expectedSlices;
    };
    // For 150 seconds the deadline is 1150: elapsed goes 1000, 1060, 1120, 1150, giving slices of
    // 60, 60 and 30. In the suspended case the first slice moves elapsed to 2000, past 1150, so no
    // second slice is asked for.
    const Case cases[] = {
        {"150 seconds", 150, {}, {}, {60, 60, 30}},
        {"10 seconds", 10, {}, {}, {10}},
        {"exactly a minute", 60, {}, {}, {60}},
        {"a quarter second", 0.25, {}, {}, {0.25}},
        {"now", 0, {}, {}, {}},
        {"in the past", -5, {}, {}, {}},
        {"not a number", std::nan(""), {}, {}, {}},
        // The computer slept through most of the wait: noticed after one slice.
        {"asleep during the first slice", 150, {1000}, {}, {60}},
        {"wall clock set back an hour", 100, {}, {-3600}, {60, 40}},
        {"wall clock set back by years", 100, {}, {-315'576'000}, {60, 40}},
        {"wall clock set ahead by a day", 100, {}, {86'400}, {60, 40}},
    };
    for (const Case& c : cases) {
        auto time = std::make_shared<FakeTime>();
        time->elapsedMoves = c.elapsedMoves;
        time->wallMoves = c.wallMoves;
        SystemChannelRefreshClock clock = clockOn(time);
        const double deadline = time->elapsed + c.deadlineOffset;
        EXPECT_NO_THROW(runTask(clock.sleepUntilElapsed(deadline, TaskCancellation::create()), 5s))
            << c.name;
        EXPECT_EQ(time->slices, c.expectedSlices) << c.name;
        // Any comparison with a NaN deadline is false, so the check that the deadline was reached
        // would fail there.
        if (!std::isnan(c.deadlineOffset)) {
            EXPECT_GE(time->elapsed, deadline) << c.name;
        }
    }
}

TEST(SystemChannelRefreshClockTest, SaturatesForDeadlinesFarAway) {
    const double farAway[] = {1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::max()};
    for (const double seconds : farAway) {
        auto time = std::make_shared<FakeTime>();
        // Without a cancellation these waits would go on slicing. Indexes count from zero, so the
        // fourth slice is the one cancelled, and it is recorded before it throws.
        time->cancelDuringSlice = 3;
        SystemChannelRefreshClock clock = clockOn(time);
        EXPECT_THROW(runTask(clock.sleepUntilElapsed(seconds, TaskCancellation::create()), 5s),
                     TaskCancelledError);
        EXPECT_EQ(time->slices, (std::vector<double>{60, 60, 60, 60})) << seconds;
    }
}

TEST(SystemChannelRefreshClockTest, FailsWhenCancelledEvenWithoutSleeping) {
    // The first two deadlines need no sleep, so the error must come from a check made even when
    // there is nothing to wait for.
    for (const double offset : {-5.0, 0.0, 30.0}) {
        auto time = std::make_shared<FakeTime>();
        SystemChannelRefreshClock clock = clockOn(time);
        const TaskCancellationHandle cancellation = TaskCancellation::create();
        cancellation->cancel();
        EXPECT_THROW(runTask(clock.sleepUntilElapsed(time->elapsed + offset, cancellation), 5s),
                     TaskCancelledError)
            << offset;
    }
}

TEST(SystemChannelRefreshClockTest, ReadsTheSystemTime) {
    const SystemChannelRefreshClock clock;
    // The clock's reading is bracketed by two direct ones, which holds as long as the system time
    // is not set back in between.
    const Instant before = Instant::now();
    const Instant reading = clock.now();
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, Instant::now());
}

// Elapsed time keeps counting while the computer is suspended, and never goes back.
TEST(SystemChannelRefreshClockTest, ReadsElapsedTimeSinceBoot) {
    const SystemChannelRefreshClock clock;
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double first = clock.elapsed();
    // tv_sec drops the fraction of a second, so the lower bound is never above the earlier
    // reading; the five seconds above leave room for a slow machine.
    EXPECT_GE(first, double(boot.tv_sec));
    EXPECT_LE(first, double(boot.tv_sec) + 5);
    EXPECT_GE(clock.elapsed(), first);
    // A wall clock of the test's, set back a day, leaves elapsed time as it is.
    const SystemChannelRefreshClock setBack([] { return Instant::now().addingSeconds(-86'400); });
    // The 400 seconds short of a full day absorb the time between the two readings.
    EXPECT_LT(setBack.now(), Instant::now().addingSeconds(-86'000));
    EXPECT_NEAR(setBack.elapsed(), clock.elapsed(), 5);
}

TEST(SystemChannelRefreshClockTest, ReturnsAtOnceForAPastDeadline) {
    SystemChannelRefreshClock clock;
    QCoro::Task<void> sleep = clock.sleepUntilElapsed(clock.elapsed() - 1, nullptr);
    EXPECT_TRUE(sleep.isReady()) << "no timer and no event loop for a deadline already reached";
    EXPECT_NO_THROW(runTask(std::move(sleep)));
}

TEST(SystemChannelRefreshClockTest, SleepsUntilElapsedTimeReachesTheDeadline) {
    SystemChannelRefreshClock clock;
    const double deadline = clock.elapsed() + 0.05;
    runTask(clock.sleepUntilElapsed(deadline, TaskCancellation::create()), 5s);
    EXPECT_GE(clock.elapsed(), deadline);
}

TEST(SystemChannelRefreshClockTest, EndsASliceAtOnceWhenCancelled) {
    SystemChannelRefreshClock clock;
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    // The handle is the timer's context object, and the lambda's copy keeps it alive until the
    // timer fires.
    QTimer::singleShot(20ms, cancellation.get(), [cancellation] { cancellation->cancel(); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(runTask(clock.sleepUntilElapsed(clock.elapsed() + 3600, cancellation), 5s),
                 TaskCancelledError);
    // The deadline is an hour off and a slice may last a minute, so ending within five seconds
    // shows that the slice itself was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(SystemChannelRefreshClockTest, KeepsSleepingWhenTheClockObjectGoesAway) {
    auto clock = std::make_unique<SystemChannelRefreshClock>();
    const double deadline = clock->elapsed() + 0.03;
    QCoro::Task<void> sleep = clock->sleepUntilElapsed(deadline, nullptr);
    // The sleep is still pending here, so from now on it must not touch the clock object it was
    // started from.
    clock.reset();
    EXPECT_NO_THROW(runTask(std::move(sleep), 5s));
    // Read through the static function, since the clock is gone.
    EXPECT_GE(SystemChannelRefreshClock::secondsSinceBoot(), deadline);
}

TEST(SystemChannelRefreshClockTest, SlicesSleepOnTheMonotonicClock) {
    const auto started = std::chrono::steady_clock::now();
    // 0.0301 seconds is 30.1 ms, just over the 30 ms checked below.
    runTask(SystemChannelRefreshClock::sleepOnMonotonicClock(0.0301, nullptr), 5s);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    // Zero and NaN both finish without suspending, so the task is ready on return.
    EXPECT_TRUE(SystemChannelRefreshClock::sleepOnMonotonicClock(0, nullptr).isReady());
    EXPECT_TRUE(SystemChannelRefreshClock::sleepOnMonotonicClock(std::nan(""), nullptr).isReady());
}

// Holds the clock by reference and the vector by pointer, so both must outlive the task. The
// deadline is recorded after the await, which makes the vector's order the order of waking; a
// sleep that fails records nothing.
QCoro::Task<void> sleepAndRecord(ChannelRefreshClock& clock, double deadline,
                                 std::vector<double>* finished) {
    co_await clock.sleepUntilElapsed(deadline, nullptr);
    finished->push_back(deadline);
}

TEST(ManualChannelRefreshClockTest, MovesOnlyWhenTold) {
    ManualChannelRefreshClock clock(start);
    EXPECT_EQ(clock.now(), start);
    EXPECT_EQ(clock.elapsed(), 0);
    clock.advance(90);
    EXPECT_EQ(clock.now(), start.addingSeconds(90));
    EXPECT_EQ(clock.elapsed(), 90);
    clock.setNow(start.addingSeconds(-10));
    EXPECT_EQ(clock.now(), start.addingSeconds(-10));
    EXPECT_EQ(clock.elapsed(), 90);
    // A negative step moves the wall clock from -10 to -15 but leaves elapsed at 90, as elapsed
    // time never goes back.
    clock.advance(-5);
    EXPECT_EQ(clock.now(), start.addingSeconds(-15));
    EXPECT_EQ(clock.elapsed(), 90);
}

TEST(ManualChannelRefreshClockTest, EndsASleepWhenTheDeadlineIsReached) {
    ManualChannelRefreshClock clock(start);
    QCoro::Task<void> sleep = clock.sleepUntilElapsed(10, nullptr);
    EXPECT_FALSE(sleep.isReady());
    EXPECT_EQ(clock.pendingDeadlines(), std::vector<double>{10});
    clock.advance(9.5);
    EXPECT_FALSE(sleep.isReady());
    // 9.5 and 0.5 add up to exactly 10, so a deadline equal to the elapsed time counts as reached.
    clock.advance(0.5);
    EXPECT_TRUE(sleep.isReady());
    EXPECT_EQ(clock.pendingSleepCount(), 0u);
    EXPECT_NO_THROW(runTask(std::move(sleep)));

    QCoro::Task<void> past = clock.sleepUntilElapsed(10, nullptr);
    EXPECT_TRUE(past.isReady());
    // The call that returned at once is counted too, although it never became a pending sleep.
    EXPECT_EQ(clock.sleepCallCount(), 2u);
}

// The wall clock set either way ends no sleep, and lengthens none.
TEST(ManualChannelRefreshClockTest, SettingTheWallClockEndsNoSleep) {
    ManualChannelRefreshClock clock(start);
    QCoro::Task<void> sleep = clock.sleepUntilElapsed(60, nullptr);
    clock.setNow(start.addingSeconds(315'576'000));
    EXPECT_FALSE(sleep.isReady());
    clock.setNow(start.addingSeconds(-315'576'000));
    // The wall clock is now years behind, yet 59 of the 60 elapsed seconds have passed and one
    // more is enough.
    clock.advance(59);
    EXPECT_FALSE(sleep.isReady());
    clock.advance(1);
    EXPECT_TRUE(sleep.isReady());
    EXPECT_NO_THROW(runTask(std::move(sleep)));
}

TEST(ManualChannelRefreshClockTest, WakesSleepersInDeadlineOrder) {
    ManualChannelRefreshClock clock(start);
    std::vector<double> finished;
    QCoro::Task<void> tasks[] = {
        sleepAndRecord(clock, 30, &finished), sleepAndRecord(clock, 10, &finished),
        sleepAndRecord(clock, 20, &finished), sleepAndRecord(clock, 40, &finished)};
    // Pending deadlines are listed in the order the sleeps were started, not sorted.
    EXPECT_EQ(clock.pendingDeadlines(), (std::vector<double>{30, 10, 20, 40}));
    // One step passes three deadlines at once, so the order 10, 20, 30 has to come from the clock
    // and not from separate advances.
    clock.advance(30);
    EXPECT_EQ(finished, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(clock.pendingDeadlines(), std::vector<double>{40});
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
    EXPECT_THROW(runTask(clock.sleepUntilElapsed(60, cancelled)), TaskCancelledError);
    // Cancellation wins even over a deadline already past, as with the system clock.
    EXPECT_THROW(runTask(clock.sleepUntilElapsed(-60, cancelled)), TaskCancelledError);

    const TaskCancellationHandle cancellation = TaskCancellation::create();
    QCoro::Task<void> sleep = clock.sleepUntilElapsed(60, cancellation);
    cancellation->cancel();
    EXPECT_THROW(runTask(std::move(sleep), 5s), TaskCancelledError);
    EXPECT_EQ(clock.pendingSleepCount(), 0u) << "a cancelled sleep leaves the clock";
    clock.advance(120); // nothing left to wake
}

TEST(ManualChannelRefreshClockTest, FailsPendingSleepsWhenDestroyed) {
    auto clock = std::make_unique<ManualChannelRefreshClock>(start);
    QCoro::Task<void> sleep = clock->sleepUntilElapsed(60, nullptr);
    clock.reset();
    // Destroying the clock settles the pending sleep with an error, so whoever awaits it is not
    // left suspended forever.
    EXPECT_TRUE(sleep.isReady());
    EXPECT_THROW(runTask(std::move(sleep)), TaskCancelledError);
}

} // namespace
} // namespace orrisweave
