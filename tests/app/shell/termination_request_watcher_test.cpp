#include "app/shell/termination_request_watcher.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

// Each signal that asks a program to end (SIGTERM from the desktop, SIGINT from Ctrl+C, SIGHUP
// from a closed terminal) reaches the main thread's event loop as a request to end, instead of
// ending the process; twice in a row still asks at least once. Without a watcher the default
// action is back.
TEST(TerminationRequestWatcherTest, EachQuittingSignalBecomesARequestOnTheEventLoop) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        {
            TerminationRequestWatcher watcher;
            ASSERT_TRUE(watcher.isWatching());
            QSignalSpy requested(&watcher, &TerminationRequestWatcher::terminationRequested);

            ASSERT_EQ(std::raise(signal), 0);
            ASSERT_EQ(std::raise(signal), 0);

            EXPECT_TRUE(TerminationRequestWatcher::hasArrived());
            EXPECT_TRUE(requested.wait(30'000));
            EXPECT_GE(requested.count(), 1);
            EXPECT_TRUE(watcher.wasRequested());
        }
        struct sigaction current = {};
        ASSERT_EQ(::sigaction(signal, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
    }
}

} // namespace
} // namespace orrisweave
