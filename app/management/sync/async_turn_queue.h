#pragma once

#include "core/network/cancellation.h"

#include <QCoro/QCoroTask>
#include <deque>
#include <memory>

namespace orrisweave {

// Lets tasks on the main thread take turns: each waits until every task that asked before it
// has ended its turn. First come, first served.
class AsyncTurnQueue {
public:
    // Held for the length of a turn; the turn ends when it is destroyed.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        friend class AsyncTurnQueue;
        struct State;
        explicit Turn(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void end();

        std::shared_ptr<State> state_;
    };

    AsyncTurnQueue();

    // Returns once it is the caller's turn.
    QCoro::Task<Turn> next();

private:
    std::shared_ptr<Turn::State> state_;
};

struct AsyncTurnQueue::Turn::State {
    bool busy = false;
    std::deque<TaskWakeup> waiting;
};

} // namespace orrisweave
