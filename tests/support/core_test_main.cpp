#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test program runs inside a Qt application so that event loops, timers and sockets work.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
