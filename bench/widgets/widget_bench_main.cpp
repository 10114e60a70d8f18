#include <QApplication>
#include <benchmark/benchmark.h>

#ifdef ORRISWEAVE_BENCH_WITH_WEB
#include "app/reading-views/article_page_scheme.h"
#endif

// Widget benchmarks need a QApplication; without a display they draw on the offscreen platform.
// Programs with web views register the reader's page scheme first, as the application does.
int main(int argc, char** argv) {
#ifdef ORRISWEAVE_BENCH_WITH_WEB
    orrisweave::registerArticlePageScheme();
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
