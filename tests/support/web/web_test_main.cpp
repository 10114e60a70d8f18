#include "app/reading-views/article_page_scheme.h"
#include "app/reading-views/web_page_accessibility.h"
#include "tests/support/widgets/widget_test_run.h"

// The main of test programs with web views: the web engine takes its custom schemes, and
// whether screen readers may see its pages, only before the application is made, as in the
// application's own main.
int main(int argc, char** argv) {
    orrisweave::registerArticlePageScheme();
    orrisweave::enableWebPageAccessibility();
    return orrisweave::test_support::runWidgetTests(argc, argv);
}
