/*
 * Measures the memory peak of a piece of work by running it in a forked child, so that its
 * allocations do not touch the caller's process. The child takes its resident size as the
 * baseline, runs the work and sends the difference through a pipe. A failed pipe, fork or read, or
 * an exception from the work, gives -1.
 */
#include "bench/peak_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orrisweave::bench {

namespace {

// A line of /proc/self/status in kB ("VmHWM:", "VmRSS:"), or -1.
long statusKilobytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return -1;
    }
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

} // namespace

long long peakBytesAdded(const std::function<void()>& work) {
    int channel[2];
    if (pipe(channel) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        malloc_trim(0);
        const int clear = open("/proc/self/clear_refs", O_WRONLY);
        const bool reset = clear >= 0 && write(clear, "5", 1) == 1;
        if (clear >= 0) {
            close(clear);
        }
        const long before = statusKilobytes("VmRSS:");
        long long added = -1;
        try {
            work();
            struct rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            const long peak = reset ? statusKilobytes("VmHWM:") : usage.ru_maxrss;
            added = (peak - before) * 1024LL;
        } catch (...) {
        }
        const ssize_t written = write(channel[1], &added, sizeof added);
        // _exit skips the exit handlers and unflushed stdio buffers inherited from the parent.
        _exit(written == sizeof added ? 0 : 1);
    }
    // The parent must close its write end first, or a child that died without writing would leave
    // the read below waiting forever.
    close(channel[1]);
    long long added = -1;
    if (child < 0 || read(channel[0], &added, sizeof added) != sizeof added) {
        added = -1;
    }
    close(channel[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return added;
}

} // namespace orrisweave::bench
