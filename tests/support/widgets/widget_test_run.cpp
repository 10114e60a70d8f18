#include "tests/support/widgets/widget_test_run.h"

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

namespace orrisweave::test_support {

int runWidgetTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // CTest lists the tests without the test environment, so without a platform to show on;
    // listing needs no application.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    QApplication::setFont(font);
    return RUN_ALL_TESTS();
}

} // namespace orrisweave::test_support
