/*
 * Drives widgets through their top-level window. The mouse helpers turn a widget position into
 * window coordinates and aim at the window's handle, leaving the hit test to Qt, while turnWheel
 * does its own hit test and sends events straight to the widget found. The window must be shown
 * first, since windowHandle() is null until a native window exists.
 */
#include "tests/support/widgets/widget_input.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

namespace orrisweave::test_support {

namespace {

QWindow* windowOf(QWidget* widget) {
    return widget->window()->windowHandle();
}

QPoint inWindow(QWidget* widget, QPoint position) {
    return widget->mapTo(widget->window(), position);
}

} // namespace

bool showAndExpose(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

void clickAt(QWidget* widget, QPoint position, Qt::MouseButton button) {
    QTest::mouseClick(windowOf(widget), button, Qt::NoModifier, inWindow(widget, position));
}

void doubleClickAt(QWidget* widget, QPoint position) {
    QTest::mouseDClick(windowOf(widget), Qt::LeftButton, Qt::NoModifier,
                       inWindow(widget, position));
}

void click(QWidget* widget, Qt::MouseButton button) {
    clickAt(widget, widget->rect().center(), button);
}

void drag(QWidget* widget, QPoint from, QPoint to) {
    QWindow* window = windowOf(widget);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, inWindow(widget, from));
    // The halfway stop makes two moves with the button down: a drag from (0,0) to (40,0) passes
    // (20,0).
    QTest::mouseMove(window, inWindow(widget, (from + to) / 2));
    QTest::mouseMove(window, inWindow(widget, to));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, inWindow(widget, to));
}

bool turnWheel(QWidget* widget, int notches) {
    QWidget* window = widget->window();
    const QPoint middle = inWindow(widget, widget->rect().center());
    QTest::mouseMove(window->windowHandle(), middle);
    QWidget* target = window->childAt(middle);
    // The target may be a descendant, such as a scroll area's viewport; its mapFrom() below gives
    // the event local coordinates.
    if (target == nullptr || (target != widget && !widget->isAncestorOf(target))) {
        return false;
    }
    // A negative vertical delta scrolls down: 3 notches send three events of -120, -2 send two of
    // +120, and 0 sends none yet returns true.
    const QPoint notch(0, notches < 0 ? QWheelEvent::DefaultDeltasPerStep
                                      : -QWheelEvent::DefaultDeltasPerStep);
    for (int turned = 0; turned < std::abs(notches); ++turned) {
        QWheelEvent wheel(target->mapFrom(window, middle), window->mapToGlobal(middle), QPoint(),
                          notch, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace orrisweave::test_support
