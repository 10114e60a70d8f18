#pragma once

#include <functional>

namespace orrisweave::bench {

// Runs `work` once in a forked child process and returns how far it raised the resident set
// above what the child started with, in bytes; -1 when it cannot be measured. The child returns
// its free heap to the system and resets its high-water mark first, so memory freed by earlier
// work in this process is not reused unseen.
long long peakBytesAdded(const std::function<void()>& work);

} // namespace orrisweave::bench
