/*
 * Checks that awaiting MainThreadHop brings a coroutine to the main thread: without suspending
 * when it is already there, otherwise through the event loop.
 */
#include "app/management/sync/main_thread_hop.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace orrisweave {
namespace {

TEST(MainThreadHopTest, GoesOnAtOnceOnTheMainThreadAndMovesThereFromAnother) {
    EXPECT_TRUE(MainThreadHop{}.await_ready());

    std::atomic<QThread*> startedOn = nullptr;
    std::atomic<QThread*> resumedOn = nullptr;
    const auto body = [&]() -> QCoro::Task<void> {
        startedOn = QThread::currentThread();
        co_await MainThreadHop{};
        resumedOn = QThread::currentThread();
    };
    // Kept outside the worker, because the coroutine outlives that thread.
    std::optional<QCoro::Task<void>> task;
    std::thread worker([&] { task.emplace(body()); });
    worker.join();

    QElapsedTimer waited;
    waited.start();
    // The main thread must process events for the coroutine to resume, so this pumps them until it
    // has, or for five seconds.
    while (resumedOn == nullptr && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_NE(startedOn.load(), QThread::currentThread());
    EXPECT_EQ(resumedOn.load(), QThread::currentThread());
}

} // namespace
} // namespace orrisweave
