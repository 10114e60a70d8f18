#pragma once

#include "core/library/regular_file.h"

#include <atomic>
#include <memory>

namespace orrisweave {

// The cancellation of a load that may be given up from anywhere, a signal handler included:
// giving up only stores to a lock-free atomic, and the read asks it between its bounded pieces
// (readAbandonment). Copies share one state, which lives as long as any copy.
class LoadAbandonment final {
public:
    LoadAbandonment() : givenUp_(std::make_shared<std::atomic<bool>>(false)) {}

    // Async-signal-safe.
    void giveUp() const noexcept { givenUp_->store(true); }
    bool isGivenUp() const noexcept { return givenUp_->load(); }
    // What a read asks on its thread; holds the state.
    ReadAbandonment readAbandonment() const {
        return [givenUp = givenUp_] { return givenUp->load(); };
    }

private:
    static_assert(std::atomic<bool>::is_always_lock_free,
                  "a signal handler may only touch lock-free atomics");

    std::shared_ptr<std::atomic<bool>> givenUp_;
};

} // namespace orrisweave
