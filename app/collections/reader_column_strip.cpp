/*
 * Lays widgets side by side in a strip and scrolls that strip sideways inside a scroll area. The
 * strip keeps an ordered list of views, and a change to that list moves nothing until arrange
 * runs. Both reveal and the wheel handler scroll by setting the horizontal bar, whose range must
 * match the strip's size.
 */
#include "app/collections/reader_column_strip.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace orrisweave {

namespace {

// One notch of a mouse wheel, in eighths of a degree.
constexpr int wheelNotch = 120;

} // namespace

ReaderColumnStackView::ReaderColumnStackView(QWidget* parent) : QWidget(parent) {
    resize(620, 600);
}

void ReaderColumnStackView::insertArrangedView(std::size_t index, QWidget* view) {
    view->setParent(this);
    // An index past the end appends: with 2 views, index 5 inserts at 2.
    arranged_.insert(
        arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())), view);
    // Giving a widget a new parent hides it, so it has to be shown again.
    view->show();
}

void ReaderColumnStackView::removeArrangedView(QWidget* view) {
    std::erase(arranged_, view);
}

void ReaderColumnStackView::arrange(int height) {
    int x = 0;
    for (QWidget* view : arranged_) {
        const int width = view->minimumWidth();
        view->setGeometry(x, 0, width, height);
        x += width;
    }
    resize(x, height);
}

ReaderColumnScrollView::ReaderColumnScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
}

void ReaderColumnScrollView::followStrip() {
    // The event is sent, not posted, so the range is already current when this returns.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

void ReaderColumnScrollView::reveal(const QWidget* view) {
    followStrip();
    QScrollBar* bar = horizontalScrollBar();
    const int left = view->mapTo(widget(), QPoint(0, 0)).x();
    const int right = left + view->width();
    const int shown = viewport()->width();
    // With the bar at 300 and 600 pixels shown, a view from 700 to 1000 moves the bar to 400.
    if (left < bar->value() || view->width() > shown) {
        bar->setValue(left);
    } else if (right > bar->value() + shown) {
        bar->setValue(right - shown);
    }
}

void ReaderColumnScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (didLayout_) {
        didLayout_();
    }
}

void ReaderColumnScrollView::wheelEvent(QWheelEvent* event) {
    // The strip never scrolls vertically and keeps vertical motion to itself.
    event->accept();
    const bool precise = !event->pixelDelta().isNull();
    const QPoint motion = precise ? event->pixelDelta() : event->angleDelta();
    int delta = motion.x();
    if (delta == 0 && event->modifiers().testFlag(Qt::ShiftModifier)) {
        delta = motion.y();
    }
    if (delta == 0) {
        return;
    }
    QScrollBar* bar = horizontalScrollBar();
    // Wheel notches scroll by lines; trackpads by the pixels they report.
    const double factor =
        precise ? 1.0
                : double(QApplication::wheelScrollLines()) * bar->singleStep() / double(wheelNotch);
    // With 3 lines and a single step of 20, one notch gives 120 * 0.5 = 60 pixels.
    bar->setValue(bar->value() - static_cast<int>(delta * factor));
}

} // namespace orrisweave
