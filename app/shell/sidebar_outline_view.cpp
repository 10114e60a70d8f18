/*
 * Shows a tree in a QTreeView whose row content sits in child widgets over the viewport, while the
 * delegate paints just the background. A layout pass walks the rows from the top of the viewport
 * to its bottom and gives each a pooled cell, plus a button if it has children; index vectors
 * parallel to the pools record which row a widget stands for at present. Geometry, scroll,
 * selection and focus changes go to the base class first and then run a pass, since placement
 * reads what the base has updated. Callbacks supply the content of the cells and the effect of a
 * click or Enter.
 */
#include "app/shell/sidebar_outline_view.h"

#include "app/shell/reader_accessible_rows.h"
#include "app/shell/sidebar_cell_view.h"
#include "app/shell/sidebar_model.h"

#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace orrisweave {

namespace {

// Side of the square disclosure button. It equals indentationStep, so the button fills the
// indentation column just left of its row: a row starting at x = 16 has its button from 0 to 16.
constexpr int disclosureSide = 16;

// Draws a row's background and selection only; the row's cell draws everything else.
class SidebarRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // initStyleOption() fills in the text and icon from the model, so both are cleared after it,
    // not before. What remains is the state and background that the style needs for its item
    // panel. Without a widget there is no style to ask and nothing is painted.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : nullptr;
        if (style) {
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, view);
        }
    }

    // The height includes the gap to the next row: 36 + 2 = 38 for the tall kinds, 30 + 2 = 32 for
    // the rest. placeRow() and drawRow() take the 2 pixels off again. The width is 0 because the
    // column is stretched to the view by its header.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto kind =
            static_cast<SidebarItem::Kind>(index.data(SidebarModel::KindRole).toInt());
        const bool tall = kind == SidebarItem::Kind::channel ||
                          kind == SidebarItem::Kind::welcome ||
                          kind == SidebarItem::Kind::directory;
        return {0, (tall ? SidebarOutlineView::tallRowHeight : SidebarOutlineView::rowHeight) +
                       SidebarOutlineView::rowSpacing};
    }
};

} // namespace

SidebarOutlineView::SidebarOutlineView(QWidget* parent) : ReaderFocusedItemView<QTreeView>(parent) {
    // The cells and disclosure buttons stand over the viewport, where the toolkit's tree has no
    // place for them: they go under their rows.
    exposeRowWidgetsToAccessibility(*this);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setIndentation(indentationStep);
    // Rows are 38 or 32 pixels high. With uniform heights the tree would measure one row and use
    // that height for the others.
    setUniformRowHeights(false);
    // The view does not take ownership of a delegate, so the parent given here is what deletes it.
    setItemDelegate(new SidebarRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click therefore leaves a Channel open or closed as it was; that changes through its
    // disclosure button or the arrow keys.
    setExpandsOnDoubleClick(false);
    // Rows jump straight to their final rectangles, which is where layoutRows() puts the cells.
    setAnimated(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

SidebarOutlineView::~SidebarOutlineView() = default;

// Without a model, or for a row without children, the inner condition is false and the answer is
// true. toggleDisclosure() in the controller passes this result as the new expanded state, so it
// must stay the exact opposite of an open row.
bool SidebarOutlineView::showsCollapsed(const QModelIndex& index) const {
    return !(model() && model()->hasChildren(index) && isExpanded(index));
}

// Walks up the ancestors and stops at the first closed one; a top-level row has none and passes at
// once. The scroll position plays no part, so a row scrolled out of the viewport still counts,
// though cellForRow() finds no cell for it.
bool SidebarOutlineView::hasRow(const QModelIndex& index) const {
    if (!index.isValid()) {
        return false;
    }
    for (QModelIndex ancestor = index.parent(); ancestor.isValid(); ancestor = ancestor.parent()) {
        if (!isExpanded(ancestor)) {
            return false;
        }
    }
    return true;
}

SidebarCellView* SidebarOutlineView::cellForRow(const QModelIndex& index) const {
    for (std::size_t position = 0; position < cells_.size(); ++position) {
        // Spare slots hold an invalid index, which would compare equal to an invalid argument,
        // hence the validity check as well.
        if (cellRows_[position] == index && index.isValid()) {
            return cells_[position];
        }
    }
    return nullptr;
}

QToolButton* SidebarOutlineView::disclosureButtonForRow(const QModelIndex& index) const {
    for (std::size_t position = 0; position < buttons_.size(); ++position) {
        if (buttonRows_[position] == index && index.isValid()) {
            return buttons_[position];
        }
    }
    return nullptr;
}

// Positions must be asked for in order, from 0 up: the pool grows by one when the position equals
// its size, and a lower position returns an existing cell. The viewport owns the cells. cellRows_
// grows in the same step so that both vectors can be indexed alike.
SidebarCellView* SidebarOutlineView::cell(std::size_t position) {
    if (position == cells_.size()) {
        auto* made = new SidebarCellView(viewport());
        made->setAttribute(Qt::WA_TransparentForMouseEvents);
        cells_.push_back(made);
        cellRows_.emplace_back();
    }
    return cells_[position];
}

QToolButton* SidebarOutlineView::button(std::size_t position) {
    if (position == buttons_.size()) {
        auto* made = new QToolButton(viewport());
        made->setAutoRaise(true);
        made->setFocusPolicy(Qt::NoFocus);
        // The closure keeps the position, not the row, because the button is reused for other rows
        // as the list scrolls. The row is looked up at the click and copied first, since the
        // handler may cause a new pass that rewrites buttonRows_. The position stays good because
        // the pool does not shrink.
        connect(made, &QToolButton::clicked, this, [this, position] {
            const QModelIndex row = buttonRows_[position];
            if (disclose_ && row.isValid()) {
                disclose_(row);
            }
        });
        buttons_.push_back(made);
        buttonRows_.emplace_back();
    }
    return buttons_[position];
}

// Filling a row runs callbacks and moves widgets, which can lead back here. layingOut_ turns such
// a nested call into a no-op, so the two counters and the pools are not disturbed halfway through
// a pass.
void SidebarOutlineView::layoutRows() {
    if (layingOut_ || model() == nullptr) {
        return;
    }
    layingOut_ = true;
    if (passStarted_) {
        passStarted_();
    }
    std::size_t cells = 0;
    std::size_t buttons = 0;
    const int bottom = viewport()->height();
    // Starts at the row under the viewport's top edge, which may be partly scrolled off, and ends
    // at the first row that begins at or below the bottom edge. In an empty tree indexAt() is
    // invalid, so the loop does nothing and the whole pool becomes spare.
    for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
        if (visualRect(index).top() >= bottom) {
            break;
        }
        placeRow(index, cells, buttons);
    }
    // With 12 cells in the pool and 9 rows on screen, positions 9 to 11 are hidden and kept for
    // later. Their indexes are cleared so that cellForRow() does not report a hidden cell for a
    // row that has scrolled away.
    for (std::size_t spare = cells; spare < cells_.size(); ++spare) {
        cells_[spare]->hide();
        cellRows_[spare] = QPersistentModelIndex();
    }
    for (std::size_t spare = buttons; spare < buttons_.size(); ++spare) {
        buttons_[spare]->hide();
        buttonRows_[spare] = QPersistentModelIndex();
    }
    layingOut_ = false;
}

// The two counters advance separately, because a row without children takes a cell but no button.
// With a Channel and its three views above it, the next Channel gets cell 4 but button 1, which is
// why the buttons have their own index vector.
void SidebarOutlineView::placeRow(const QModelIndex& index, std::size_t& cells,
                                  std::size_t& buttons) {
    const QRect rect = visualRect(index);
    const std::size_t cellPosition = cells++;
    SidebarCellView* rowCell = cell(cellPosition);
    cellRows_[cellPosition] = index;
    // Half the spacing goes above the cell and half below: a 38-pixel row at y = 76 has its cell
    // from 77, 36 pixels high. The cell reaches the right edge of the viewport, whatever the row's
    // depth.
    rowCell->setGeometry(rect.left(), rect.top() + rowSpacing / 2,
                         viewport()->width() - rect.left(), rect.height() - rowSpacing);
    if (configureCell_) {
        configureCell_(*rowCell, index);
    }
    // Emphasis needs both selection and focus, so it is set again on each pass, and changes of
    // either run one.
    rowCell->setEmphasized(selectionModel() && selectionModel()->isSelected(index) && hasFocus());
    rowCell->show();

    if (!model()->hasChildren(index)) {
        return;
    }
    const std::size_t buttonPosition = buttons++;
    QToolButton* disclosure = button(buttonPosition);
    buttonRows_[buttonPosition] = index;
    disclosure->setGeometry(rect.left() - indentationStep,
                            rect.top() + (rect.height() - disclosureSide) / 2, disclosureSide,
                            disclosureSide);
    disclosure->setArrowType(isExpanded(index) ? Qt::DownArrow : Qt::RightArrow);
    if (labelButton_) {
        labelButton_(*disclosure, index);
    }
    disclosure->show();
}

void SidebarOutlineView::updateGeometries() {
    QTreeView::updateGeometries();
    layoutRows();
}

void SidebarOutlineView::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    layoutRows();
}

// The follow-up receives the work as a closure with its own copies of both selections, so it does
// not depend on how long the arguments live. The pass comes after the base class and refreshes the
// cells' emphasis.
void SidebarOutlineView::selectionChanged(const QItemSelection& selected,
                                          const QItemSelection& deselected) {
    keyMoveFollowUp_.selectionChanged([this, selected, deselected] {
        QTreeView::selectionChanged(selected, deselected);
        layoutRows();
    });
}

void SidebarOutlineView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    ReaderFocusedItemView<QTreeView>::currentChanged(current, previous);
    keyMoveFollowUp_.currentChanged();
}

QModelIndex SidebarOutlineView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    QModelIndex next = QTreeView::moveCursor(action, modifiers);
    // The keyboard passes over the rows that cannot be selected (headers, status rows), in the
    // direction it was going; with none beyond, it stays where it was.
    const bool upward =
        action == MoveUp || action == MovePageUp || action == MoveEnd || action == MovePrevious;
    // Home searches downward and End upward, since those are the directions in which rows remain.
    // If the first row is a header, Home lands on it and then moves on to the first selectable row
    // below.
    const bool downward =
        action == MoveDown || action == MovePageDown || action == MoveHome || action == MoveNext;
    if (!upward && !downward) {
        return next;
    }
    while (next.isValid() && !model()->flags(next).testFlag(Qt::ItemIsSelectable)) {
        next = upward ? indexAbove(next) : indexBelow(next);
    }
    return next.isValid() ? next : currentIndex();
}

QItemSelectionModel::SelectionFlags
SidebarOutlineView::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // A click on a header, a status row or the empty area below the rows leaves the selection
    // as it is.
    if (!index.isValid() || !model()->flags(index).testFlag(Qt::ItemIsSelectable)) {
        return QItemSelectionModel::NoUpdate;
    }
    return QTreeView::selectionCommand(index, event);
}

void SidebarOutlineView::keyPressEvent(QKeyEvent* event) {
    // Arrow keys move the selection and open or close Channels as the tree view does; Return and
    // Enter act on the current row as a click does, so the keyboard can also reach a row that is
    // selected already (the collapsed Channel being read opens its Home page).
    const bool activation = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter arrives with KeypadModifier set, so that flag is masked out before
    // checking that no modifier is held. Shift+Return, for example, still goes to the tree. The
    // key is accepted even without a current row.
    if (activation && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (activate_ && currentIndex().isValid()) {
            activate_(currentIndex());
        }
        event->accept();
        return;
    }
    keyMoveFollowUp_.handleKey([&] { QTreeView::keyPressEvent(event); });
}

// Focus affects two layers: the cells' emphasis, set by the pass, and the highlight colour chosen
// in drawRow(), which needs the repaint.
void SidebarOutlineView::focusInEvent(QFocusEvent* event) {
    ReaderFocusedItemView<QTreeView>::focusInEvent(event);
    layoutRows();
    viewport()->update();
}

void SidebarOutlineView::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    layoutRows();
    viewport()->update();
}

void SidebarOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // Only the focused outline shows its selection in the accent colour (its cells then draw in
    // the selected-text colour); otherwise the selection is quiet and the cell keeps its colours.
    QStyleOptionViewItem row = option;
    // The spacing between rows stays clear of the selection, in the indentation too.
    row.rect.adjust(0, rowSpacing / 2, 0, -(rowSpacing / 2));
    if (!hasFocus()) {
        row.palette.setBrush(QPalette::Highlight, row.palette.brush(QPalette::Midlight));
    }
    QTreeView::drawRow(painter, row, index);
}

void SidebarOutlineView::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
    // The disclosure buttons stand in the branch area.
}

void SidebarOutlineView::startDrag(Qt::DropActions) {
    QModelIndexList draggable;
    const QModelIndexList selected = selectedIndexes();
    for (const QModelIndex& index : selected) {
        if (model()->flags(index).testFlag(Qt::ItemIsDragEnabled)) {
            draggable.append(index);
        }
    }
    // Rows that cannot be dragged are left out, and when none is left no drag starts. The QDrag
    // takes ownership of the data.
    QMimeData* data = draggable.isEmpty() ? nullptr : model()->mimeData(draggable);
    if (data == nullptr) {
        return;
    }
    // The drop itself stores the new order; nothing is removed here afterwards.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void SidebarOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    // The source is null for a drag from another application, so that is refused here too, as it
    // is on move and drop.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeView::dragEnterEvent(event);
}

void SidebarOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeView::dragMoveEvent(event);
}

void SidebarOutlineView::dropEvent(QDropEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeView::dropEvent(event);
}

} // namespace orrisweave
