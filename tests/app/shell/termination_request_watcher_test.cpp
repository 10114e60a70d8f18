#include "app/shell/termination_request_watcher.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

// SIGTERM reaches the main thread's event loop as a request to end, instead of ending the
// process; twice in a row still asks at least once. Without a watcher the default action is back.
TEST(TerminationRequestWatcherTest, SigtermBecomesARequestOnTheEventLoop) {
    {
        TerminationRequestWatcher watcher;
        ASSERT_TRUE(watcher.isWatching());
        QSignalSpy requested(&watcher, &TerminationRequestWatcher::terminationRequested);

        ASSERT_EQ(std::raise(SIGTERM), 0);
        ASSERT_EQ(std::raise(SIGTERM), 0);

        EXPECT_TRUE(requested.wait(30'000));
        EXPECT_GE(requested.count(), 1);
    }
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
} // namespace orrisweave
