#include "app/shell/reader_wheel_hand_off.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QWheelEvent>
#include <cstdlib>

namespace orrisweave {

namespace {

// Trackpads report pixels; mouse wheels only angles.
QPoint motionOf(const QWheelEvent& event) {
    return event.pixelDelta().isNull() ? event.angleDelta() : event.pixelDelta();
}

QPoint transposed(QPoint point) {
    return {point.y(), point.x()};
}

} // namespace

void ReaderWheelHandOff::route(QWheelEvent* event,
                               const std::function<void(QWheelEvent*)>& scrollSelf) {
    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::ScrollBegin || phase == Qt::NoScrollPhase) {
        scrollingHorizontally_ = false;
    }
    const QPoint motion = motionOf(*event);
    if (!motion.isNull()) {
        scrollingHorizontally_ = std::abs(motion.x()) > std::abs(motion.y()) ||
                                 event->modifiers().testFlag(Qt::ShiftModifier);
    }
    if (scrollingHorizontally_ && horizontalScrollView_) {
        handOn(event);
    } else {
        scrollSelf(event);
    }
    // Qt ends both a gesture and its momentum with ScrollEnd; the next gesture decides anew.
    if (phase == Qt::ScrollEnd) {
        scrollingHorizontally_ = false;
    }
}

// Mostly vertical motion sent sideways (Shift held) is turned sideways, and Shift dropped: the
// receiving scroll view would otherwise scroll its vertical bar, or scroll by pages.
void ReaderWheelHandOff::handOn(QWheelEvent* event) {
    QWidget* target = horizontalScrollView_->viewport();
    const QPoint motion = motionOf(*event);
    const bool turn = std::abs(motion.y()) > std::abs(motion.x());
    QWheelEvent forwarded(target->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                          turn ? transposed(event->pixelDelta()) : event->pixelDelta(),
                          turn ? transposed(event->angleDelta()) : event->angleDelta(),
                          event->buttons(), event->modifiers() & ~Qt::ShiftModifier, event->phase(),
                          event->inverted(), event->source(), event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    // Handed on is handled: Qt would otherwise offer the event to this view's parents, among
    // them, in Browse, the strip again.
    event->accept();
}

} // namespace orrisweave
