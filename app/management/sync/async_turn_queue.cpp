/*
 * Passes a single turn from task to task through a state that the queue and its turns share, so a
 * turn can end even after the queue is gone. An idle queue gives the turn at once; a busy one
 * parks a wakeup, and ending a turn wakes the front one.
 */
#include "app/management/sync/async_turn_queue.h"

#include <QCoreApplication>
#include <utility>

namespace orrisweave {

AsyncTurnQueue::Turn& AsyncTurnQueue::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        end();
        state_ = std::move(other.state_);
    }
    return *this;
}

AsyncTurnQueue::Turn::~Turn() {
    end();
}

void AsyncTurnQueue::Turn::end() {
    const std::shared_ptr<State> state = std::exchange(state_, nullptr);
    if (!state) {
        return;
    }
    if (state->waiting.empty()) {
        state->busy = false;
        return;
    }
    // The next in line goes on from the event loop, not inside whatever ended this turn.
    TaskWakeup next = std::move(state->waiting.front());
    // busy stays true during the handover, so a task that calls next() before the queued wake runs
    // lines up behind instead of taking the turn.
    state->waiting.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next]() mutable { next.wake(); }, Qt::QueuedConnection);
}

AsyncTurnQueue::AsyncTurnQueue() : state_(std::make_shared<Turn::State>()) {}

QCoro::Task<AsyncTurnQueue::Turn> AsyncTurnQueue::next() {
    const std::shared_ptr<Turn::State> state = state_;
    if (state->busy) {
        TaskWakeup wakeup;
        state->waiting.push_back(wakeup);
        co_await wakeup.wait(nullptr);
    }
    state->busy = true;
    co_return Turn(state);
}

} // namespace orrisweave
