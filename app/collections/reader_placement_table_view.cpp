/*
 * Draws a long list of rows while keeping widgets for the visible ones alone. Reloads, height
 * changes, scrolling, resizing and showing all end in updateVisibleRows, which measures the rows
 * in view, corrects the scroll range and then places cells. Positions come from `rows_`, where an
 * unmeasured row counts at an estimated height, so offsets below a row shift as it is measured.
 * Keys, mouse and assistive technology all change the selection through selectRow, which repaints,
 * reports and signals it. The data source is called back during layout, and layouts requested
 * meanwhile are ignored.
 */
#include "app/collections/reader_placement_table_view.h"

#include "app/collections/reader_placement_rows_accessibility.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

namespace orrisweave {

namespace {

constexpr int lineScroll = 24;

// Negative values become 0: rows 300 high in a viewport of 500 give -200, hence a scroll range of
// 0 to 0. Values too large for a scroll bar stop at the largest int.
int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace

ReaderPlacementTableView::ReaderPlacementTableView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(lineScroll);
    exposePlacementRowsToAccessibility();
}

ReaderPlacementTableView::~ReaderPlacementTableView() = default;

// A null source is allowed and leaves a table of no rows, with the old source's cells dropped.
void ReaderPlacementTableView::setDataSource(ReaderPlacementTableDataSource* source) {
    source_ = source;
    reloadData();
}

void ReaderPlacementTableView::reloadData() {
    ++rowsGeneration_;
    dropAllCells();
    // Recorded before any height is asked for, so that resizeEvent can tell whether the heights
    // still match the width.
    measuredWidth_ = rowWidth();
    const int count = source_ != nullptr ? std::max(0, source_->numberOfRows(*this)) : 0;
    // The first row's height serves as the estimate for the rest until they are measured. It is a
    // real answer for row 0, so that row is marked measured below and the source is not asked
    // twice.
    rows_.reset(count, count > 0 ? source_->heightOfRow(*this, 0) : 1);
    if (count > 0) {
        rows_.setMeasuredHeight(0, rows_.estimatedHeight());
    }
    // Runs after the reset, so the old row already lies outside the rows: its rectangle is empty
    // and its removal is not reported. Handlers of selectionChanged see the new row count, but no
    // cells yet.
    if (selectedRow_ >= count) {
        selectRow(-1);
    }
    clickedRow_ = -1;
    updateVisibleRows();
    viewport()->update();
}

// The measured height is kept; a row whose new cell needs another height also needs
// noteHeightOfRowChanged. For a row out of view nothing is built until it is scrolled to.
void ReaderPlacementTableView::reloadRow(int row) {
    if (row < 0 || row >= rows_.count()) {
        return;
    }
    dropCell(row);
    updateVisibleRows();
}

// The row's cell survives and is given its new geometry by the layout, as are the cells below it.
void ReaderPlacementTableView::noteHeightOfRowChanged(int row) {
    if (row < 0 || row >= rows_.count()) {
        return;
    }
    rows_.forget(row);
    updateVisibleRows();
    viewport()->update();
}

void ReaderPlacementTableView::noteHeightOfAllRowsChanged() {
    rows_.forgetAll();
    updateVisibleRows();
    viewport()->update();
}

void ReaderPlacementTableView::selectRow(int row) {
    // A row outside the table means no selection, so a caller cannot leave `selectedRow_` pointing
    // past the end.
    const int next = row >= 0 && row < rows_.count() ? row : -1;
    if (next == selectedRow_) {
        return;
    }
    const QRect before = rectOfRow(selectedRow_);
    const int previous = selectedRow_;
    selectedRow_ = next;
    viewport()->update(before);
    viewport()->update(rectOfRow(selectedRow_));
    reportSelection(previous);
    // Comes last, so a handler that reads the selection or changes it again finds the repaint and
    // the report for this change done.
    Q_EMIT selectionChanged();
}

ReaderPlacementRowAccessibility ReaderPlacementTableView::rowAccessibility(int row) const {
    if (!rowAccessibility_ || row < 0 || row >= rows_.count()) {
        return {};
    }
    return rowAccessibility_(row);
}

void ReaderPlacementTableView::activateRow(int row) {
    if (row < 0 || row >= rows_.count()) {
        return;
    }
    // The hook takes no row, so the row must be selected before it runs.
    scrollRowToVisible(row);
    selectRow(row);
    if (activate_) {
        activate_();
    }
}

void ReaderPlacementTableView::setExpandedRow(int row) {
    const int next = row >= 0 && row < rows_.count() ? row : -1;
    if (next == expandedRow_) {
        return;
    }
    const int previous = expandedRow_;
    expandedRow_ = next;
    if (!QAccessible::isActive()) {
        return;
    }
    // These flags name the states that changed, not their new values. Both are set because a row
    // that stops being expanded becomes collapsed, and the reverse.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    for (const int each : {previous, next}) {
        // The previous row can lie past the end, since a reload may shorten the table without
        // touching `expandedRow_`.
        if (each >= 0 && each < rows_.count()) {
            QAccessibleStateChangeEvent event(this, changed);
            event.setChild(each);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// After a reload from 10 rows to 5 with row 7 selected, neither a removal nor an addition is sent;
// if the table has the focus, row 0 is then reported focused through keyboardRow.
void ReaderPlacementTableView::reportSelection(int previous) {
    if (!QAccessible::isActive()) {
        return;
    }
    if (previous >= 0 && previous < rows_.count()) {
        QAccessibleEvent removed(this, QAccessible::SelectionRemove);
        removed.setChild(previous);
        QAccessible::updateAccessibility(&removed);
    }
    if (selectedRow_ >= 0) {
        QAccessibleEvent added(this, QAccessible::SelectionAdd);
        added.setChild(selectedRow_);
        QAccessible::updateAccessibility(&added);
    }
    if (hasFocus()) {
        reportFocusedRow();
    }
}

void ReaderPlacementTableView::reportFocusedRow() {
    const int row = keyboardRow();
    if (!QAccessible::isActive() || !hasFocus() || row < 0) {
        return;
    }
    // Tells the report queued by focusInEvent that a row has been named already, so it is not
    // announced twice.
    rowReportedFocused_ = true;
    QAccessibleEvent focused(this, QAccessible::Focus);
    focused.setChild(row);
    QAccessible::updateAccessibility(&focused);
}

int ReaderPlacementTableView::rowAt(QPoint viewportPosition) const {
    if (viewportPosition.x() < 0 || viewportPosition.x() >= viewport()->width()) {
        return -1;
    }
    // Added in 64 bits because a scroll position near the largest int would overflow with the
    // pointer's y. At offset 480, a point at y 30 looks up position 510.
    return rows_.rowAt(std::int64_t(scrollOffset()) + viewportPosition.y());
}

QRect ReaderPlacementTableView::rectOfRow(int row) const {
    if (row < 0 || row >= rows_.count()) {
        return {};
    }
    // Negative for a row that begins above the visible part.
    const auto top = rows_.offset(row) - scrollOffset();
    return {0, static_cast<int>(top), viewport()->width(), rows_.height(row)};
}

void ReaderPlacementTableView::scrollRowToVisible(int row) {
    if (row < 0 || row >= rows_.count()) {
        return;
    }
    // The bottom edge must come from the real height; with an estimate the row could end up partly
    // cut off.
    measure(row);
    const std::int64_t top = rows_.offset(row);
    const std::int64_t bottom = top + rows_.height(row);
    const int height = viewport()->height();
    const int offset = scrollOffset();
    updateScrollRange();
    // Scrolls the least that is needed. With a viewport of 400 at offset 600, a row from 960 to
    // 1040 ends below 1000, so the offset becomes 640; a row starting at 560 would set it to 560.
    if (top < offset) {
        setScrollOffset(clampToInt(top));
    } else if (bottom > std::int64_t(offset) + height) {
        setScrollOffset(clampToInt(bottom - height));
    }
}

int ReaderPlacementTableView::scrollOffset() const {
    return verticalScrollBar()->value();
}

void ReaderPlacementTableView::setScrollOffset(int offset) {
    // The bar clamps its value to its range, so a stale range would cut off a valid offset.
    updateScrollRange();
    verticalScrollBar()->setValue(offset);
    // Needed even though a moved bar lays out through scrollContentsBy: when the value does not
    // change, that is not called.
    updateVisibleRows();
}

void ReaderPlacementTableView::measure(int row) {
    if (!rows_.isMeasured(row)) {
        rows_.setMeasuredHeight(row, source_ != nullptr ? source_->heightOfRow(*this, row) : 1);
    }
}

void ReaderPlacementTableView::measureVisibleRows() {
    const int height = viewport()->height();
    if (rows_.count() == 0 || height <= 0) {
        return;
    }
    const std::int64_t top = scrollOffset();
    int row = rows_.rowAt(top);
    if (row < 0) {
        row = rows_.count() - 1;
    }
    // Measuring a row moves only the rows below it, so the first row stays where it is.
    for (std::int64_t y = rows_.offset(row); row < rows_.count() && y < top + height; ++row) {
        measure(row);
        y += rows_.height(row);
    }
}

void ReaderPlacementTableView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    bar->setPageStep(std::max(1, height));
    // Rows 1000 high in a viewport of 400 scroll from 0 to 600. Shrinking the range can move the
    // bar's value, which calls back into scrollContentsBy.
    bar->setRange(0, clampToInt(rows_.totalHeight() - height));
}

void ReaderPlacementTableView::updateVisibleRows() {
    // Changing the scroll range can move the bar and lead back here, as can a data source that
    // asks for a layout while answering. The pass already running covers the first case by
    // comparing offsets.
    if (layingOut_) {
        return;
    }
    layingOut_ = true;
    // Measuring can shorten the rows, which pulls the scroll position back; a second pass
    // measures what then comes into view.
    // Tables scrolled out of the strip measure nothing until they come into view.
    const bool onScreen = isOnScreen();
    // At offset 600 of 1000 with a viewport of 400, measuring that cuts the total to 900 pulls the
    // offset to 500, and the next pass measures from there. The limit of three keeps the work
    // bounded if heights do not settle.
    for (int pass = 0; pass < 3; ++pass) {
        const int before = scrollOffset();
        if (onScreen) {
            measureVisibleRows();
        }
        updateScrollRange();
        if (scrollOffset() == before) {
            break;
        }
    }
    placeCells(onScreen);
    // Cleared after the cells are placed, so that viewForRow cannot start a nested layout while
    // `cells_` is being filled.
    layingOut_ = false;
}

// Whether some of the viewport lies inside every ancestor up to the window: a column scrolled out
// of the strip is shown but clipped away. Only ancestors clip; siblings are not looked at, which
// keeps this cheap for a strip of 256 columns.
bool ReaderPlacementTableView::isOnScreen() const {
    if (!isVisible()) {
        return false;
    }
    const QWidget* widget = viewport();
    QRect area = widget->rect();
    while (!widget->isWindow() && widget->parentWidget() != nullptr) {
        // Moves the area into the parent's coordinates before clipping it there. A column at x
        // 1200 in a strip 1000 wide leaves an empty area and counts as off screen.
        area.translate(widget->pos());
        widget = widget->parentWidget();
        area &= widget->rect();
        if (area.isEmpty()) {
            return false;
        }
    }
    return !area.isEmpty();
}

void ReaderPlacementTableView::placeCells(bool onScreen) {
    if (!onScreen || source_ == nullptr || rows_.count() == 0) {
        dropAllCells();
        return;
    }
    const int offset = scrollOffset();
    const int first = std::max(0, rows_.rowAt(offset));
    // The last pixel inside the viewport decides: at offset 80 with height 120 that is 199, so a
    // row starting at 200 gets no cell. A negative answer means the rows end above the bottom, and
    // the last row is taken.
    int last = rows_.rowAt(std::int64_t(offset) + viewport()->height() - 1);
    if (last < 0) {
        last = rows_.count() - 1;
    }
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            it.value()->deleteLater();
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row) {
        QWidget* cell = cells_.value(row);
        if (cell == nullptr) {
            cell = source_->viewForRow(*this, row);
            // A null cell is not remembered, so the source is asked for this row again at the next
            // layout.
            if (cell == nullptr) {
                continue;
            }
            cell->setParent(viewport());
            cells_.insert(row, cell);
        }
        // Kept cells are moved too, since scrolling or measuring may have shifted their rows. A
        // newly parented widget is hidden until shown, and placing it first avoids a flash at the
        // wrong spot.
        cell->setGeometry(rectOfRow(row));
        cell->show();
    }
}

// Cells are deleted from the event loop: the one dropped may be running the handler that asked
// for the drop (a row's link button reloads its row).
void ReaderPlacementTableView::dropCell(int row) {
    if (QWidget* cell = cells_.take(row)) {
        cell->hide();
        cell->deleteLater();
    }
}

void ReaderPlacementTableView::dropAllCells() {
    for (QWidget* cell : std::as_const(cells_)) {
        cell->hide();
        cell->deleteLater();
    }
    cells_.clear();
}

QMenu* ReaderPlacementTableView::menuAt(QPoint viewportPosition) {
    if (!contextMenu_) {
        return nullptr;
    }
    // A point outside the rows still reaches the hook, as -1, so empty space can have a menu of
    // its own.
    return contextMenu_(rowAt(viewportPosition));
}

void ReaderPlacementTableView::moveSelection(int row) {
    if (rows_.count() == 0) {
        return;
    }
    // Up on row 0 asks for -1, which selectRow would take as clearing the selection; clamping
    // keeps the selection at the end it reached.
    const int target = std::clamp(row, 0, rows_.count() - 1);
    scrollRowToVisible(target);
    selectRow(target);
}

// Expects a valid row. From a row at 960 with a viewport of 400, down looks at 1360 and up at 560;
// a position past either end is clamped, so paging stops at the first or last row. Offsets of
// unmeasured rows are estimates, so the distance may differ from a page.
int ReaderPlacementTableView::rowAPageAway(int row, int direction) {
    const int page = std::max(1, viewport()->height());
    const std::int64_t y = rows_.offset(row) + std::int64_t(direction) * page;
    const int found = rows_.rowAt(std::clamp<std::int64_t>(y, 0, rows_.totalHeight() - 1));
    return found < 0 ? row : found;
}

void ReaderPlacementTableView::keyPressEvent(QKeyEvent* event) {
    const int count = rows_.count();
    const int selected = selectedRow_;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (activate_) {
            activate_();
        }
        event->accept();
        return;
    case Qt::Key_Left:
        if (moveLeft_) {
            moveLeft_();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Right:
        if (moveRight_) {
            moveRight_();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
        // Without a selection Up enters from the bottom and Down from the top. In an empty table
        // this passes -1, which moveSelection ignores.
        moveSelection(selected < 0 ? count - 1 : selected - 1);
        event->accept();
        return;
    case Qt::Key_Down:
        moveSelection(selected < 0 ? 0 : selected + 1);
        event->accept();
        return;
    case Qt::Key_Home:
        moveSelection(0);
        event->accept();
        return;
    case Qt::Key_End:
        moveSelection(count - 1);
        event->accept();
        return;
    case Qt::Key_PageUp:
        moveSelection(selected < 0 ? 0 : rowAPageAway(selected, -1));
        event->accept();
        return;
    case Qt::Key_PageDown:
        moveSelection(selected < 0 ? 0 : rowAPageAway(selected, 1));
        event->accept();
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ReaderPlacementTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    doubleClick_ = false;
    // Set before the selection changes, so a selectionChanged handler can already read clickedRow.
    clickedRow_ = rowAt(event->position().toPoint());
    if (clickedRow_ >= 0) {
        selectRow(clickedRow_);
    }
    event->accept();
}

// Qt sends press, release, double click, release: the first press has selected the row and its
// release has emitted `clicked`, so here the row is just noted for the second release.
void ReaderPlacementTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    pressed_ = true;
    doubleClick_ = true;
    clickedRow_ = rowAt(event->position().toPoint());
    event->accept();
}

// The click's action runs on release, as a double click's does; a double click sends only its
// own action, so its second release does not undo what it did (the focus it moved).
void ReaderPlacementTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    event->accept();
    // A reload between press and release has set this to -1, so the click is then reported as
    // outside the rows. A double click outside the rows emits nothing, while a single one emits
    // -1.
    const int row = clickedRow_;
    if (doubleClick_) {
        doubleClick_ = false;
        if (row >= 0) {
            Q_EMIT doubleClicked(row);
        }
        return;
    }
    Q_EMIT clicked(row);
}

void ReaderPlacementTableView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    QMenu* menu = menuAt(viewport()->mapFrom(this, event->pos()));
    if (menu == nullptr) {
        return;
    }
    // popup returns at once and the menu outlives this call, so it must delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ReaderPlacementTableView::wheelEvent(QWheelEvent* event) {
    // The base class handler is passed in as a callback, so the hand-off decides whether the table
    // scrolls for this event.
    handOff_.route(event, [this](QWheelEvent* own) { QAbstractScrollArea::wheelEvent(own); });
}

// Draws on the viewport, beneath the cells, which are its children and paint over it. Without a
// selection the rectangle is invalid and nothing is drawn.
void ReaderPlacementTableView::paintEvent(QPaintEvent* event) {
    const QRect selected = rectOfRow(selectedRow_);
    if (!selected.isValid() || !selected.intersects(event->rect())) {
        return;
    }
    QPainter painter(viewport());
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlpha(hasFocus() ? 70 : 35);
    painter.fillRect(selected, highlight);
}

int ReaderPlacementTableView::rowWidth() const {
    return std::max(1, width() - verticalScrollBar()->sizeHint().width());
}

void ReaderPlacementTableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A change of height alone keeps the measured heights, since they depend on the width.
    if (rowWidth() != measuredWidth_) {
        // The scroll position stays; only the rows' heights are asked for again.
        measuredWidth_ = rowWidth();
        rows_.forgetAll();
    }
    updateVisibleRows();
}

void ReaderPlacementTableView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // A hidden table holds no cells, because isOnScreen fails for it, so they are built here.
    updateVisibleRows();
}

// The distances are not needed: cells are placed afresh from the scroll position rather than
// shifted.
void ReaderPlacementTableView::scrollContentsBy(int, int) {
    updateVisibleRows();
    viewport()->update();
}

void ReaderPlacementTableView::reportRowFocusedOnEntry() {
    if (!rowReportedFocused_) {
        reportFocusedRow();
    }
}

void ReaderPlacementTableView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update(rectOfRow(selectedRow_));
    // The toolkit reports the table itself once this event is over; its row comes after.
    rowReportedFocused_ = false;
    // Queued on the table itself, so the call is dropped if the table is destroyed first; if the
    // focus has left by then, reportFocusedRow does nothing.
    QMetaObject::invokeMethod(this, &ReaderPlacementTableView::reportRowFocusedOnEntry,
                              Qt::QueuedConnection);
}

void ReaderPlacementTableView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // The highlight is fainter without the focus, so the selected row needs repainting.
    viewport()->update(rectOfRow(selectedRow_));
}

} // namespace orrisweave
