#pragma once

#include <QPoint>
#include <Qt>

class QWidget;

namespace orrisweave::test_support {

// Shows `window` and waits until the platform has exposed it; false when it never was.
bool showAndExpose(QWidget* window);

// Input delivered to a window the way the platform delivers it, so Qt's own hit testing picks
// the widget that receives it. `position` is in the coordinates of `widget` (any widget inside
// a shown window); the events go to its window.
void clickAt(QWidget* widget, QPoint position, Qt::MouseButton button = Qt::LeftButton);
// Two clicks in quick succession, which the platform reads as a double click.
void doubleClickAt(QWidget* widget, QPoint position);
// A click in the middle of `widget`.
void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);
// A press at `from`, a move to `to` and a release there, all in `widget`'s coordinates.
void drag(QWidget* widget, QPoint from, QPoint to);

} // namespace orrisweave::test_support
