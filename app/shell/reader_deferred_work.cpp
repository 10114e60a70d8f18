/*
 * One stored callable waits behind a single-shot timer: each schedule replaces it and restarts the
 * wait, and the timeout runs it through flush, as an early call does.
 */
#include "app/shell/reader_deferred_work.h"

#include <utility>

namespace orrisweave {

ReaderDeferredWork::ReaderDeferredWork() {
    timer_.setSingleShot(true);
    timer_.setInterval(settleTime);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { flush(); });
}

void ReaderDeferredWork::schedule(std::function<void()> work) {
    work_ = std::move(work);
    timer_.start();
}

void ReaderDeferredWork::cancel() {
    timer_.stop();
    work_ = nullptr;
}

void ReaderDeferredWork::flush() {
    // Keeps the pending timeout from firing after an early call.
    timer_.stop();
    // Taken out first: the work may schedule again.
    std::function<void()> work = std::exchange(work_, nullptr);
    if (work) {
        work();
    }
}

} // namespace orrisweave
