// The child process of the storage crash tests: opens the library over the file named by its
// first argument, says "ready" and then changes it until it is killed. Without a second argument
// it writes the next save-loop versions one after another through the commit step; with
// "reading" it changes reading state only, as a reader clicking through the Channels does, so
// that the file is written behind by the library's writer: each turn stores the next version
// as the first Channel's refresh schedule and opens the next Channel's view, and every 20th
// version is told on stdout as "made VERSION MICROSECONDS" (the steady clock, which all
// processes share). Exits with 2 when the file does not load.

#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "tests/core/library/save_loop_versions.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {

using namespace orrisweave;

[[noreturn]] void writeVersions(ChannelInstallationLibrary& library) {
    int version = test_support::saveLoopVersionOf(library.file()).value_or(0);
    for (;;) {
        InstallationLibraryTesting::persistFile(library, test_support::saveLoopVersion(++version));
    }
}

[[noreturn]] void changeReadingState(ChannelInstallationLibrary& library) {
    const std::vector<InstalledChannel> channels = library.channels();
    int version = test_support::readingLoopVersionOf(library.file()).value_or(0);
    for (;;) {
        ++version;
        library.updateRefreshSchedule(test_support::readingLoopSchedule(version),
                                      channels.front().id);
        // When the versions were made, so that the test can tell how much a kill lost; only
        // every 20th, so that the pipe never fills before the kill.
        if (version % 20 == 0) {
            const auto made = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("made %d %lld\n", version,
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(made).count()));
            std::fflush(stdout);
        }
        const InstalledChannel& next = channels[std::size_t(version) % channels.size()];
        library.openView(next.id, test_support::readingView);
        ::usleep(500);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: library_save_loop <storage file> [reading]\n");
        return 64;
    }
    try {
        ChannelInstallationLibrary library(
            std::make_unique<FileChannelInstallationStorage>(QString::fromLocal8Bit(argv[1])),
            nullptr, ChannelManifestDecoder(), [] { return Instant::now(); });
        std::printf("ready\n");
        std::fflush(stdout);
        if (argc == 3 && std::strcmp(argv[2], "reading") == 0) {
            changeReadingState(library);
        }
        writeVersions(library);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
