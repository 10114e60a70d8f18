#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <ostream>

namespace orrisweave::test_support {

// What a test puts where the reader expects one of its files: something open(2) would wait on,
// or something that never ends when read.
enum class UnusualFile {
    // A symbolic link to /dev/zero.
    endlessDevice,
    // A named pipe (FIFO) that no one writes to.
    pipe,
};

inline constexpr UnusualFile everyUnusualFile[] = {UnusualFile::endlessDevice, UnusualFile::pipe};

void PrintTo(UnusualFile kind, std::ostream* stream);

// Makes `path` (which must not exist) the unusual file; throws std::runtime_error when it cannot.
void placeUnusualFile(const QString& path, UnusualFile kind);

// Runs `work` on a thread of its own and waits up to `limit` for it, watching the memory the
// process holds. True when it ended. A read that waits for ever or grows without end cannot be
// stopped from outside its thread, so when `work` has not ended in time, or the process has taken
// more than 512 MiB more memory meanwhile, this says so on standard error and ends the test
// program with a failure: the test fails at once instead of holding the run up or exhausting the
// machine.
void expectEndsPromptly(const std::function<void()>& work,
                        std::chrono::milliseconds limit = std::chrono::seconds(60));

} // namespace orrisweave::test_support
