#include "core/network/cancellation.h"
#include "tests/support/run_task.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace orrisweave {
namespace {

using namespace std::chrono_literals;
using test_support::runTask;

QCoro::Task<int> answerAfterWakeup(TaskWakeup wakeup) {
    co_await wakeup.wait(nullptr);
    co_return 42;
}

QCoro::Task<void> failAfterWakeup(TaskWakeup wakeup) {
    co_await wakeup.wait(nullptr);
    throw std::logic_error("failed on purpose");
}

TEST(RunTaskTest, ReturnsTheValueOfATaskThatFinishesLater) {
    TaskWakeup wakeup;
    QTimer::singleShot(10ms, [wakeup]() mutable { wakeup.wake(); });
    EXPECT_EQ(runTask(answerAfterWakeup(wakeup), 5s), 42);
}

TEST(RunTaskTest, RethrowsWhatTheTaskThrew) {
    TaskWakeup wakeup;
    QTimer::singleShot(10ms, [wakeup]() mutable { wakeup.wake(); });
    EXPECT_THROW(runTask(failAfterWakeup(wakeup), 5s), std::logic_error);
}

TEST(RunTaskTest, GivesUpAfterItsTimeLimit) {
    TaskWakeup wakeup;
    EXPECT_THROW(runTask(answerAfterWakeup(wakeup), 30ms), test_support::TaskTimedOut);
    // The abandoned task finishes harmlessly once woken.
    wakeup.wake();
    EXPECT_TRUE(wakeup.hasEnded());
}

} // namespace
} // namespace orrisweave
