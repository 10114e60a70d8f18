#pragma once

#include <cstddef>
#include <functional>

namespace orrisweave {

// Calls `work(i)` once for every i in [0, count), spread over as many threads as the process may
// run at once (the calling thread is one of them), and returns when every call has returned.
// Indices are taken in ascending order, so the first ones finish first. `work` must not throw and
// may touch only what its index owns. Without threads to spare, the calling thread does it all.
// A call made from inside `work` of another call also runs on its calling thread alone, so that
// nested work does not multiply the threads.
void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace orrisweave
