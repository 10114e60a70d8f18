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
// Turns the mouse wheel `notches` notches down (up when negative) with the cursor over the middle
// of `widget`, one notch at a time with the events handled in between, as a hand turns it. Qt
// hands a wheel event to the widget under the cursor, in its coordinates; so does this. False,
// and nothing turned, when what lies under the middle is not `widget` or inside it.
bool turnWheel(QWidget* widget, int notches);

} // namespace orrisweave::test_support
