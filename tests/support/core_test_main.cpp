#include "tests/support/child_process.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program runs inside a Qt application so that event loops, timers and sockets work.
// Started as a child of a test, it runs the routine it was started for instead of the tests.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    if (const std::optional<int> exitCode = orrisweave::test_support::runRequestedChildRoutine()) {
        return *exitCode;
    }
    return RUN_ALL_TESTS();
}
