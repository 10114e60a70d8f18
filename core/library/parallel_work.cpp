#include "core/library/parallel_work.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace orrisweave {

void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    // The processors this process may use (its affinity), not all the machine has.
    const auto usable = std::size_t(std::max(1, QThread::idealThreadCount()));
    const std::size_t threads = std::min(count, usable);
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            work(index);
        }
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads > 0 ? threads - 1 : 0);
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
