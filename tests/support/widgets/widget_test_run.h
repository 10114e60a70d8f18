#pragma once

namespace orrisweave::test_support {

// Runs the widget tests of a test program inside a QApplication on the platform named by
// QT_QPA_PLATFORM (offscreen under CTest), with a fixed font size so that measured heights do
// not depend on the machine. Returns the program's exit status.
int runWidgetTests(int argc, char** argv);

} // namespace orrisweave::test_support
