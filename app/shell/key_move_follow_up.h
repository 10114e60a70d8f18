#pragma once

#include <functional>
#include <vector>

namespace orrisweave {

// What a list view does when its selection changes (its base class's selection events and
// repaint, its own redrawing of rows) held back, during a key's move, until the current row
// has changed. A move changes the selection first and the current row after it, and the current
// row's focus event is what a screen reader speaks: the row is then spoken first, before the
// view reports the selection and redraws. Outside a key (a click, a change made by the program)
// the work runs at once. Main thread only.
class KeyMoveFollowUp final {
public:
    KeyMoveFollowUp() = default;
    KeyMoveFollowUp(const KeyMoveFollowUp&) = delete;
    KeyMoveFollowUp& operator=(const KeyMoveFollowUp&) = delete;

    // Runs the view's own handling of a key; the work its selection changes called for
    // meanwhile runs once the current row has changed, or at the latest when the key is handled.
    void handleKey(const std::function<void()>& handle);
    // From the view's selectionChanged, with what it would do there.
    void selectionChanged(std::function<void()> work);
    // From the view's currentChanged, after its base class has sent the focus event.
    void currentChanged();

private:
    void runPending();

    bool inKey_ = false;
    std::vector<std::function<void()>> pending_;
};

} // namespace orrisweave
