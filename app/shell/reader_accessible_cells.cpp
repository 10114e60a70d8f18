/*
 * Lets assistive tools reach the controls set in a table view's cells, by giving the table an
 * accessibility interface whose children are header sections, cells and the table's remaining
 * widgets. exposeCellWidgetsToAccessibility marks a table with a property and registers a maker,
 * which tests that mark before it answers for the table, its viewport or a widget in a cell. The
 * table makes cell and header interfaces on demand and remembers their ids, while a cell looks up
 * its widget in the view at each question. An event filter gives Space the same press that the
 * cell's action offers.
 */
#include "app/shell/reader_accessible_cells.h"

#include "app/shell/reader_accessible_item.h"
#include "app/shell/reader_accessible_part.h"
#include "app/shell/reader_accessible_view_parts.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPointer>
#include <QTableView>
#include <QWindow>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

const char* const exposedProperty = "readerExposesCellWidgets";

// An object without the property yields an invalid variant, which reads as false, so unmarked
// tables keep their usual interfaces.
bool exposesCells(const QObject* object) {
    return object != nullptr && object->property(exposedProperty).toBool();
}

// The table whose cell holds `widget`, and the widget set in that cell.
struct CellPlace {
    QTableView* table = nullptr;
    QWidget* cellWidget = nullptr;
};

// Climbs from the widget until it stands directly in the viewport of a marked table. For a button
// in a holder set as a cell, the first step finds no table above the holder, and the second
// returns the table with the holder as the cell's widget. A window ends the climb, so a dialog or
// popup opened from a cell does not count as part of it.
CellPlace cellPlaceOf(QWidget* widget) {
    for (QWidget* inside = widget; inside != nullptr; inside = inside->parentWidget()) {
        QWidget* viewport = inside->parentWidget();
        if (viewport == nullptr || inside->isWindow()) {
            break;
        }
        auto* table = qobject_cast<QTableView*>(viewport->parentWidget());
        // A header's own viewport also has the table as its grandparent; the comparison with the
        // table's viewport keeps it from passing for a cell widget.
        if (table != nullptr && table->viewport() == viewport && exposesCells(table)) {
            return {table, inside};
        }
    }
    return {};
}

// Tries the cell under the widget's centre first, which costs one lookup. The answer counts only
// if that cell really holds the widget, as another cell may lie under it. The scan that follows
// may ask for each cell in turn: 5000 lookups for 1000 rows of 5 columns.
QModelIndex indexOfCellWidget(const QTableView& table, const QWidget* cellWidget) {
    const QModelIndex shown = table.indexAt(cellWidget->geometry().center());
    if (shown.isValid() && table.indexWidget(shown) == cellWidget) {
        return shown;
    }
    // Out of sight the widget stands anywhere.
    const QAbstractItemModel* model = table.model();
    for (int row = 0; model != nullptr && row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            if (table.indexWidget(index) == cellWidget) {
                return index;
            }
        }
    }
    return {};
}

// The controls a cell's widget holds: the widget itself when it takes focus, else those of
// its descendants that do (not those inside another control).
QList<QWidget*> cellControls(QWidget* cellWidget) {
    if (cellWidget == nullptr) {
        return {};
    }
    if (cellWidget->focusPolicy() != Qt::NoFocus) {
        return {cellWidget};
    }
    QList<QWidget*> controls;
    const auto descendants = cellWidget->findChildren<QWidget*>();
    for (QWidget* descendant : descendants) {
        if (descendant->focusPolicy() == Qt::NoFocus || descendant->isWindow()) {
            continue;
        }
        // Parents come before their descendants in the list, so comparing with the controls kept
        // so far is enough: a spin box is kept and the line edit inside it is left out.
        const bool nested = std::any_of(controls.begin(), controls.end(), [descendant](QWidget* c) {
            return c->isAncestorOf(descendant);
        });
        if (!nested) {
            controls.append(descendant);
        }
    }
    return controls;
}

QAccessibleInterface* cellInterface(QTableView* table, const QModelIndex& index);

// The cell whose widget `widget` is; none for a widget inside it, or one in no cell (any more).
// A hidden one (on its way out of its cell) is the table's.
QAccessibleInterface* cellHolding(QWidget* widget) {
    const CellPlace place = cellPlaceOf(widget);
    if (place.table == nullptr || place.cellWidget != widget || widget->isHidden()) {
        return nullptr;
    }
    const QModelIndex index = indexOfCellWidget(*place.table, widget);
    return index.isValid() ? cellInterface(place.table, index) : nullptr;
}

// The button a cell holds as its only control, if it does.
QAbstractButton* cellButton(QWidget* cellWidget) {
    // Two controls, say a button and a check box, give none: the cell then stays an ordinary cell
    // without an action, because one press could not tell which of them is meant.
    const QList<QWidget*> controls = cellControls(cellWidget);
    return controls.size() == 1 ? qobject_cast<QAbstractButton*>(controls.first()) : nullptr;
}

// One cell of the table. It stores just the table and a persistent index and works out everything
// else when asked, so a widget set or replaced later needs no update here. It has no QObject of
// its own, so the toolkit cannot tell when it should go: the table interface registers it,
// remembers its id and deletes it.
class AccessibleCell final : public QAccessibleInterface,
                             public QAccessibleTableCellInterface,
                             public QAccessibleActionInterface {
public:
    AccessibleCell(QTableView* table, const QModelIndex& index) : table_(table), index_(index) {}

    const QPersistentModelIndex& index() const { return index_; }

    bool isValid() const override {
        // The persistent index turns invalid when its row or column is removed; the model
        // comparison catches a table that was given another model while the old one lives on.
        return !table_.isNull() && index_.isValid() && index_.model() == table_->model();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_ ? table_->window()->windowHandle() : nullptr; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        // The action interface is offered just while the cell holds a single button, so the answer
        // can change when the cell's widget does.
        if (type == QAccessible::ActionInterface && button() != nullptr) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return nullptr;
    }

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(table_.data());
    }
    // The widget set in the cell, if any: a control, or what draws the cell or holds its
    // controls.
    int childCount() const override { return cellWidget() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QWidget* widget = cellWidget();
        return index == 0 && widget != nullptr ? QAccessible::queryAccessibleInterface(widget)
                                               : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* widget = cellWidget();
        // Compares the widgets behind the interfaces, not the interface pointers, so any interface
        // that stands for the widget is recognized.
        return child != nullptr && widget != nullptr && child->object() == widget ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* inside = child(0);
        return inside != nullptr && inside->rect().contains(x, y) ? inside : nullptr;
    }

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) {
            return {};
        }
        // The item's own text comes first. Only a missing name is made up from the controls;
        // another kind of text, such as a description, stays empty. A cell without text that holds
        // the buttons "Retry" and "Remove" is named "Retry, Remove".
        if (const QString text = accessibleItemText(index_, kind);
            !text.isEmpty() || kind != QAccessible::Name) {
            return text;
        }
        QStringList names;
        for (QWidget* control : controls()) {
            if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control)) {
                const QString name = read->text(QAccessible::Name);
                if (!name.isEmpty()) {
                    names.append(name);
                }
            }
        }
        return names.join(u", ");
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        return isValid() ? accessibleItemRect(*table_, index_) : QRect();
    }
    // A cell that holds just a button is that button where the keys reach it: Space presses it.
    QAccessible::Role role() const override {
        return button() != nullptr ? QAccessible::PushButton : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        if (!isValid()) {
            // An invalid cell must not reach accessibleItemState, which is given the table by
            // reference and needs it to be alive.
            QAccessible::State state;
            state.invalid = true;
            return state;
        }
        QAccessible::State state = accessibleItemState(*table_, index_);
        // A blank cell says nothing: the keys pass it with its row.
        state.focusable = state.selectable && !text(QAccessible::Name).isEmpty();
        return state;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QAccessibleInterface* table = parent();
        QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
        // A table that has gone yields no interface, so the first test also guards the use of
        // `table_` in the second.
        if (cells == nullptr || table_->horizontalHeader()->isHidden()) {
            return {};
        }
        // The corner comes first in the header row.
        return {table->child(columnIndex() + 1)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return index_.column(); }
    int rowIndex() const override { return index_.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override {
        // The button is looked up afresh for each question, and doAction tests again that it is
        // enabled, since it may have changed after a tool read the action names.
        QAbstractButton* pressed = button();
        return pressed != nullptr && pressed->isEnabled() ? QStringList{pressAction()}
                                                          : QStringList();
    }
    void doAction(const QString& name) override {
        QAbstractButton* pressed = button();
        if (name == pressAction() && pressed != nullptr && pressed->isEnabled()) {
            // The click runs the button's handlers, which may remove the row and this interface
            // with it, so nothing may touch the members afterwards.
            pressed->click();
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        // This names the key that CellButtonKeys handles; the two must stay the same.
        return name == pressAction() ? QStringList{u"Space"_s} : QStringList();
    }

private:
    QList<QWidget*> controls() const {
        return isValid() ? cellControls(table_->indexWidget(index_)) : QList<QWidget*>();
    }
    QAbstractButton* button() const { return cellButton(cellWidget()); }
    // A hidden widget counts as none, because the table lists it among its own parts; otherwise it
    // would be reported under two parents.
    QWidget* cellWidget() const {
        QWidget* widget = isValid() ? table_->indexWidget(index_) : nullptr;
        return widget != nullptr && !widget->isHidden() ? widget : nullptr;
    }

    QPointer<QTableView> table_;
    QPersistentModelIndex index_;
};

// A header section (or, at -1, the corner where the two headers meet).
class AccessibleHeaderCell final : public ReaderAccessiblePart {
public:
    // Section -1 stands for the corner whatever the orientation; the table makes it as a
    // horizontal one.
    AccessibleHeaderCell(QTableView* table, Qt::Orientation orientation, int section)
        : ReaderAccessiblePart(table), table_(table), orientation_(orientation), section_(section) {
    }

    Qt::Orientation orientation() const { return orientation_; }
    int section() const { return section_; }

    bool isValid() const override { return !table_.isNull() && table_->model() != nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid() || section_ < 0 || kind != QAccessible::Name) {
            return {};
        }
        // The accessible text wins over the displayed one, so a model can give a section a spoken
        // name that differs from what it draws.
        for (const int role : {int(Qt::AccessibleTextRole), int(Qt::DisplayRole)}) {
            const QString text =
                table_->model()->headerData(section_, orientation_, role).toString();
            if (!text.isEmpty()) {
                return text;
            }
        }
        return {};
    }

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QHeaderView* header =
            orientation_ == Qt::Horizontal ? table_->horizontalHeader() : table_->verticalHeader();
        if (section_ < 0) {
            // The corner has no section to measure, so its size comes from both headers: a row
            // header 30 wide and a column header 24 high give 30 by 24, starting just inside the
            // frame.
            const QPoint origin =
                table_->mapToGlobal(QPoint(table_->frameWidth(), table_->frameWidth()));
            return {origin,
                    QSize(table_->verticalHeader()->width(), table_->horizontalHeader()->height())};
        }
        // The position already takes scrolling into account and can be negative: the first
        // section, scrolled 40 pixels to the left, starts at -40. The rectangle is built in the
        // header viewport's coordinates and then moved to the screen's.
        const int start = header->sectionViewportPosition(section_);
        const int size = header->sectionSize(section_);
        const QRect local = orientation_ == Qt::Horizontal ? QRect(start, 0, size, header->height())
                                                           : QRect(0, start, header->width(), size);
        return local.translated(header->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override {
        if (section_ < 0) {
            return QAccessible::Pane;
        }
        return orientation_ == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invalid = !isValid();
        if (!state.invalid) {
            const QHeaderView* header = orientation_ == Qt::Horizontal ? table_->horizontalHeader()
                                                                       : table_->verticalHeader();
            const QHeaderView* other = orientation_ == Qt::Horizontal ? table_->verticalHeader()
                                                                      : table_->horizontalHeader();
            // A section needs just its own header shown, but the corner exists only where both
            // headers are, so it also asks the other one.
            state.invisible =
                !table_->isVisible() || header->isHidden() || (section_ < 0 && other->isHidden());
        }
        return state;
    }

private:
    QPointer<QTableView> table_;
    Qt::Orientation orientation_;
    int section_;
};

// The table: its header sections and cells as children, row by row, laid out as the item view
// numbers them in its own accessibility events: a header row (the corner, then the column
// headers) and a header column (the row headers) always count, shown or hidden, so that the
// child an event names is the cell it means. A hidden header's sections are invisible children.
class AccessibleCellTable final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit AccessibleCellTable(QTableView* table)
        : QAccessibleWidget(table, QAccessible::Table) {}

    // The remembered children live in the toolkit's cache under their ids and nothing else deletes
    // them, so they have to go with the table.
    ~AccessibleCellTable() override { forgetChildren(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The grid with its header row and column takes the first indexes and the widgets from parts()
    // follow. Without a model the grid is empty and the parts start at 0.
    int childCount() const override { return cellCount() + int(parts().size()); }
    QAccessibleInterface* child(int index) const override {
        const int width = columnCount() + headerColumns();
        if (index >= cellCount() && index < childCount()) {
            return QAccessible::queryAccessibleInterface(parts().at(index - cellCount()));
        }
        if (index < 0 || index >= cellCount() || width == 0) {
            return nullptr;
        }
        // With 3 rows and 4 columns the width is 5 and the grid has 20 children. Index 0 is the
        // corner, 3 the header of column 2, and 10 the header of row 1. Index 13 gives row 13 / 5
        // - 1 = 1 and column 13 % 5 - 1 = 2, and 20 is the first part.
        const int row = index / width - headerRows();
        const int column = index % width - headerColumns();
        if (row < 0) {
            return column < 0 ? remembered(Kind::corner, 0, 0)
                              : remembered(Kind::columnHeader, 0, column);
        }
        if (column < 0) {
            return remembered(Kind::rowHeader, row, 0);
        }
        return cellAt(row, column);
    }
    // The inverse of child(); the two must change together, or a tool that goes from a child to
    // its index and back ends at another child.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int width = columnCount() + headerColumns();
        if (const auto* cell = dynamic_cast<const AccessibleCell*>(child)) {
            // A cell whose row has gone, or that belongs to another model, has no place in this
            // grid.
            if (!cell->isValid() || cell->index().model() != view()->model()) {
                return -1;
            }
            // In the same grid of width 5, the cell at row 1 and column 2 gives (1 + 1) * 5 + 2 +
            // 1 = 13.
            return (cell->index().row() + headerRows()) * width + cell->index().column() +
                   headerColumns();
        }
        if (const auto* header = dynamic_cast<const AccessibleHeaderCell*>(child)) {
            if (header->section() < 0) {
                return 0;
            }
            return header->orientation() == Qt::Horizontal
                       ? header->section() + headerColumns()
                       : (header->section() + headerRows()) * width;
        }
        auto* widget = qobject_cast<QWidget*>(child->object());
        const int part = widget != nullptr ? int(parts().indexOf(widget)) : -1;
        // A visible cell widget is not among the parts, so it gives -1 here: its parent is the
        // cell, not the table.
        return part < 0 ? -1 : cellCount() + part;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // indexAt expects viewport coordinates, while assistive tools ask in screen coordinates.
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        // The bounds are tested before remembered() is called, because a negative number would
        // spill over the other fields of its key.
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
            return nullptr;
        }
        return remembered(Kind::cell, row, column);
    }
    int selectedCellCount() const override { return int(selectedIndexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selectedIndexes()) {
            cells.append(cellAt(index.row(), index.column()));
        }
        return cells;
    }
    QString columnDescription(int column) const override {
        return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString()
                               : QString();
    }
    QString rowDescription(int row) const override {
        return view()->model() ? view()->model()->headerData(row, Qt::Vertical).toString()
                               : QString();
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override {
        return view()->model() ? view()->model()->columnCount(view()->rootIndex()) : 0;
    }
    int rowCount() const override {
        return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    // Counts just the columns selected from top to bottom; a few selected cells in a column do not
    // make it a selected one. selectedRows works the same way across a row.
    QList<int> selectedColumns() const override {
        QList<int> columns;
        if (QItemSelectionModel* selection = view()->selectionModel()) {
            for (const QModelIndex& index : selection->selectedColumns()) {
                columns.append(index.column());
            }
        }
        return columns;
    }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (QItemSelectionModel* selection = view()->selectionModel()) {
            for (const QModelIndex& index : selection->selectedRows()) {
                rows.append(index.row());
            }
        }
        return rows;
    }
    bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool selectRow(int row) override {
        // A view that allows no selection ignores the request, so the caller has to be told that
        // nothing was selected.
        if (row < 0 || row >= rowCount() ||
            view()->selectionMode() == QAbstractItemView::NoSelection) {
            return false;
        }
        view()->selectRow(row);
        return true;
    }
    bool selectColumn(int column) override {
        // A view that selects whole rows cannot select a column, so this is refused as well.
        if (column < 0 || column >= columnCount() ||
            view()->selectionMode() == QAbstractItemView::NoSelection ||
            view()->selectionBehavior() == QAbstractItemView::SelectRows) {
            return false;
        }
        view()->selectColumn(column);
        return true;
    }
    bool unselectRow(int row) override {
        QItemSelectionModel* selection = view()->selectionModel();
        if (selection == nullptr || row < 0 || row >= rowCount()) {
            return false;
        }
        const QModelIndex first = view()->model()->index(row, 0, view()->rootIndex());
        const QModelIndex last =
            view()->model()->index(row, columnCount() - 1, view()->rootIndex());
        // Goes to the selection model, as the view has no call to deselect a row. The range runs
        // from the first to the last column of this one row, so other selected rows stay selected
        // and the current cell does not move.
        selection->select(QItemSelection(first, last), QItemSelectionModel::Deselect);
        return true;
    }
    bool unselectColumn(int column) override {
        QItemSelectionModel* selection = view()->selectionModel();
        if (selection == nullptr || column < 0 || column >= columnCount()) {
            return false;
        }
        const QModelIndex first = view()->model()->index(0, column, view()->rootIndex());
        const QModelIndex last =
            view()->model()->index(rowCount() - 1, column, view()->rootIndex());
        // The range is one column wide and runs from the first row to the last; the rest of the
        // selection is left alone.
        selection->select(QItemSelection(first, last), QItemSelectionModel::Deselect);
        return true;
    }
    // Remembered children are filed by row and column, and header sections know just their number,
    // so after a change either could stand for something else. They are made again when next asked
    // for.
    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetChildren(); }

private:
    // The value fills the top two bits of the key in remembered(), so these four kinds are as many
    // as fit.
    enum class Kind : quint64 { cell, columnHeader, rowHeader, corner };

    QTableView* view() const { return static_cast<QTableView*>(widget()); }

    int cellCount() const {
        // Without a model there are no header children either, though the header row and column
        // otherwise always count.
        if (view()->model() == nullptr) {
            return 0;
        }
        return (rowCount() + headerRows()) * (columnCount() + headerColumns());
    }
    // The table's own widgets other than its viewport (headers, scroll bars, the corner button)
    // and the hidden widgets of its viewport, after the cells: their events name them too.
    QList<QWidget*> parts() const {
        // The order has to be the same at each call, since child() and indexOfChild() both count
        // positions in this list. The viewport is left out because makeCellTablePart answers for
        // it with a table interface.
        QList<QWidget*> found;
        const QObjectList children = view()->children();
        for (QObject* child : children) {
            auto* part = qobject_cast<QWidget*>(child);
            if (part != nullptr && !part->isWindow() && part != view()->viewport()) {
                found.append(part);
            }
        }
        const QObjectList inside = view()->viewport()->children();
        for (QObject* child : inside) {
            auto* part = qobject_cast<QWidget*>(child);
            if (part != nullptr && !part->isWindow() && part->isHidden()) {
                found.append(part);
            }
        }
        return found;
    }
    static constexpr int headerRows() { return 1; }
    static constexpr int headerColumns() { return 1; }

    QModelIndexList selectedIndexes() const {
        QItemSelectionModel* selection = view()->selectionModel();
        return selection ? selection->selectedIndexes() : QModelIndexList();
    }

    // One interface per child for as long as it stands for the same thing, so that assistive
    // tools see the same object each time they ask.
    QAccessibleInterface* remembered(Kind kind, int row, int column) const {
        // The column takes bits 0 to 30, the row bits 31 to 61 and the kind the top two, so
        // different children never share a key. The cell at row 2 and column 3 has the key 2 *
        // 2^31 + 3 = 4294967299.
        const quint64 key = (quint64(kind) << 62) | (quint64(quint32(row)) << 31) | quint32(column);
        const auto known = children_.constFind(key);
        if (known != children_.constEnd()) {
            // Ids are stored instead of pointers because the toolkit may have deleted an interface
            // meanwhile; its id then finds nothing, where a pointer would dangle.
            QAccessibleInterface* child = QAccessible::accessibleInterface(*known);
            const auto* cell = dynamic_cast<const AccessibleCell*>(child);
            // A cell is reused only if its persistent index still stands at the row and column
            // asked for. After a row is inserted above it, the cell filed under row 1 has moved to
            // row 2, so it is deleted and one for the new row 1 is made. A header section is just
            // its number and stays good.
            const bool current =
                child != nullptr &&
                (cell == nullptr ||
                 (cell->isValid() &&
                  cell->index() == view()->model()->index(row, column, view()->rootIndex())));
            if (current) {
                return child;
            }
            if (child != nullptr) {
                QAccessible::deleteAccessibleInterface(*known);
            }
            children_.remove(key);
        }
        QAccessibleInterface* made = nullptr;
        switch (kind) {
        case Kind::cell:
            made = new AccessibleCell(view(),
                                      view()->model()->index(row, column, view()->rootIndex()));
            break;
        case Kind::columnHeader:
            made = new AccessibleHeaderCell(view(), Qt::Horizontal, column);
            break;
        case Kind::rowHeader:
            made = new AccessibleHeaderCell(view(), Qt::Vertical, row);
            break;
        case Kind::corner:
            made = new AccessibleHeaderCell(view(), Qt::Horizontal, -1);
            break;
        }
        // Registering puts the object in the toolkit's cache and gives it the id by which events
        // and later questions find it. From then on it must be deleted through that id, not
        // directly.
        children_.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    void forgetChildren() {
        for (const QAccessible::Id id : std::as_const(children_)) {
            // An interface that has already gone leaves its id behind, so each id is looked up
            // before it is deleted.
            if (QAccessible::accessibleInterface(id) != nullptr) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
        children_.clear();
    }

    // Mutable because the toolkit's questions are const, yet the first one for a child has to
    // record what it made.
    mutable QHash<quint64, QAccessible::Id> children_;
};

// Asks the table's own interface instead of making a cell, so the caller gets the same remembered
// object as a tool that walks the table. None if the table has no table interface or the index
// lies outside it.
QAccessibleInterface* cellInterface(QTableView* table, const QModelIndex& index) {
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(table);
    QAccessibleTableInterface* cells = whole ? whole->tableInterface() : nullptr;
    return cells ? cells->cellAt(index.row(), index.column()) : nullptr;
}

// Chooses the interface for a widget: the table first, then its viewport, then what stands in a
// cell. Null means that this maker has nothing for the widget, which is the case for all widgets
// outside marked tables.
QAccessibleInterface* makeCellTablePart(const QString& className, QWidget& widget) {
    if (auto* table = qobject_cast<QTableView*>(&widget); table != nullptr && exposesCells(table)) {
        return new AccessibleCellTable(table);
    }
    // The toolkit answers for a view's viewport with the view.
    if (auto* table = qobject_cast<QTableView*>(widget.parentWidget());
        table != nullptr && table->viewport() == &widget && exposesCells(table)) {
        return new AccessibleCellTable(table);
    }
    const CellPlace place = cellPlaceOf(&widget);
    if (place.table == nullptr) {
        return nullptr;
    }
    // Buttons, and what holds a cell's controls if it is a plain widget: a label or the like set
    // as a cell keeps the toolkit's interface.
    const bool holder = className == u"QWidget" && place.cellWidget == &widget;
    return qobject_cast<QAbstractButton*>(&widget) != nullptr || holder
               ? new ReaderAccessibleStandingWidget(&widget, &cellHolding)
               : nullptr;
}

// Space on a cell that holds just a button presses it, when it is the table's current cell:
// the keys never reach a widget in a cell.
class CellButtonKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    // The key is swallowed only when a button was really pressed. In all other cases, such as a
    // disabled button or a cell without one, the table gets Space for its own use.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            auto* table = qobject_cast<QTableView*>(watched);
            if (table != nullptr && key->key() == Qt::Key_Space &&
                key->modifiers() == Qt::NoModifier && pressCurrentCell(*table)) {
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool pressCurrentCell(QTableView& table) {
        // The current cell decides, not the selection, since it is the one the keys are on. It may
        // hold no widget, in which case cellButton finds no control and returns none.
        const QModelIndex current = table.currentIndex();
        QAbstractButton* button =
            current.isValid() ? cellButton(table.indexWidget(current)) : nullptr;
        if (button == nullptr || !button->isEnabled()) {
            return false;
        }
        button->click();
        return true;
    }
};

} // namespace

void exposeCellWidgetsToAccessibility(QTableView& table) {
    addAccessibleViewPartMaker(&makeCellTablePart);
    // The mark has to be set before the interfaces are renewed below, because the maker turns down
    // a table without it.
    table.setProperty(exposedProperty, true);
    // The filter watches the table itself, which has the focus while the user moves through cells,
    // and as the table's child it is deleted with it.
    table.installEventFilter(new CellButtonKeys(&table));
    renewInterfacesOfWidgetsPutIn(*table.viewport(), &table);
    // The test recognizes a table interface made by this file's maker, as distinct from one the
    // table was given before it was marked.
    dropEarlierViewInterfaces(table, *table.viewport(), [](QAccessibleInterface* known) {
        return dynamic_cast<AccessibleCellTable*>(known) != nullptr;
    });
}

} // namespace orrisweave
