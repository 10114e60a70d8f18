#pragma once

#include <coroutine>

namespace orrisweave {

// Awaited first by code that may be called from another thread: goes on at once on the
// application's main thread, and is resumed there from its event loop otherwise.
struct MainThreadHop {
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};

} // namespace orrisweave
