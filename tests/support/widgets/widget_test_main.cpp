/*
 * Hands the program's arguments to runWidgetTests and exits with its status.
 */
#include "tests/support/widgets/widget_test_run.h"

int main(int argc, char** argv) {
    return orrisweave::test_support::runWidgetTests(argc, argv);
}
