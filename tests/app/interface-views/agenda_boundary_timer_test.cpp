/*
 * Checks a timer that waits for a moment on a clock supplied by the caller. One test covers the
 * pure calculation of a single wait; the others arm real timers with a clock the test moves by
 * hand and watch the reached signal, the armed state and the current interval.
 */
#include "app/interface-views/agenda_boundary_timer.h"
#include "tests/core/reading/event_test_support.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace std::chrono_literals;
using test_support::spinEventLoopUntil;
using testing::at;

TEST(AgendaBoundaryTimerTest, WaitsTheTimeLeftWithinTenMillisecondsAndTwentyFourDays) {
    const Instant now = at(u"2024-06-01T12:00:00Z");
    // Waits are held between 10 ms and 24 days, so 0.4 ms becomes 10 ms and 30 days becomes 24. A
    // QTimer interval is an int of milliseconds, which runs out a little before 25 days. A
    // boundary that is not a number gets the longest wait.
    const struct {
        double secondsAhead;
        std::chrono::milliseconds wait;
    } cases[] = {
        {600, 600s},
        {0.0004, 10ms},
        {0.0101, 11ms}, // rounded up: never before the boundary
        {0, 10ms},
        {-3600, 10ms},
        {24.0 * 86400, 24h * 24},
        {30.0 * 86400, 24h * 24},
        {std::numeric_limits<double>::infinity(), 24h * 24},
        {std::numeric_limits<double>::quiet_NaN(), 24h * 24},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgendaBoundaryTimer::step(now.addingSeconds(c.secondsAhead), now), c.wait)
            << c.secondsAhead;
    }
}

TEST(AgendaBoundaryTimerTest, ApproachesAFarBoundaryInStepsMeasuredOnTheClock) {
    Instant now = at(u"2024-06-01T12:00:00Z");
    // The second argument caps each wait, so an hour is approached in steps of 20 ms and the clock
    // is asked again after each.
    AgendaBoundaryTimer timer(nullptr, 20ms);
    QSignalSpy reached(&timer, &AgendaBoundaryTimer::reached);
    int steps = 0;
    timer.arm(now.addingSeconds(3600), [&] {
        ++steps;
        return now;
    });
    EXPECT_EQ(timer.armedInterval(), 20ms);
    // Steps come and go while the clock stands still; the boundary is never reached early.
    ASSERT_TRUE(spinEventLoopUntil([&] { return steps >= 4; }));
    EXPECT_TRUE(reached.isEmpty());
    EXPECT_TRUE(timer.isArmed());

    // Five milliseconds are left, which the lower bound raises to a wait of 10 ms.
    now = now.addingSeconds(3599.995);
    ASSERT_TRUE(spinEventLoopUntil([&] { return timer.armedInterval() == 10ms; }));
    now = now.addingSeconds(1);
    ASSERT_TRUE(spinEventLoopUntil([&] { return reached.size() == 1; }));
    EXPECT_FALSE(timer.isArmed());
}

TEST(AgendaBoundaryTimerTest, ArmsTheWaitTheBoundaryNeedsAndFiresOnce) {
    Instant now = at(u"2024-06-01T12:00:00Z");
    AgendaBoundaryTimer timer;
    QSignalSpy reached(&timer, &AgendaBoundaryTimer::reached);

    timer.arm(now.addingSeconds(30 * 86400), [&] { return now; });
    EXPECT_EQ(timer.armedInterval(), 24h * 24);
    // Arming again replaces the wait of 24 days. A boundary already past is still signalled from
    // the event loop after 10 ms, not from within arm().
    timer.arm(now.addingSeconds(-5), [&] { return now; });
    EXPECT_EQ(timer.armedInterval(), 10ms);
    ASSERT_TRUE(spinEventLoopUntil([&] { return reached.size() == 1; }));
    EXPECT_FALSE(timer.isArmed());

    timer.arm(now.addingSeconds(600), [&] { return now; });
    EXPECT_EQ(timer.armedInterval(), 600s);
    timer.stop();
    EXPECT_FALSE(timer.isArmed());
    EXPECT_EQ(timer.armedInterval(), std::nullopt);
}

} // namespace
} // namespace orrisweave
