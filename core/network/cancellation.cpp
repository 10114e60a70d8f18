/*
 * Lets coroutines wait for an event or a point in time and stop early when their task is
 * cancelled. A waiting coroutine leaves its handle in a state shared by the TaskWakeup, its copies
 * and the awaiter; the first of a wake, an interruption or a cancellation settles the outcome and
 * resumes it. The sleeps build on this with a timer that wakes them and a loop that checks the
 * clock again. Timeouts and cancellations reach a suspended coroutine as queued calls, so they
 * need a running event loop.
 */
#include "core/network/cancellation.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace orrisweave {

namespace detail {

struct TaskWakeupState {
    enum class Outcome { pending, woken, interrupted, cancelled };

    Outcome outcome = Outcome::pending;
    // Null until a coroutine suspends, and again once it has been resumed or its awaiter
    // destroyed.
    std::coroutine_handle<> waiter;

    // Later outcomes are dropped, so a queued cancellation that arrives after a wake changes
    // nothing. The outcome is stored before the resume because await_resume reads it to choose
    // between returning and throwing.
    void end(Outcome newOutcome) {
        if (outcome != Outcome::pending) {
            return;
        }
        outcome = newOutcome;
        // The handle is taken out before the call, so it cannot be resumed twice. Nothing here
        // touches the state afterwards, since the resumed coroutine may run to its end and drop
        // its references.
        if (std::coroutine_handle<> resumed = std::exchange(waiter, {})) {
            resumed.resume();
        }
    }
};

} // namespace detail

namespace {

using Outcome = detail::TaskWakeupState::Outcome;

// Queued calls that resume coroutines are delivered to the application object, which outlives
// every task, rather than to an object the resumed task might destroy while it is being called.
const QObject* resumeContext(const QObject* fallback) {
    const QObject* application = QCoreApplication::instance();
    return application != nullptr ? application : fallback;
}

// Below QTimer's limit of 2^31 - 1 milliseconds (about 24.8 days).
constexpr std::chrono::milliseconds longestTimerInterval = std::chrono::hours(24 * 24);

} // namespace

std::shared_ptr<TaskCancellation> TaskCancellation::create() {
    return std::shared_ptr<TaskCancellation>(new TaskCancellation());
}

void TaskCancellation::cancel() {
    // The exchange returns the old value, so of several calls only the first emits. The flag is
    // set before the signal, and slots already see the task as cancelled.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    Q_EMIT cancelled();
}

void TaskCancellation::throwIfCancelled() const {
    if (isCancelled()) {
        throw TaskCancelledError();
    }
}

void throwIfCancelled(const TaskCancellationHandle& cancellation) {
    if (cancellation) {
        cancellation->throwIfCancelled();
    }
}

QMetaObject::Connection onCancelled(const TaskCancellationHandle& cancellation,
                                    const QObject* context, std::function<void()> action) {
    if (!cancellation || context == nullptr) {
        return {};
    }
    // The signal is emitted only once, so a connection made now would never fire; the action runs
    // on the caller's stack instead.
    if (cancellation->isCancelled()) {
        action();
        return {};
    }
    // Queued, so that the action never runs inside cancel() itself.
    return QObject::connect(cancellation.get(), &TaskCancellation::cancelled, context,
                            std::move(action), Qt::QueuedConnection);
}

TaskWakeup::TaskWakeup() : state_(std::make_shared<detail::TaskWakeupState>()) {}

void TaskWakeup::wake() {
    state_->end(Outcome::woken);
}

void TaskWakeup::interrupt() {
    state_->end(Outcome::interrupted);
}

bool TaskWakeup::hasEnded() const {
    return state_->outcome != Outcome::pending;
}

TaskWakeup::Awaiter TaskWakeup::wait(TaskCancellationHandle cancellation) const {
    return Awaiter(state_, std::move(cancellation));
}

TaskWakeup::Awaiter::Awaiter(std::shared_ptr<detail::TaskWakeupState> state,
                             TaskCancellationHandle cancellation)
    : state_(std::move(state)), cancellation_(std::move(cancellation)) {}

TaskWakeup::Awaiter::~Awaiter() {
    QObject::disconnect(connection_);
    // Only reached with a waiter still set when the waiting coroutine is destroyed unresumed.
    if (state_) {
        // A later wake() then records its outcome without resuming a destroyed coroutine.
        state_->waiter = {};
    }
}

// With an outcome settled or the task cancelled, the coroutine goes straight to await_resume
// without suspending. A wake that came before the cancellation still counts as a wake there.
bool TaskWakeup::Awaiter::await_ready() const noexcept {
    return state_->outcome != Outcome::pending || (cancellation_ && cancellation_->isCancelled());
}

void TaskWakeup::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
    state_->waiter = waiter;
    if (!cancellation_) {
        return;
    }
    // A weak reference keeps a queued cancellation from prolonging the state's life; if the state
    // is gone when the call arrives, nothing happens.
    std::weak_ptr<detail::TaskWakeupState> weakState = state_;
    connection_ = QObject::connect(
        cancellation_.get(), &TaskCancellation::cancelled, resumeContext(cancellation_.get()),
        [weakState] {
            if (const std::shared_ptr<detail::TaskWakeupState> state = weakState.lock()) {
                state->end(Outcome::cancelled);
            }
        },
        Qt::QueuedConnection);
}

void TaskWakeup::Awaiter::await_resume() {
    QObject::disconnect(connection_);
    // The outcome is still pending here when await_ready found the task already cancelled, so that
    // case throws too.
    if (state_->outcome != Outcome::woken) {
        throw TaskCancelledError();
    }
}

QCoro::Task<void> cancellableSleepUntil(std::chrono::steady_clock::time_point deadline,
                                        TaskCancellationHandle cancellation) {
    using namespace std::chrono;
    throwIfCancelled(cancellation);
    // The clock decides, not the timer: a timeout that comes early or was capped leads to another
    // round. A deadline 60 days away takes rounds of 24, 24 and 12 days.
    for (steady_clock::time_point now = steady_clock::now(); now < deadline;
         now = steady_clock::now()) {
        // Rounded up, so 0.4 ms left becomes a 1 ms timer; rounding down would give 0 and spin
        // until the deadline.
        const milliseconds interval =
            std::min(ceil<milliseconds>(deadline - now), longestTimerInterval);
        // Each round needs a new wakeup, because one that has ended would let the next wait return
        // at once.
        TaskWakeup wakeup;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(
            &timer, &QTimer::timeout, resumeContext(&timer), [wakeup]() mutable { wakeup.wake(); },
            Qt::QueuedConnection);
        timer.start(interval);
        co_await wakeup.wait(cancellation);
    }
    // Catches a cancellation that came after the last wake had settled the outcome, or when the
    // deadline had already passed.
    throwIfCancelled(cancellation);
}

QCoro::Task<void> nextEventLoopTurn(TaskCancellationHandle cancellation) {
    TaskWakeup nextTurn;
    // The queued call owns a copy of the wakeup, so it may still run harmlessly after this
    // coroutine has ended through cancellation.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [nextTurn]() mutable { nextTurn.wake(); },
        Qt::QueuedConnection);
    co_await nextTurn.wait(cancellation);
}

QCoro::Task<void> cancellableSleepFor(std::chrono::milliseconds duration,
                                      TaskCancellationHandle cancellation) {
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    // The clock counts nanoseconds in 64 bits: a wait beyond its end saturates there.
    const milliseconds headroom =
        duration_cast<milliseconds>(steady_clock::time_point::max() - now);
    // A zero or negative duration keeps this value, so the sleep's loop body is never entered.
    steady_clock::time_point deadline = now;
    // Compared in milliseconds, before the conversion to the clock's finer unit could overflow.
    if (duration >= headroom) {
        deadline = steady_clock::time_point::max();
    } else if (duration > milliseconds::zero()) {
        deadline = now + duration_cast<steady_clock::duration>(duration);
    }
    co_await cancellableSleepUntil(deadline, std::move(cancellation));
}

} // namespace orrisweave
