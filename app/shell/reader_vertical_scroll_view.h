#pragma once

#include "app/shell/reader_wheel_hand_off.h"

#include <QScrollArea>

class QAbstractScrollArea;
class QWheelEvent;

namespace orrisweave {

// A vertically scrolling view that hands sideways wheel motion to another scroll view, by the
// rule of ReaderWheelHandOff.
class ReaderVerticalScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit ReaderVerticalScrollView(QWidget* parent = nullptr);

    // Held weakly; none means every wheel event scrolls this view, sideways motion included.
    QAbstractScrollArea* horizontalScrollView() const { return handOff_.horizontalScrollView(); }
    void setHorizontalScrollView(QAbstractScrollArea* view) {
        handOff_.setHorizontalScrollView(view);
    }

    // Whether the wheel gesture in progress goes to the horizontal scroll view.
    bool isScrollingHorizontally() const { return handOff_.isScrollingHorizontally(); }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    ReaderWheelHandOff handOff_;
};

} // namespace orrisweave
