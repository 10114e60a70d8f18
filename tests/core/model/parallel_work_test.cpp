/*
 * Checks that forEachIndexInParallel visits each index below its count exactly once, for counts
 * from zero to a thousand, and that a call made from inside the work runs on the calling thread.
 */
#include "core/model/parallel_work.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace orrisweave {
namespace {

TEST(ParallelWorkTest, CallsTheWorkOnceForEveryIndex) {
    for (const std::size_t count : {0u, 1u, 2u, 1000u}) {
        std::vector<int> calls(count, 0);
        // The increment takes no lock: each index has its own element, so two threads could meet
        // on one int only if an index were handed out twice.
        forEachIndexInParallel(count, [&](std::size_t index) { ++calls[index]; });
        EXPECT_EQ(calls, std::vector<int>(count, 1)) << count;
    }
}

TEST(ParallelWorkTest, RunsANestedCallOnTheThreadThatMakesIt) {
    constexpr std::size_t outer = 16;
    constexpr std::size_t inner = 256;
    std::vector<std::thread::id> outerThreads(outer);
    std::vector<std::vector<std::thread::id>> innerThreads(outer,
                                                           std::vector<std::thread::id>(inner));
    forEachIndexInParallel(outer, [&](std::size_t i) {
        outerThreads[i] = std::this_thread::get_id();
        forEachIndexInParallel(
            inner, [&](std::size_t j) { innerThreads[i][j] = std::this_thread::get_id(); });
    });
    for (std::size_t i = 0; i < outer; ++i) {
        EXPECT_EQ(innerThreads[i], std::vector<std::thread::id>(inner, outerThreads[i])) << i;
    }
}

} // namespace
} // namespace orrisweave
