#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

namespace orrisweave {

// Runs `work` on a thread of Qt's global pool and gives its value through the future, which a
// coroutine on the main thread can co_await without blocking. `work` must not throw (it hands
// an error back inside its value) and must touch nothing that the main thread owns.
template <typename Work> QFuture<std::invoke_result_t<Work&>> runOnWorkerThread(Work work) {
    using Result = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace orrisweave
