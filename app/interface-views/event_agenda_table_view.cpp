/*
 * A single-selection list whose Up and Down keys step from event to event and pass over section
 * rows. The eventRow_ callback tells which rows are events; while it is unset, those keys select
 * nothing. They change the selection through selectOnly(), whereas other input goes through
 * selectionCommand().
 */
#include "app/interface-views/event_agenda_table_view.h"

#include <QKeyEvent>

namespace orrisweave {

EventAgendaTableView::EventAgendaTableView(QWidget* parent)
    : ReaderFocusedItemView<QListView>(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Sections and events differ in height, and uniform sizes would give every row the height of
    // the first.
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

std::optional<int> EventAgendaTableView::selectedRow() const {
    if (!selectionModel()) {
        return std::nullopt;
    }
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return selected.first().row();
}

void EventAgendaTableView::selectOnly(std::optional<int> row) {
    if (!selectionModel() || !model()) {
        return;
    }
    if (!row) {
        selectionModel()->clearSelection();
        // clearSelection() leaves the current index where it was, so it is reset separately;
        // NoUpdate keeps this call from touching the selection.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    selectionModel()->setCurrentIndex(model()->index(*row, 0), QItemSelectionModel::ClearAndSelect);
}

void EventAgendaTableView::layoutRowsNow() {
    // Runs a layout still pending after a change first, so that updateGeometries() sets the scroll
    // range from the new row positions.
    executeDelayedItemsLayout();
    updateGeometries();
}

void EventAgendaTableView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Down:
        moveToEventRow(+1);
        event->accept();
        return;
    case Qt::Key_Up:
        moveToEventRow(-1);
        event->accept();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

void EventAgendaTableView::moveToEventRow(int step) {
    if (!model()) {
        return;
    }
    const int rows = model()->rowCount();
    const std::optional<int> selected = selectedRow();
    // Without a selection the search starts just outside the list, so Down tries row 0 first and
    // Up the last row. With events at 1, 2 and 4 and a section at 3, Down from 2 lands on 4; Down
    // from 4 finds nothing and keeps the selection.
    const int start = selected ? *selected : (step > 0 ? -1 : rows);
    for (int candidate = start + step; candidate >= 0 && candidate < rows; candidate += step) {
        if (eventRow_ && eventRow_(candidate)) {
            selectOnly(candidate);
            scrollTo(model()->index(candidate, 0));
            return;
        }
    }
}

QItemSelectionModel::SelectionFlags
EventAgendaTableView::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // Page Down, Home, a click or type-to-select may land on a section row: the selection stays
    // where it is instead of being cleared.
    if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable)) {
        return QItemSelectionModel::NoUpdate;
    }
    return QListView::selectionCommand(index, event);
}

} // namespace orrisweave
