/*
 * Builds the accessibility tree of a list or tree view: its rows, a tree's header sections and the
 * widgets standing in the viewport. expose() sets a view up, and makeRowViewPart() then picks the
 * interface for the view, its viewport or a widget inside it. AccessibleRowView turns child
 * numbers into model indexes through the view's RowNumbering and keeps one registered
 * AccessibleRow for an index once it is asked for. Rows find their widgets by geometry at each
 * request, and holderOf() goes from widget to row through the same indexUnder(), so both
 * directions agree. Kept places hold until the generation count changes.
 */
#include "app/shell/reader_accessible_rows.h"

#include "app/shell/reader_accessible_item.h"
#include "app/shell/reader_accessible_part.h"
#include "app/shell/reader_accessible_view_parts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <utility>
#include <vector>

namespace orrisweave {

namespace {

const char* const exposedProperty = "readerExposesRowWidgets";

bool exposesRows(const QObject* object) {
    return object != nullptr && object->property(exposedProperty).toBool();
}

// The exposed view whose viewport `widget` is, if it is one.
QAbstractItemView* viewOfViewport(const QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    return view != nullptr && view->viewport() == widget && exposesRows(view) ? view : nullptr;
}

// The view's rows as it numbers them in its accessibility events: a list by its model's rows,
// a tree by the rows it shows, top to bottom, after one for its header. Each row has a child per
// column. A tree's rows are found by walking them once, and again only after they changed (the
// model's rows, or a row opened or closed), so that asking where a row is costs the same for
// four thousand rows as for ten. Kept by the view, as its child.
class RowNumbering final : public QObject {
public:
    explicit RowNumbering(QAbstractItemView& view)
        : QObject(&view), view_(view), tree_(qobject_cast<QTreeView*>(&view)),
          list_(qobject_cast<QListView*>(&view)) {
        // of() finds this object by this name among the view's direct children, so nothing else
        // put directly in the view may carry it.
        setObjectName(objectNameOfOne());
        // Opening or closing a branch changes which rows are shown without a signal from the
        // model, so the tree's own signals are watched too.
        if (tree_ != nullptr) {
            connect(tree_, &QTreeView::expanded, this, &RowNumbering::forgetRows);
            connect(tree_, &QTreeView::collapsed, this, &RowNumbering::forgetRows);
        }
    }

    static RowNumbering& of(const QAbstractItemView& view) {
        // By name: the class has no meta-object of its own for findChild to tell it by.
        auto* numbering = view.findChild<QObject*>(objectNameOfOne(), Qt::FindDirectChildrenOnly);
        Q_ASSERT(numbering != nullptr);
        return *static_cast<RowNumbering*>(numbering);
    }

    // Counts each change of the rows' places, so that what is kept by place can tell when to
    // look again.
    quint64 generation() {
        followModel();
        return generation_;
    }

    int headerRows() const { return tree_ != nullptr ? 1 : 0; }
    int columnCount() const {
        const QAbstractItemModel* model = view_.model();
        if (model == nullptr) {
            return 0;
        }
        return tree_ != nullptr ? model->columnCount(view_.rootIndex()) : 1;
    }
    int rowCount() {
        const QAbstractItemModel* model = view_.model();
        if (model == nullptr) {
            return 0;
        }
        // A list takes the model's row count under the root; a tree counts the rows shown at every
        // depth, so three top rows with one of them opened onto two children make five.
        return tree_ == nullptr ? model->rowCount(view_.rootIndex()) : int(shownRows().size());
    }
    // How many children the rows and the header make.
    int numberedChildren() { return (rowCount() + headerRows()) * columnCount(); }
    // The inverse of the division in AccessibleRowView::child(). In a tree of 3 columns, row 2,
    // column 1 is (2 + 1) * 3 + 1 = 10, the numbers 0 to 2 being the header's; in a list the
    // number is the row itself.
    int childNumber(int row, int column) const {
        return (row + headerRows()) * columnCount() + column;
    }

    QModelIndex indexAt(int row, int column) {
        const QAbstractItemModel* model = view_.model();
        if (model == nullptr || row < 0 || column < 0 || column >= columnCount()) {
            return {};
        }
        if (tree_ == nullptr) {
            // Column 0 of a list stands for the one model column it shows: with modelColumn() at
            // 2, indexAt(5, 0) is the model's row 5, column 2.
            return model->index(row, list_ != nullptr ? list_->modelColumn() : 0,
                                view_.rootIndex());
        }
        const std::vector<QModelIndex>& shown = shownRows();
        return row < int(shown.size()) ? shown[std::size_t(row)].siblingAtColumn(column)
                                       : QModelIndex();
    }
    // The row an index is shown in, -1 for none.
    int rowOf(const QModelIndex& index) {
        // An index of a model the view showed earlier can still be valid in itself, so its model
        // is compared as well.
        if (!index.isValid() || index.model() != view_.model()) {
            return -1;
        }
        if (tree_ == nullptr) {
            const int column = list_ != nullptr ? list_->modelColumn() : 0;
            return index.parent() == view_.rootIndex() && index.column() == column ? index.row()
                                                                                   : -1;
        }
        // Called for its effect on places_, which must be refilled before the lookup if the rows
        // changed. Only column 0 is filed, so a cell in column 2 is looked up through its sibling;
        // an item inside a closed branch is not filed and gives -1.
        shownRows();
        return places_.value(index.siblingAtColumn(0), -1);
    }
    int columnOf(const QModelIndex& index) const { return tree_ != nullptr ? index.column() : 0; }

private:
    static QString objectNameOfOne() { return QStringLiteral("reader-row-numbering"); }

    // rows_ and places_ keep their old contents, plain indexes that may be stale by now, so read
    // them only after shownRows() has had the chance to refill them. The count goes up for a list
    // too, whose rows are never walked, because AccessibleRowView compares it to know when to
    // refile its own rows.
    void forgetRows() {
        known_ = false;
        ++generation_;
    }

    // Watches the model the view shows now, and the root it shows it from.
    void followModel() {
        // model_ is a QPointer, cleared when the model dies, so a new model that happens to reuse
        // the old address still counts as a change and gets its own connections.
        if (view_.model() != model_) {
            if (model_ != nullptr) {
                disconnect(model_, nullptr, this, nullptr);
            }
            model_ = view_.model();
            if (model_ != nullptr) {
                using Model = QAbstractItemModel;
                const auto forget = [this] { forgetRows(); };
                // Both halves of each change are watched. The opening signal stops rows kept from
                // before being used during the change; a question asked in between may walk and
                // keep them again, so the closing signal has to discard them once more.
                connect(model_, &Model::rowsAboutToBeInserted, this, forget);
                connect(model_, &Model::rowsInserted, this, forget);
                connect(model_, &Model::rowsAboutToBeRemoved, this, forget);
                connect(model_, &Model::rowsRemoved, this, forget);
                connect(model_, &Model::rowsAboutToBeMoved, this, forget);
                connect(model_, &Model::rowsMoved, this, forget);
                connect(model_, &Model::modelAboutToBeReset, this, forget);
                connect(model_, &Model::modelReset, this, forget);
                connect(model_, &Model::layoutAboutToBeChanged, this, forget);
                connect(model_, &Model::layoutChanged, this, forget);
            }
            forgetRows();
        }
        if (view_.rootIndex() != root_) {
            // Kept as a persistent index, root_ moves along with its item, so rows inserted above
            // the root do not look like a new root.
            root_ = view_.rootIndex();
            forgetRows();
        }
    }

    const std::vector<QModelIndex>& shownRows() {
        followModel();
        if (known_) {
            return rows_;
        }
        rows_.clear();
        places_.clear();
        const QAbstractItemModel* model = view_.model();
        QModelIndex shown = model != nullptr && model->rowCount(view_.rootIndex()) > 0
                                ? model->index(0, 0, view_.rootIndex())
                                : QModelIndex();
        // indexBelow() steps through the rows as shown, descending into open branches, and gives
        // an invalid index after the last. For A, opened onto A1 and A2, followed by B, the places
        // are 0, 1, 2 and 3.
        for (; shown.isValid(); shown = tree_->indexBelow(shown)) {
            places_.insert(shown, int(rows_.size()));
            rows_.push_back(shown);
        }
        known_ = true;
        return rows_;
    }

    QAbstractItemView& view_;
    QTreeView* tree_;
    QListView* list_;
    QPointer<QAbstractItemModel> model_;
    QPersistentModelIndex root_;
    bool known_ = false;
    quint64 generation_ = 0;
    std::vector<QModelIndex> rows_;
    QHash<QModelIndex, int> places_;
};

// The item a widget of the viewport stands in, by its middle; none for a hidden one, or one in a
// tree's branch area: a disclosure button there is the tree's, as the toolkit's own branch
// indicators are, since the row says whether it is open and a screen reader names a row by what
// stands in it.
QModelIndex indexUnder(const QAbstractItemView& view, const QWidget& widget) {
    if (widget.isHidden()) {
        return {};
    }
    // Asking lays out the rows the view held back, which moves their widgets: ask once before
    // reading where the widget stands.
    view.indexAt(QPoint());
    const QPoint middle = widget.geometry().center();
    const QModelIndex index = view.indexAt(middle);
    // indexAt() answers for the branch area too, while visualRect() begins after the indentation.
    // With an item's rectangle starting at x 40, a widget whose middle is at 12 is left out, and
    // one with its middle at 60 belongs to the item.
    const bool inBranches = qobject_cast<const QTreeView*>(&view) != nullptr && index.isValid() &&
                            middle.x() < view.visualRect(index).left();
    return inBranches ? QModelIndex() : index;
}

// The widgets of the viewport standing in the item, from the leading edge.
QList<QWidget*> widgetsIn(const QAbstractItemView& view, const QModelIndex& index) {
    QList<QWidget*> standing;
    const QObjectList children = view.viewport()->children();
    for (QObject* child : children) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow() && indexUnder(view, *widget) == index) {
            standing.append(widget);
        }
    }
    // Widgets with the same left edge keep the order of the viewport's children, so their child
    // numbers do not change from one request to the next while nothing moves.
    std::stable_sort(standing.begin(), standing.end(), [](QWidget* a, QWidget* b) {
        return a->geometry().left() < b->geometry().left();
    });
    return standing;
}

QAccessibleInterface* rowInterface(QAbstractItemView* view, const QModelIndex& index);

// A widget of an exposed viewport: the row it stands in holds it; one in no row, the view.
QAccessibleInterface* holderOf(QWidget* widget) {
    QAbstractItemView* view = viewOfViewport(widget->parentWidget());
    if (view == nullptr || widget->isWindow()) {
        return nullptr;
    }
    const QModelIndex index = indexUnder(*view, *widget);
    // rowInterface() gives null for an index that has no row, or when the view's interface is not
    // an AccessibleRowView; the view then stands in as the parent.
    QAccessibleInterface* row = index.isValid() ? rowInterface(view, index) : nullptr;
    return row != nullptr ? row : QAccessible::queryAccessibleInterface(view);
}

// One row (or, in a tree of several columns, one of its cells).
class AccessibleRow final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    AccessibleRow(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    const QPersistentModelIndex& index() const { return index_; }
    const QAbstractItemView* view() const { return view_.data(); }

    bool isValid() const override {
        // Removing the item invalidates the persistent index, but giving the view another model
        // need not, hence the last comparison. Methods that read the item check this first, as
        // assistive tools may hold on to a row after its item has gone.
        return !view_.isNull() && index_.isValid() && index_.model() == view_->model();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    int childCount() const override { return int(widgets().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> standing = widgets();
        return index >= 0 && index < standing.size()
                   ? QAccessible::queryAccessibleInterface(standing.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* widget = child != nullptr ? qobject_cast<QWidget*>(child->object()) : nullptr;
        return widget != nullptr ? int(widgets().indexOf(widget)) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int index = 0; index < childCount(); ++index) {
            QAccessibleInterface* inside = child(index);
            if (inside != nullptr && inside->rect().contains(x, y)) {
                return inside;
            }
        }
        return nullptr;
    }

    QString text(QAccessible::Text kind) const override {
        return isValid() ? accessibleItemText(index_, kind) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override { return isValid() ? accessibleItemRect(*view_, index_) : QRect(); }
    QAccessible::Role role() const override {
        return qobject_cast<const QTreeView*>(view_.data()) != nullptr ? QAccessible::TreeItem
                                                                       : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        if (!isValid()) {
            QAccessible::State state;
            state.invalid = true;
            return state;
        }
        QAccessible::State state = accessibleItemState(*view_, index_);
        state.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
        state.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
        const auto* tree = qobject_cast<const QTreeView*>(view_.data());
        // Just the cell in column 0 carries the branch state, so a row of three cells does not
        // report it three times. An item without children is neither expanded nor collapsed.
        if (tree != nullptr && index_.column() == 0 && view_->model()->hasChildren(index_)) {
            state.expandable = true;
            state.expanded = tree->isExpanded(index_);
            state.collapsed = !state.expanded;
        }
        return state;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override {
        return isValid() ? RowNumbering::of(*view_).columnOf(index_) : -1;
    }
    int rowIndex() const override {
        return isValid() ? RowNumbering::of(*view_).rowOf(index_) : -1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QList<QWidget*> widgets() const {
        // The check guards against more than a null view: indexUnder() gives an invalid index for
        // widgets in no row, so an invalid index_ would match those and claim them as its
        // children.
        return isValid() ? widgetsIn(*view_, index_) : QList<QWidget*>();
    }

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// A section of a tree's header.
class AccessibleHeaderSection final : public ReaderAccessiblePart {
public:
    AccessibleHeaderSection(QTreeView* tree, int section)
        : ReaderAccessiblePart(tree), tree_(tree), section_(section) {}

    const QTreeView* tree() const { return tree_.data(); }
    int section() const { return section_; }

    bool isValid() const override { return !tree_.isNull() && tree_->model() != nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid() || kind != QAccessible::Name) {
            return {};
        }
        const QAbstractItemModel* model = tree_->model();
        const QString name =
            model->headerData(section_, Qt::Horizontal, Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? model->headerData(section_, Qt::Horizontal).toString() : name;
    }
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QHeaderView* header = tree_->header();
        // sectionViewportPosition() already allows for horizontal scrolling: with the header
        // scrolled by 30, a section that begins at 100 is placed at 70. Mapping from the header's
        // viewport then gives screen coordinates.
        const QRect local(header->sectionViewportPosition(section_), 0,
                          header->sectionSize(section_), header->height());
        return local.translated(header->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invalid = !isValid();
        state.invisible = state.invalid || !tree_->isVisible() || tree_->header()->isHidden();
        return state;
    }

private:
    QPointer<QTreeView> tree_;
    int section_;
};

// The list or tree: its header sections and rows, numbered as the view numbers them in its
// events, then the widgets that are in none of them.
class AccessibleRowView final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit AccessibleRowView(QAbstractItemView* view)
        : QAccessibleWidget(view, qobject_cast<QTreeView*>(view) != nullptr ? QAccessible::Tree
                                                                            : QAccessible::List) {}

    // The interfaces made by header() and remembered() are registered with QAccessible and would
    // otherwise outlive this one. Their ids are enough to delete them, without asking the view.
    ~AccessibleRowView() override {
        for (const QAccessible::Id id : std::as_const(rows_)) {
            forget(id);
        }
        for (const QAccessible::Id id : std::as_const(headers_)) {
            forget(id);
        }
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override {
        return RowNumbering::of(*view()).numberedChildren() + int(looseWidgets().size());
    }
    QAccessibleInterface* child(int index) const override {
        RowNumbering& rows = RowNumbering::of(*view());
        const int numbered = rows.numberedChildren();
        if (index < 0) {
            return nullptr;
        }
        // A tree of 4 rows and 3 columns has (4 + 1) * 3 = 15 numbered children, so child 15 is
        // the first loose widget. Without columns numbered is 0 and each index ends up here, which
        // keeps the division below from dividing by zero.
        if (index >= numbered) {
            const QList<QWidget*> loose = looseWidgets();
            return index - numbered < loose.size()
                       ? QAccessible::queryAccessibleInterface(loose.at(index - numbered))
                       : nullptr;
        }
        const int columns = rows.columnCount();
        // With 3 columns, child 10 gives 10 / 3 - 1 = 2 and 10 % 3 = 1, so row 2, column 1; child
        // 1 gives row -1, which means the header, section 1. A list has no header row, so its row
        // is never negative here.
        const int row = index / columns - rows.headerRows();
        return row < 0 ? header(index % columns) : item(rows.indexAt(row, index % columns));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        RowNumbering& rows = RowNumbering::of(*view());
        if (const auto* shown = dynamic_cast<const AccessibleRow*>(child)) {
            // A row of another view on the same model could pass rowOf(), so the view is compared
            // too.
            const int row =
                shown->isValid() && shown->view() == view() ? rows.rowOf(shown->index()) : -1;
            return row < 0 ? -1 : rows.childNumber(row, rows.columnOf(shown->index()));
        }
        if (const auto* section = dynamic_cast<const AccessibleHeaderSection*>(child)) {
            return section->tree() == view() && section->section() < rows.columnCount()
                       ? section->section()
                       : -1;
        }
        auto* widget = qobject_cast<QWidget*>(child->object());
        const int loose = widget != nullptr ? int(looseWidgets().indexOf(widget)) : -1;
        return loose < 0 ? -1 : rows.numberedChildren() + loose;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, while indexAt() expects the viewport's. A point
        // on a widget in a row gives the row, whose own childAt() leads on to the widget.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? item(index) : QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        // The keyboard focus stays with the view while its current item changes, so the row is
        // reported in its place. rowOf() also turns down an unset current index and one inside a
        // closed branch.
        if (view()->hasFocus() && RowNumbering::of(*view()).rowOf(current) >= 0) {
            return item(current);
        }
        return QAccessibleWidget::focusChild();
    }

    // The row of an index the view shows, none for another.
    QAccessibleInterface* item(const QModelIndex& index) const {
        if (RowNumbering::of(*view()).rowOf(index) < 0) {
            return nullptr;
        }
        // The view's own interface keeps the rows, also when asked through its viewport's.
        const auto* keeper =
            dynamic_cast<const AccessibleRowView*>(QAccessible::queryAccessibleInterface(view()));
        // Each AccessibleRowView has its own rows_, and one made for the viewport stands for the
        // same view. Handing the request to the view's own interface keeps one interface per item
        // instead of two.
        return (keeper != nullptr ? keeper : this)->remembered(index);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return item(RowNumbering::of(*view()).indexAt(row, column));
    }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        if (QItemSelectionModel* selection = view()->selectionModel()) {
            const QModelIndexList selected = selection->selectedIndexes();
            for (const QModelIndex& index : selected) {
                // item() gives null for a selected item inside a closed branch, so
                // selectedCellCount() covers shown cells only.
                if (QAccessibleInterface* cell = item(index)) {
                    cells.append(cell);
                }
            }
        }
        return cells;
    }
    QString columnDescription(int column) const override {
        return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString()
                               : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return RowNumbering::of(*view()).columnCount(); }
    int rowCount() const override { return RowNumbering::of(*view()).rowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        RowNumbering& numbering = RowNumbering::of(*view());
        if (QItemSelectionModel* selection = view()->selectionModel()) {
            const QModelIndexList selected = selection->selectedRows();
            for (const QModelIndex& index : selected) {
                const int row = numbering.rowOf(index);
                if (row >= 0) {
                    rows.append(row);
                }
            }
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool selectRow(int row) override {
        const QModelIndex index = RowNumbering::of(*view()).indexAt(row, 0);
        if (!index.isValid() || view()->selectionMode() == QAbstractItemView::NoSelection) {
            return false;
        }
        // Makes the row current as well as selected. ClearAndSelect drops the earlier selection
        // even where the mode allows several rows, so selecting row 2 and then row 5 leaves just
        // row 5.
        view()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        const QModelIndex index = RowNumbering::of(*view()).indexAt(row, 0);
        if (!index.isValid()) {
            return false;
        }
        view()->selectionModel()->select(index,
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { dropStaleRows(); }

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    // The view's parts other than its viewport (scroll bars, header), and the widgets of the
    // viewport standing in no row.
    QList<QWidget*> looseWidgets() const {
        QList<QWidget*> loose;
        const QObjectList parts = view()->children();
        for (QObject* part : parts) {
            auto* widget = qobject_cast<QWidget*>(part);
            // RowNumbering is a child of the view too and falls out here, being no QWidget. The
            // viewport is left out because its interface answers as the view itself, which would
            // then be listed as its own child.
            if (widget != nullptr && !widget->isWindow() && widget != view()->viewport()) {
                loose.append(widget);
            }
        }
        const QObjectList inside = view()->viewport()->children();
        for (QObject* child : inside) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget != nullptr && !widget->isWindow() &&
                !indexUnder(*view(), *widget).isValid()) {
                loose.append(widget);
            }
        }
        return loose;
    }

    QAccessibleInterface* header(int section) const {
        auto* tree = qobject_cast<QTreeView*>(view());
        if (tree == nullptr) {
            return nullptr;
        }
        const auto known = headers_.constFind(section);
        if (known != headers_.constEnd()) {
            // The id is looked up again because the interface may have been deleted since; in that
            // case a new one takes its place under the same section.
            if (QAccessibleInterface* made = QAccessible::accessibleInterface(*known)) {
                return made;
            }
        }
        auto* made = new AccessibleHeaderSection(tree, section);
        headers_.insert(section, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // One interface per row for as long as it stands for the same item, wherever the row moves,
    // so that assistive tools see the same object each time they ask. Found by the row's index,
    // looked at again each time the rows move.
    QAccessibleInterface* remembered(const QModelIndex& index) const {
        // The keys are plain indexes that do not follow their items. Once rows have moved, a key
        // may name another item, so all of them are refiled before the lookup.
        const quint64 generation = RowNumbering::of(*view()).generation();
        if (generation != keyedGeneration_) {
            dropStaleRows();
            keyedGeneration_ = generation;
        }
        const auto known = rows_.constFind(index);
        if (known != rows_.cend()) {
            auto* row = static_cast<AccessibleRow*>(QAccessible::accessibleInterface(*known));
            // The row's own persistent index has the last word on whether the entry still fits.
            // One that does not is deleted before the entry goes, as its id would otherwise be
            // lost.
            if (row != nullptr && row->isValid() && row->index() == index) {
                return row;
            }
            forget(*known);
            rows_.erase(known);
        }
        auto* made = new AccessibleRow(view(), index);
        rows_.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // Forgets the rows that stand for nothing any more and files the others under where they
    // are now.
    void dropStaleRows() const {
        // An item at row 2 has a persistent index at row 3 after one row is inserted above it, so
        // its id moves to the new key and assistive tools keep the same object. Should two
        // interfaces end up at one index, the first one met stays and the other is deleted.
        QHash<QModelIndex, QAccessible::Id> current;
        for (const QAccessible::Id id : std::as_const(rows_)) {
            auto* row = static_cast<AccessibleRow*>(QAccessible::accessibleInterface(id));
            if (row == nullptr || !row->isValid() || current.contains(row->index())) {
                forget(id);
                continue;
            }
            current.insert(row->index(), id);
        }
        rows_ = std::move(current);
    }

    static void forget(QAccessible::Id id) {
        // QAccessible may have dropped the interface already, so the id is looked up first.
        if (QAccessible::accessibleInterface(id) != nullptr) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    mutable QHash<QModelIndex, QAccessible::Id> rows_;
    mutable quint64 keyedGeneration_ = 0;
    mutable QHash<int, QAccessible::Id> headers_;
};

QAccessibleInterface* rowInterface(QAbstractItemView* view, const QModelIndex& index) {
    auto* whole = dynamic_cast<AccessibleRowView*>(QAccessible::queryAccessibleInterface(view));
    return whole != nullptr ? whole->item(index) : nullptr;
}

// Takes three cases in turn: an exposed view, the viewport of one, and a widget directly inside
// such a viewport. An exposed view placed in a row of another is caught by the first test and so
// keeps its own rows. Null comes back for every other widget, and for a window even when its
// parent is an exposed viewport.
QAccessibleInterface* makeRowViewPart(const QString&, QWidget& widget) {
    if (auto* view = qobject_cast<QAbstractItemView*>(&widget);
        view != nullptr && exposesRows(view)) {
        return new AccessibleRowView(view);
    }
    // The toolkit answers for a view's viewport with the view.
    if (QAbstractItemView* view = viewOfViewport(&widget)) {
        return new AccessibleRowView(view);
    }
    if (widget.isWindow() || viewOfViewport(widget.parentWidget()) == nullptr) {
        return nullptr;
    }
    // Buttons, the application's own widgets and plain ones; a label or the like set in a row
    // keeps the toolkit's interface.
    return new ReaderAccessibleStandingWidget(&widget, &holderOf);
}

void expose(QAbstractItemView& view) {
    addAccessibleViewPartMaker(&makeRowViewPart);
    // The numbering must be there before the property is set: from then on makeRowViewPart() can
    // build an AccessibleRowView, whose methods go through RowNumbering::of() and expect to find
    // one. Call this once per view, since a second call would add another numbering under the same
    // name.
    new RowNumbering(view);
    view.setProperty(exposedProperty, true);
    renewInterfacesOfWidgetsPutIn(*view.viewport(), &view);
    dropEarlierViewInterfaces(view, *view.viewport(), [](QAccessibleInterface* known) {
        return dynamic_cast<AccessibleRowView*>(known) != nullptr;
    });
}

} // namespace

// Taking QListView and QTreeView by type keeps other views out of expose(), whose numbering knows
// just these two shapes.
void exposeRowWidgetsToAccessibility(QListView& list) {
    expose(list);
}

void exposeRowWidgetsToAccessibility(QTreeView& tree) {
    expose(tree);
}

} // namespace orrisweave
