#pragma once

#include <QCoreApplication>

namespace orrisweave::bench {

// Benchmarks that need an event loop (sockets, timers, child processes, D-Bus) start a core
// application when the benchmark main has made none; it lives as long as the process.
inline void ensureCoreApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "orrisweave-bench";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

} // namespace orrisweave::bench
