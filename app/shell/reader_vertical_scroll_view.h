#pragma once

#include <QPointer>
#include <QScrollArea>

class QAbstractScrollArea;
class QWheelEvent;

namespace orrisweave {

// A vertically scrolling view that hands sideways wheel motion to another scroll view: in Browse
// every column and the detail pane point at the strip of columns, so a sideways swipe over a
// column moves the strip while an upward one scrolls the column.
//
// Each wheel event with motion decides anew: it goes sideways when its horizontal motion is
// strictly larger than its vertical one, or when Shift is held. Events without motion (a
// gesture's end) follow the motion before them; a gesture's beginning, a wheel without gesture
// phases and a gesture's end clear the decision.
class ReaderVerticalScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit ReaderVerticalScrollView(QWidget* parent = nullptr);

    // Held weakly; none means every wheel event scrolls this view, sideways motion included.
    QAbstractScrollArea* horizontalScrollView() const { return horizontalScrollView_; }
    void setHorizontalScrollView(QAbstractScrollArea* view) { horizontalScrollView_ = view; }

    // Whether the wheel gesture in progress goes to the horizontal scroll view.
    bool isScrollingHorizontally() const { return scrollingHorizontally_; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void handOn(QWheelEvent* event);

    QPointer<QAbstractScrollArea> horizontalScrollView_;
    bool scrollingHorizontally_ = false;
};

} // namespace orrisweave
