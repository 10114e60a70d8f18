#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

namespace orrisweave {

// The work that follows a move of a list's selection (building the chosen interface, loading
// the chosen article), held back until the keys have rested for a moment. The move's focus
// event then reaches assistive tools at once and they can read the row before the work holds up
// the event loop. A move before the work has run replaces it: only the last one's work runs.
// Main thread only.
class ReaderDeferredWork final {
public:
    // Long enough for a screen reader to read the row it was told about, and for a second key
    // pressed in quick succession to replace the first's work.
    static constexpr std::chrono::milliseconds settleTime{150};

    ReaderDeferredWork();
    ReaderDeferredWork(const ReaderDeferredWork&) = delete;
    ReaderDeferredWork& operator=(const ReaderDeferredWork&) = delete;

    // Runs `work` once the keys have rested, instead of any work scheduled before.
    void schedule(std::function<void()> work);
    // Drops the scheduled work.
    void cancel();
    // Runs the scheduled work now, if there is any.
    void flush();
    bool isPending() const { return static_cast<bool>(work_); }

private:
    QTimer timer_;
    std::function<void()> work_;
};

} // namespace orrisweave
