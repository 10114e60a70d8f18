#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

// Widget tests run inside a QApplication on the platform named by QT_QPA_PLATFORM, offscreen
// when none is named (CTest's discovery lists the tests without the tests' environment), with a
// fixed font size so that measured heights do not depend on the machine.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    QApplication::setFont(font);
    return RUN_ALL_TESTS();
}
