#pragma once

#include <QString>

namespace orrisweave::test_support {

// Runs the widget tests of a test program inside a QApplication on the platform named by
// QT_QPA_PLATFORM (offscreen under CTest), with the fonts of tests/fixtures/fonts only, whatever
// the machine has installed, and a fixed font size, so that measured sizes do not depend on the
// machine. Returns the program's exit status.
int runWidgetTests(int argc, char** argv);

// The fontconfig file that names the tests' fonts.
QString testFontConfiguration();

} // namespace orrisweave::test_support
