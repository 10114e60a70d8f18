#include "core/network/cancellation.h"
#include "tests/support/run_task.h"

#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::spinEventLoopUntil;

TEST(TaskCancellationTest, CancelsOnceAndSignalsOnce) {
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    int signals = 0;
    QObject::connect(cancellation.get(), &TaskCancellation::cancelled, [&] { ++signals; });
    EXPECT_FALSE(cancellation->isCancelled());
    EXPECT_NO_THROW(throwIfCancelled(cancellation));

    cancellation->cancel();
    cancellation->cancel();
    EXPECT_TRUE(cancellation->isCancelled());
    EXPECT_EQ(signals, 1);
    EXPECT_THROW(throwIfCancelled(cancellation), TaskCancelledError);
    EXPECT_THROW(cancellation->throwIfCancelled(), TaskCancelledError);
    EXPECT_NO_THROW(throwIfCancelled(nullptr));
}

TEST(TaskCancellationTest, RunsCancellationActionsFromTheEventLoop) {
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    QObject context;
    bool ran = false;
    onCancelled(cancellation, &context, [&] { ran = true; });
    EXPECT_FALSE(ran);
    cancellation->cancel();
    EXPECT_FALSE(ran) << "must not run inside cancel()";
    EXPECT_TRUE(spinEventLoopUntil([&] { return ran; }, 5s));

    bool ranAtOnce = false;
    onCancelled(cancellation, &context, [&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce) << "an already cancelled task runs the action at once";
}

TEST(TaskCancellationTest, DropsCancellationActionsOfDestroyedContexts) {
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    bool ran = false;
    {
        QObject context;
        onCancelled(cancellation, &context, [&] { ran = true; });
    }
    cancellation->cancel();
    bool later = false;
    QTimer::singleShot(20ms, [&] { later = true; });
    ASSERT_TRUE(spinEventLoopUntil([&] { return later; }, 5s));
    EXPECT_FALSE(ran);
}

QCoro::Task<int> waitForWakeup(TaskWakeup wakeup, TaskCancellationHandle cancellation) {
    co_await wakeup.wait(cancellation);
    co_return 7;
}

TEST(TaskWakeupTest, ResumesTheWaiterWhenWoken) {
    TaskWakeup wakeup;
    QCoro::Task<int> task = waitForWakeup(wakeup, nullptr);
    EXPECT_FALSE(task.isReady());
    wakeup.wake();
    EXPECT_TRUE(task.isReady()) << "wake() resumes the waiter on its own stack";
    EXPECT_EQ(runTask(std::move(task)), 7);

    TaskWakeup early;
    early.wake();
    QCoro::Task<int> immediate = waitForWakeup(early, nullptr);
    EXPECT_TRUE(immediate.isReady());
    EXPECT_EQ(runTask(std::move(immediate)), 7);
}

TEST(TaskWakeupTest, EndsWithCancellationOrInterruption) {
    struct Case {
        const char* name;
        bool cancelBefore;
        bool cancelWhileWaiting;
        bool interrupt;
    };
    const Case cases[] = {
        {"cancelled before waiting", true, false, false},
        {"cancelled while waiting", false, true, false},
        {"interrupted", false, false, true},
    };
    for (const Case& c : cases) {
        TaskWakeup wakeup;
        const TaskCancellationHandle cancellation = TaskCancellation::create();
        if (c.cancelBefore) {
            cancellation->cancel();
        }
        QCoro::Task<int> task = waitForWakeup(wakeup, cancellation);
        if (c.cancelWhileWaiting) {
            cancellation->cancel();
            EXPECT_FALSE(task.isReady()) << c.name << ": must not resume inside cancel()";
        }
        if (c.interrupt) {
            wakeup.interrupt();
        }
        EXPECT_THROW(runTask(std::move(task), 5s), TaskCancelledError) << c.name;
        // A wake-up after the end changes nothing.
        wakeup.wake();
        EXPECT_TRUE(wakeup.hasEnded()) << c.name;
    }
}

TEST(CancellableSleepTest, SleepsAtLeastTheGivenTime) {
    const auto started = std::chrono::steady_clock::now();
    runTask(cancellableSleepFor(40ms, TaskCancellation::create()), 5s);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms);

    const auto deadline = std::chrono::steady_clock::now() + 30ms;
    runTask(cancellableSleepUntil(deadline, nullptr), 5s);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
}

TEST(CancellableSleepTest, ReturnsAtOnceForPastDeadlines) {
    EXPECT_TRUE(cancellableSleepFor(-5ms, nullptr).isReady());
    EXPECT_TRUE(cancellableSleepFor(0ms, nullptr).isReady());
    EXPECT_TRUE(cancellableSleepFor(std::chrono::milliseconds::min(), nullptr).isReady());
    EXPECT_TRUE(cancellableSleepUntil(std::chrono::steady_clock::now() - 1s, nullptr).isReady());
}

TEST(CancellableSleepTest, FailsAtOnceWhenAlreadyCancelled) {
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    cancellation->cancel();
    QCoro::Task<void> longSleep = cancellableSleepFor(1h, cancellation);
    EXPECT_TRUE(longSleep.isReady());
    EXPECT_THROW(runTask(std::move(longSleep)), TaskCancelledError);
    EXPECT_THROW(runTask(cancellableSleepFor(-1ms, cancellation)), TaskCancelledError);
}

TEST(CancellableSleepTest, EndsEarlyWhenCancelledWhileSleeping) {
    // Durations beyond the clock's range saturate instead of overflowing.
    const std::chrono::milliseconds durations[] = {1h, std::chrono::hours(24 * 400),
                                                   std::chrono::milliseconds::max()};
    for (const std::chrono::milliseconds duration : durations) {
        const TaskCancellationHandle cancellation = TaskCancellation::create();
        QTimer::singleShot(20ms, cancellation.get(), [cancellation] { cancellation->cancel(); });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(runTask(cancellableSleepFor(duration, cancellation), 5s), TaskCancelledError)
            << duration.count();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
}

} // namespace
} // namespace orrisweave
