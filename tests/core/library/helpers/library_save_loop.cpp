// The child process of the storage crash test: opens the library over the file named by its one
// argument, says "ready" and then writes the next save-loop versions one after another, until it
// is killed. Exits with 2 when the file does not load.

#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "tests/core/library/save_loop_versions.h"

#include <QString>
#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    using namespace orrisweave;
    if (argc != 2) {
        std::fprintf(stderr, "usage: library_save_loop <storage file>\n");
        return 64;
    }
    try {
        ChannelInstallationLibrary library(
            std::make_unique<FileChannelInstallationStorage>(QString::fromLocal8Bit(argv[1])),
            nullptr, ChannelManifestDecoder(), [] { return Instant::now(); });
        int version = test_support::saveLoopVersionOf(library.file()).value_or(0);
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            InstallationLibraryTesting::persistFile(library,
                                                    test_support::saveLoopVersion(++version));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
