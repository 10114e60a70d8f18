/*
 * Places files that make a careless reader hang or grow without end, and runs work under a watch
 * for both. The work runs on a detached thread, while the caller polls a shared flag, the clock
 * and the process's resident memory. Work that breaks a limit takes the whole process down.
 */
#include "tests/support/unusual_files.h"

#include <QFile>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orrisweave::test_support {

namespace {

// The resident memory of this process, in bytes; 0 when it cannot be read.
long long residentBytes() {
    // The first two numbers are total and resident size in pages. A failed read leaves the second
    // at 0.
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

constexpr long long largestGrowth = 512LL * 1024 * 1024;

} // namespace

void PrintTo(UnusualFile kind, std::ostream* stream) {
    *stream << (kind == UnusualFile::endlessDevice ? "a link to /dev/zero" : "a named pipe");
}

void placeUnusualFile(const QString& path, UnusualFile kind) {
    const QByteArray encoded = QFile::encodeName(path);
    const int result = kind == UnusualFile::endlessDevice
                           ? ::symlink("/dev/zero", encoded.constData())
                           : ::mkfifo(encoded.constData(), 0600);
    if (result != 0) {
        throw std::runtime_error("cannot make the unusual file " + encoded.toStdString());
    }
}

void expectEndsPromptly(const std::function<void()>& work, std::chrono::milliseconds limit) {
    // Shared with the thread, which may outlive this call when it never ends.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const long long before = residentBytes();
    // Detached, because joining work that never ends would block the caller too. The thread has
    // its own copy of the function.
    std::thread([work = work, ended]() mutable {
        work();
        // Whatever the work holds goes before the caller hears that it ended.
        work = nullptr;
        ended->store(true);
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The flag is tested first, so work that ended during the last sleep passes even if the
    // deadline went by.
    while (!ended->load()) {
        const bool late = std::chrono::steady_clock::now() > deadline;
        const bool grown = residentBytes() - before > largestGrowth;
        if (late || grown) {
            std::fprintf(stderr,
                         "FAILED: the work %s; it cannot be stopped, so the test program ends "
                         "here.\n",
                         late ? "did not end in time" : "took more than 512 MiB of memory");
            std::fflush(stderr);
            // Skips destructors and exit handlers, which could clash with the thread still
            // running; hence the flush before it.
            std::_Exit(EXIT_FAILURE);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace orrisweave::test_support
