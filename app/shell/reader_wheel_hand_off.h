#pragma once

#include <QPointer>
#include <functional>

class QAbstractScrollArea;
class QWheelEvent;

namespace orrisweave {

// The routing of wheel events in a vertically scrolling view that hands sideways motion to
// another scroll view: in Browse every column and the detail pane point at the strip of columns,
// so a sideways swipe over a column moves the strip while an upward one scrolls the column.
//
// Each wheel event with motion decides anew: it goes sideways when its horizontal motion is
// strictly larger than its vertical one, or when Shift is held. Events without motion (a
// gesture's end) follow the motion before them; a gesture's beginning, a wheel without gesture
// phases and a gesture's end clear the decision. Views that scroll as a QScrollArea does use
// ReaderVerticalScrollView; views that draw their own rows hold one of these.
class ReaderWheelHandOff final {
public:
    // Held weakly; none means every wheel event scrolls the view itself, sideways included.
    QAbstractScrollArea* horizontalScrollView() const { return horizontalScrollView_; }
    void setHorizontalScrollView(QAbstractScrollArea* view) { horizontalScrollView_ = view; }

    // Whether the wheel gesture in progress goes to the horizontal scroll view.
    bool isScrollingHorizontally() const { return scrollingHorizontally_; }

    // Hands `event` on to the horizontal scroll view, or has `scrollSelf` scroll the view.
    void route(QWheelEvent* event, const std::function<void(QWheelEvent*)>& scrollSelf);

private:
    void handOn(QWheelEvent* event);

    QPointer<QAbstractScrollArea> horizontalScrollView_;
    bool scrollingHorizontally_ = false;
};

} // namespace orrisweave
