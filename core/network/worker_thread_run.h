#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

namespace orrisweave {

// Coroutines and g++ 12. Inside a full statement that holds a co_await, g++ 12 destroys twice an
// object it builds in place there (GCC PRs c++/99576, 100611, 101367 and 101976, fixed in 13.1):
// - the exception of `throw co_await task;`, and any `throw` in the statement
//   (`flag ? co_await task : throw Error(text)`);
// - a lambda that copies a capture of class type, also when it becomes a std::function there or
//   goes to a function awaited in that statement (`co_await runOnWorkerThread([text] {…})`);
// - a ?: whose result is of class type;
// - a braced or designated aggregate with members of class type (or arrays of them, of any
//   number of dimensions, as in `std::array<QString, 2>{a, b}`) given as an argument, a
//   temporary awaitable such as `co_await Awaitable{text}`, and an aggregate built with
//   parentheses (`Request(url)`), which clang 14 cannot read at all.
// Build such an object in a statement of its own. Everything else comes out right, among it
// `const T x = co_await task;` for any T, structured bindings from a co_await,
// `co_await std::move(task)`, named and [&] lambdas, `f(co_await …)`, `co_return co_await …`,
// default arguments, and awaiting first and throwing after. scripts/check-coroutine-statements.sh,
// run by CI before the build, names each statement of these shapes.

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
