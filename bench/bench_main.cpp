#include <benchmark/benchmark.h>

#ifdef ORRISWEAVE_BENCH_WITH_GUI
#include <QApplication>
#endif

// One entry point for every benchmark in this folder. With the application layers built, the
// image benchmarks make pixmaps and the collection benchmarks widgets, which need an application
// of widgets (on the offscreen platform unless another is named); the others start a core
// application of their own when there is none.
int main(int argc, char** argv) {
#ifdef ORRISWEAVE_BENCH_WITH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1; // the arguments are the benchmark library's
    QApplication application(qtArgc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
