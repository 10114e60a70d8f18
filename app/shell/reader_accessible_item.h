#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>

class QAbstractButton;
class QAbstractItemView;
class QModelIndex;

namespace orrisweave {

// What the rows and cells that the views expose to assistive tools say of the model item they
// stand for, and of a button standing in one. The item is one the view shows.

// Where the item is drawn, on the screen.
QRect accessibleItemRect(const QAbstractItemView& view, const QModelIndex& index);
// Whether it is on screen, selectable (and so focusable), enabled, selected and current.
QAccessible::State accessibleItemState(const QAbstractItemView& view, const QModelIndex& index);
// Its description, or its name (its accessible text, else its display text); nothing else.
QString accessibleItemText(const QModelIndex& index, QAccessible::Text kind);

// A button's accessible name, else its text as shown.
QString accessibleButtonName(const QAbstractButton& button);
// Whether it is down, checkable and checked.
void addAccessibleButtonState(QAccessible::State& state, const QAbstractButton& button);
// Its press or toggle action; none while it is disabled.
QString accessibleButtonAction(const QAbstractButton& button);
bool isAccessibleButtonAction(const QString& action);

} // namespace orrisweave
