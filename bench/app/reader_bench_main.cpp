#include <QCoreApplication>
#include <benchmark/benchmark.h>

// The whole-application benchmarks start the reader as a child process and talk to it over
// D-Bus, which needs an event loop on this side too.
int main(int argc, char** argv) {
    int qtArgc = 1; // the arguments are the benchmark library's
    QCoreApplication application(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
