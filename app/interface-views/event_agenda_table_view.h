#pragma once

#include "app/shell/reader_focused_item_view.h"

#include <QListView>
#include <functional>
#include <optional>

namespace orrisweave {

// The one-column table of the Events agenda. Up and Down move the selection to the previous or
// next event row, skipping section rows, whatever modifier keys are held; the selection is
// replaced, never extended, and at either end nothing changes. Other keys, and the mouse, work
// as in any list, except that a row that may not be selected never takes the selection.
class EventAgendaTableView final : public ReaderFocusedItemView<QListView> {
    Q_OBJECT

public:
    explicit EventAgendaTableView(QWidget* parent = nullptr);

    // Whether the row at an index is an event row that may take the selection. The owner sets it
    // once, holding itself weakly; without it no row qualifies for the arrow keys.
    void setEventRow(std::function<bool(int)> eventRow) { eventRow_ = std::move(eventRow); }
    const std::function<bool(int)>& eventRow() const { return eventRow_; }

    // The selected row; none without a selection.
    std::optional<int> selectedRow() const;
    // Selects exactly that row, or clears the selection for none.
    void selectOnly(std::optional<int> row);
    // Lays the rows out now rather than on the next pass of the event loop, so that the scroll
    // range is known at once.
    void layoutRowsNow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void moveToEventRow(int step);

    std::function<bool(int)> eventRow_;
};

} // namespace orrisweave
