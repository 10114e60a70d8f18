#include "core/model/parallel_work.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orrisweave {

namespace {

// Set while this thread runs the work of a call that spread over more than one thread.
thread_local bool insideParallelWork = false;

} // namespace

void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    // The processors this process may use (its affinity), not all the machine has.
    const auto usable = std::size_t(std::max(1, QThread::idealThreadCount()));
    const std::size_t threads = insideParallelWork ? 1 : std::min(count, usable);
    if (threads <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            work(index);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        const bool outer = std::exchange(insideParallelWork, true);
        for (std::size_t index = next++; index < count; index = next++) {
            work(index);
        }
        insideParallelWork = outer;
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    try {
        while (helpers.size() + 1 < threads) {
            helpers.emplace_back(drain);
        }
    } catch (const std::system_error&) {
        // No thread to spare: the ones started and this one share the work.
    }
    drain();
}

} // namespace orrisweave
