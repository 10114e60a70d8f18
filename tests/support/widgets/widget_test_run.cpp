#include "tests/support/widgets/widget_test_run.h"

#include "tests/support/test_files.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <gtest/gtest.h>

namespace orrisweave::test_support {

QString testFontConfiguration() {
    return sourceTreePath(QStringLiteral("tests/fixtures/fonts/fonts.conf"));
}

int runWidgetTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // CTest lists the tests without the test environment, so without a platform to show on;
    // listing needs no application.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // Fontconfig reads its configuration once, when the application first asks for a font, and
    // the processes the tests start inherit it.
    qputenv("FONTCONFIG_FILE", QFile::encodeName(testFontConfiguration()));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    QApplication::setFont(font);
    return RUN_ALL_TESTS();
}

} // namespace orrisweave::test_support
