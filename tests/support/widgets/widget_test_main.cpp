#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

// Widget tests run inside a QApplication on the platform named by QT_QPA_PLATFORM (offscreen
// under CTest), with a fixed font size so that measured heights do not depend on the machine.
int main(int argc, char** argv) {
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
