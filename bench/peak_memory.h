#pragma once

#include <benchmark/benchmark.h>
#include <functional>

namespace orrisweave::bench {

// Runs `work` once in a child process and returns how far it raised the resident set above
// what the child started with, in bytes; -1 when it cannot be measured. The child returns its
// free heap to the system and resets its high-water mark first, so memory freed by earlier work
// in this process is not reused unseen.
long long peakBytesAdded(const std::function<void()>& work);

// Sets the counters peak_MiB and peak_per_byte (the peak over `inputBytes`) from one run of
// `work`.
void reportPeakMemory(benchmark::State& state, long long inputBytes,
                      const std::function<void()>& work);

} // namespace orrisweave::bench
