/*
 * Answers questions of place, state, text and action for a model item or a button, so that
 * interfaces built for different views can give the same answers. Each function works from its
 * arguments alone and keeps nothing between calls. The state function places the item with the
 * rectangle function; both work in screen coordinates.
 */
#include "app/shell/reader_accessible_item.h"

#include "app/shell/reader_main_menu.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace orrisweave {

QRect accessibleItemRect(const QAbstractItemView& view, const QModelIndex& index) {
    return view.visualRect(index).translated(view.viewport()->mapToGlobal(QPoint(0, 0)));
}

QAccessible::State accessibleItemState(const QAbstractItemView& view, const QModelIndex& index) {
    QAccessible::State state;
    const QRect viewport(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size());
    // An item counts as visible as soon as a part of it shows. With the viewport at screen y 100
    // and 200 high, an item at viewport y 190 still does, while one at 200 starts at screen y 300,
    // just past the end.
    state.invisible = !view.isVisible() || !viewport.intersects(accessibleItemRect(view, index));
    const Qt::ItemFlags flags = index.flags();
    state.selectable = flags.testFlag(Qt::ItemIsSelectable);
    state.focusable = state.selectable;
    state.disabled = !flags.testFlag(Qt::ItemIsEnabled);
    if (QItemSelectionModel* selection = view.selectionModel()) {
        state.selected = selection->isSelected(index);
        // Focused means current here, whether or not the view itself has the keyboard focus.
        state.focused = selection->currentIndex() == index;
    }
    return state;
}

QString accessibleItemText(const QModelIndex& index, QAccessible::Text kind) {
    if (kind == QAccessible::Description) {
        return index.data(Qt::AccessibleDescriptionRole).toString();
    }
    if (kind != QAccessible::Name) {
        return {};
    }
    const QString name = index.data(Qt::AccessibleTextRole).toString();
    return name.isEmpty() ? index.data(Qt::DisplayRole).toString() : name;
}

QString accessibleButtonName(const QAbstractButton& button) {
    const QString name = button.accessibleName();
    return name.isEmpty() ? shownMenuText(button.text()) : name;
}

void addAccessibleButtonState(QAccessible::State& state, const QAbstractButton& button) {
    state.pressed = button.isDown();
    state.checkable = button.isCheckable();
    state.checked = button.isChecked();
}

QString accessibleButtonAction(const QAbstractButton& button) {
    if (!button.isEnabled()) {
        return {};
    }
    return button.isCheckable() ? QAccessibleActionInterface::toggleAction()
                                : QAccessibleActionInterface::pressAction();
}

bool isAccessibleButtonAction(const QString& action) {
    return action == QAccessibleActionInterface::pressAction() ||
           action == QAccessibleActionInterface::toggleAction();
}

} // namespace orrisweave
