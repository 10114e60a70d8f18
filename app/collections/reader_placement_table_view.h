#pragma once

#include "app/collections/reader_row_offsets.h"
#include "app/shell/reader_wheel_hand_off.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QString>
#include <functional>

class QMenu;

namespace orrisweave {

class ReaderPlacementTableView;

// What assistive technology is told of one row of a placement table.
struct ReaderPlacementRowAccessibility {
    QString name;
    // What the row shows under its title.
    QString description;
    // Whether activating the row opens a column beside it, and whether that column is open.
    bool opensColumn = false;
    bool columnOpen = false;
    // The action of the row's accessory, named as its button is; no name without an accessory.
    QString accessoryActionName;
    QString accessoryActionDescription;
    std::function<void()> accessoryAction;
};

// Where a placement table gets its rows. Heights are asked for lazily, only for rows about to be
// shown, and cells only for rows on screen; a cell is used once and never updated in place.
class ReaderPlacementTableDataSource {
public:
    virtual ~ReaderPlacementTableDataSource() = default;

    virtual int numberOfRows(const ReaderPlacementTableView& table) = 0;
    virtual int heightOfRow(const ReaderPlacementTableView& table, int row) = 0;
    // A new cell for the row, or null to leave the row empty; the table takes ownership.
    virtual QWidget* viewForRow(ReaderPlacementTableView& table, int row) = 0;

protected:
    ReaderPlacementTableDataSource() = default;
    ReaderPlacementTableDataSource(const ReaderPlacementTableDataSource&) = default;
    ReaderPlacementTableDataSource& operator=(const ReaderPlacementTableDataSource&) = default;
};

// The table of one collection column: rows of varying height, one column, single selection with
// an empty selection allowed. It holds real cell widgets only for the rows on screen (rows are
// positioned from lazily measured heights, ReaderRowOffsets), so a collection of 50,000
// placements costs what its visible rows cost. It is its own vertical scroll view and hands
// sideways wheel motion on as ReaderWheelHandOff describes.
//
// Input: a click on a row selects it and, on release, emits `clicked` with the row (-1 for a
// click outside the rows, which changes nothing); a double click emits `doubleClicked` instead.
// Up, Down, Home, End, Page Up and Page Down move the selection. Return and Enter run the
// `activate` hook, and are consumed when there is none; Left and Right run `moveLeft` and
// `moveRight` when set and otherwise take the ordinary route. A secondary click asks the
// `contextMenu` hook for the row under the pointer (-1 for none); without a hook there is no
// menu. Every change of the selection, the table's own or the owner's, emits `selectionChanged`.
//
// To assistive technology the table is a list whose items are its rows, described by the
// `rowAccessibility` hook; a change of the selection is reported on the rows, and the selected row
// is reported focused while the table has the focus (once the table itself has been, when the focus
// comes).
class ReaderPlacementTableView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ReaderPlacementTableView(QWidget* parent = nullptr);
    ~ReaderPlacementTableView() override;

    // Not owned; the owner clears it before it goes away.
    void setDataSource(ReaderPlacementTableDataSource* source);

    void setActivate(std::function<void()> hook) { activate_ = std::move(hook); }
    void setMoveLeft(std::function<void()> hook) { moveLeft_ = std::move(hook); }
    void setMoveRight(std::function<void()> hook) { moveRight_ = std::move(hook); }
    // The hook returns a new menu (the table owns and shows it), or null for none.
    void setContextMenu(std::function<QMenu*(int row)> hook) { contextMenu_ = std::move(hook); }
    // What a screen reader is told of the row.
    void setRowAccessibility(std::function<ReaderPlacementRowAccessibility(int row)> hook) {
        rowAccessibility_ = std::move(hook);
    }
    bool hasActivate() const { return bool(activate_); }
    bool hasMoveLeft() const { return bool(moveLeft_); }
    bool hasMoveRight() const { return bool(moveRight_); }
    bool hasContextMenu() const { return bool(contextMenu_); }

    ReaderWheelHandOff& wheelHandOff() { return handOff_; }

    // Asks the data source again for the row count; every height and cell is dropped. The
    // selection stays while its row still exists.
    void reloadData();
    // Builds the row's cell anew.
    void reloadRow(int row);
    // The row's height is asked for again when next needed.
    void noteHeightOfRowChanged(int row);
    void noteHeightOfAllRowsChanged();

    int numberOfRows() const { return rows_.count(); }
    // The `rowAccessibility` hook's answer for the row; empty without a hook or outside the rows.
    ReaderPlacementRowAccessibility rowAccessibility(int row) const;
    // Selects the row and runs the `activate` hook, as Return on it does.
    void activateRow(int row);
    // The row whose collection is open in the next column; -1 for none. A change is reported to
    // assistive technology as the expanded state of the rows concerned.
    int expandedRow() const { return expandedRow_; }
    void setExpandedRow(int row);
    // Counts the reloads, so that what stood for a row before one can tell it is out of date.
    quint64 rowsGeneration() const { return rowsGeneration_; }
    // -1 for none.
    int selectedRow() const { return selectedRow_; }
    // Where the keys stand, as a screen reader is told: the selected row, else the first (which
    // Down selects), so that a table taking the focus without a selection still names a row; -1
    // without rows.
    int keyboardRow() const { return selectedRow_ >= 0 || rows_.count() == 0 ? selectedRow_ : 0; }
    // Selects the row alone (-1 clears the selection), emitting selectionChanged when it changes.
    void selectRow(int row);
    void deselectAll() { selectRow(-1); }
    // The row of the last click; -1 when it was outside the rows.
    int clickedRow() const { return clickedRow_; }

    // The row under a point of the viewport; -1 for none.
    int rowAt(QPoint viewportPosition) const;
    // The row's rectangle in viewport coordinates (its height as measured so far).
    QRect rectOfRow(int row) const;
    void scrollRowToVisible(int row);
    // The top of the visible part of the rows (the vertical scroll position).
    int scrollOffset() const;
    // Scrolls to `offset`, kept within the rows.
    void setScrollOffset(int offset);
    const ReaderRowOffsets& rowOffsets() const { return rows_; }
    // The width rows are measured at: the table's width less room for its scroller, whether the
    // scroller shows or not, so that a scroller coming and going never changes a row's height.
    // Every height is asked for again when it changes.
    int rowWidth() const;

    // The cell of the row while it is on screen; null otherwise.
    QWidget* cellForRow(int row) const { return cells_.value(row); }
    qsizetype liveCellCount() const { return cells_.size(); }
    // Builds the cells of the rows now on screen and drops the others; runs by itself on
    // scrolling, resizing and showing. Owners call it when an ancestor scrolled the table.
    void updateVisibleRows();

    // What a secondary click at that point of the viewport offers; the caller owns the menu.
    QMenu* menuAt(QPoint viewportPosition);

Q_SIGNALS:
    void selectionChanged();
    void clicked(int row);
    void doubleClicked(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void measure(int row);
    // Measures the rows that fill the viewport from the scroll position, then sets the range.
    void measureVisibleRows();
    void updateScrollRange();
    void placeCells(bool onScreen);
    void dropCell(int row);
    void dropAllCells();
    bool isOnScreen() const;
    void moveSelection(int row);
    // Tells assistive technology that the selection moved from `previous` to the selected row.
    void reportSelection(int previous);
    void reportFocusedRow();
    // The focus came in: reports the selected row unless a move has already.
    void reportRowFocusedOnEntry();
    // The row a page away from `row` (`direction` -1 up, 1 down).
    int rowAPageAway(int row, int direction);

    ReaderPlacementTableDataSource* source_ = nullptr;
    ReaderRowOffsets rows_;
    QHash<int, QWidget*> cells_;
    int selectedRow_ = -1;
    int expandedRow_ = -1;
    int clickedRow_ = -1;
    bool pressed_ = false;
    bool doubleClick_ = false;
    bool layingOut_ = false;
    int measuredWidth_ = 0;
    std::function<void()> activate_;
    std::function<void()> moveLeft_;
    std::function<void()> moveRight_;
    std::function<QMenu*(int)> contextMenu_;
    std::function<ReaderPlacementRowAccessibility(int)> rowAccessibility_;
    quint64 rowsGeneration_ = 0;
    // Whether a row was reported focused since the focus came in.
    bool rowReportedFocused_ = false;
    ReaderWheelHandOff handOff_;
};

} // namespace orrisweave
