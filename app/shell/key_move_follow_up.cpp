/*
 * Queues the work of selection changes made during a key and runs it when the current row is
 * reported changed, or else when the outermost key handling returns.
 */
#include "app/shell/key_move_follow_up.h"

#include <utility>

namespace orrisweave {

void KeyMoveFollowUp::handleKey(const std::function<void()>& handle) {
    const bool outer = !std::exchange(inKey_, true);
    handle();
    if (outer) {
        inKey_ = false;
        runPending();
    }
}

void KeyMoveFollowUp::selectionChanged(std::function<void()> work) {
    if (inKey_) {
        pending_.push_back(std::move(work));
        return;
    }
    work();
}

void KeyMoveFollowUp::currentChanged() {
    runPending();
}

void KeyMoveFollowUp::runPending() {
    // In the order the selection changed; work may change the selection again.
    while (!pending_.empty()) {
        // The queue is emptied before the work runs, so work that queues more never changes the
        // vector being walked.
        std::vector<std::function<void()>> due = std::exchange(pending_, {});
        for (const std::function<void()>& work : due) {
            work();
        }
    }
}

} // namespace orrisweave
