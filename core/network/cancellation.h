#pragma once

#include "core/model/task_cancelled_error.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace orrisweave {

// Cooperative cancellation of a task. QCoro tasks cannot be cancelled from outside, so whoever
// starts a cancellable task creates one of these, keeps it, and hands a copy of the handle to the
// task; the task checks it after every co_await (`throwIfCancelled`) and hooks what it waits on
// to the `cancelled` signal. Lives on the thread that created it (the main thread).
class TaskCancellation final : public QObject {
    Q_OBJECT

public:
    static std::shared_ptr<TaskCancellation> create();

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    // Marks the task cancelled and emits `cancelled`; later calls do nothing.
    void cancel();
    // Throws TaskCancelledError once cancel() has been called.
    void throwIfCancelled() const;

Q_SIGNALS:
    void cancelled();

private:
    TaskCancellation() = default;

    std::atomic<bool> cancelled_ = false;
};

// Shared by the owner of a task and the task. A null handle is a task nobody can cancel.
// Coroutines take it by value: a reference would dangle across a suspension.
using TaskCancellationHandle = std::shared_ptr<TaskCancellation>;

// Throws TaskCancelledError when the task has been cancelled; a null handle never has been.
void throwIfCancelled(const TaskCancellationHandle& cancellation);

// Calls `action` on `context`'s thread once the task is cancelled: at once when it already is
// (the returned connection is then empty), otherwise when `cancelled` is emitted. Used to abort
// a transfer, for example. Nothing happens for a null handle or after `context` is destroyed.
QMetaObject::Connection onCancelled(const TaskCancellationHandle& cancellation,
                                    const QObject* context, std::function<void()> action);

namespace detail {
struct TaskWakeupState;
}

// A one-shot signal a coroutine can wait for, ended early by a cancellation:
//     TaskWakeup wakeup;          // give a copy to whoever will wake it
//     co_await wakeup.wait(cancellation);
// `wait` returns once `wake()` has been called (at once if it already was) and throws
// TaskCancelledError when the cancellation comes first or `interrupt()` was called. The waiting
// coroutine resumes on the caller's stack inside wake() or interrupt(), and from the event loop
// after a cancellation, never inside cancel(). Copies share one state; one coroutine may wait.
class TaskWakeup {
public:
    TaskWakeup();

    void wake();
    // Ends the wait with TaskCancelledError, as for a service that goes away while waited on.
    void interrupt();
    bool hasEnded() const;

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<detail::TaskWakeupState> state,
                TaskCancellationHandle cancellation);
        Awaiter(Awaiter&&) noexcept = default;
        Awaiter& operator=(Awaiter&&) = delete;
        ~Awaiter();

        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume();

    private:
        std::shared_ptr<detail::TaskWakeupState> state_;
        TaskCancellationHandle cancellation_;
        QMetaObject::Connection connection_;
    };

    Awaiter wait(TaskCancellationHandle cancellation) const;

private:
    std::shared_ptr<detail::TaskWakeupState> state_;
};

// Returns on the next turn of the calling thread's event loop, never inside the call that
// awaited it, so whatever a task then does happens after its starter has returned; fails with
// TaskCancelledError when the task is cancelled first (or already was).
QCoro::Task<void> nextEventLoopTurn(TaskCancellationHandle cancellation);

// Sleeps on the monotonic clock until `deadline`, however far away it is (single-shot timers
// are re-armed below their 24.8-day limit), and fails with TaskCancelledError as soon as the
// task is cancelled, also when it already was.
QCoro::Task<void> cancellableSleepUntil(std::chrono::steady_clock::time_point deadline,
                                        TaskCancellationHandle cancellation);
// The same for a duration from now; a negative duration returns at once (unless cancelled).
QCoro::Task<void> cancellableSleepFor(std::chrono::milliseconds duration,
                                      TaskCancellationHandle cancellation);

} // namespace orrisweave
