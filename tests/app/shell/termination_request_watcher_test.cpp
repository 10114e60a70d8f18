#include "app/shell/termination_request_watcher.h"
#include "core/library/load_abandonment.h"

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

constexpr int quittingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Each signal that asks a program to end (SIGTERM from the desktop, SIGINT from Ctrl+C, SIGHUP
// from a closed terminal) reaches the main thread's event loop as a request to end, instead of
// ending the process, and gives up the load handed over at once; twice in a row still asks at
// least once. Without a watcher the default action is back.
TEST(TerminationRequestWatcherTest, EachQuittingSignalBecomesARequestOnTheEventLoop) {
    for (const int signal : quittingSignals) {
        SCOPED_TRACE(signal);
        {
            const LoadAbandonment loading;
            TerminationRequestWatcher watcher(loading);
            ASSERT_TRUE(watcher.isWatching());
            QSignalSpy requested(&watcher, &TerminationRequestWatcher::terminationRequested);

            ASSERT_EQ(std::raise(signal), 0);
            ASSERT_EQ(std::raise(signal), 0);

            EXPECT_TRUE(loading.isGivenUp());
            EXPECT_TRUE(loading.readAbandonment()());
            EXPECT_TRUE(requested.wait(30'000));
            EXPECT_GE(requested.count(), 1);
            EXPECT_TRUE(watcher.wasRequested());
        }
        struct sigaction current = {};
        ASSERT_EQ(::sigaction(signal, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL);
    }
}

// A signal ignored when the watcher starts (SIGHUP under nohup, SIGINT in a script's background
// job) stays ignored: it neither ends the process nor asks it to end, and the others are still
// taken.
TEST(TerminationRequestWatcherTest, ASignalIgnoredBeforehandStaysIgnored) {
    for (const int ignored : quittingSignals) {
        SCOPED_TRACE(ignored);
        ASSERT_NE(std::signal(ignored, SIG_IGN), SIG_ERR);
        {
            const LoadAbandonment loading;
            TerminationRequestWatcher watcher(loading);
            ASSERT_TRUE(watcher.isWatching());
            QSignalSpy requested(&watcher, &TerminationRequestWatcher::terminationRequested);
            struct sigaction current = {};
            ASSERT_EQ(::sigaction(ignored, nullptr, &current), 0);
            EXPECT_EQ(current.sa_handler, SIG_IGN);

            // raise() returns after a handler ran: had one been installed, it would have
            // given the load up by now.
            ASSERT_EQ(std::raise(ignored), 0);
            EXPECT_FALSE(loading.isGivenUp());

            const int taken = ignored == SIGTERM ? SIGINT : SIGTERM;
            ASSERT_EQ(std::raise(taken), 0);
            EXPECT_TRUE(loading.isGivenUp());
            EXPECT_TRUE(requested.wait(30'000));
            EXPECT_EQ(requested.count(), 1);
        }
        struct sigaction current = {};
        ASSERT_EQ(::sigaction(ignored, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_IGN);
        ASSERT_NE(std::signal(ignored, SIG_DFL), SIG_ERR);
    }
}

} // namespace
} // namespace orrisweave
