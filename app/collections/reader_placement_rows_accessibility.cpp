/*
 * Presents the placement table to assistive tools as a list with one item per row. A factory gives
 * Qt the list for a table; the list makes row items when they are asked for, registers them with
 * Qt and remembers their ids. Items copy no row content: they read names, states and actions from
 * the table at each call and pass actions back to it. Each item also remembers the generation of
 * rows it was made for, so after a reload it reports itself invalid and the list replaces it on
 * the next request for that row.
 */
#include "app/collections/reader_placement_rows_accessibility.h"

#include "app/collections/reader_placement_table_view.h"
#include "app/shell/reader_accessible_part.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QStringList>

namespace orrisweave {

namespace {

// One row of the table, for as long as the rows are not reloaded. Its actions are Return's
// (press), moving the focus to it, and its accessory's when it has one.
class AccessiblePlacementRow final : public ReaderAccessiblePart,
                                     public QAccessibleActionInterface {
public:
    AccessiblePlacementRow(ReaderPlacementTableView* table, int row)
        : ReaderAccessiblePart(table), table_(table), row_(row),
          generation_(table->rowsGeneration()) {}

    // The null test must come first, as the table may be gone before the item. An item made for
    // row 3 in generation 7 is out of date in generation 8 even if a row 3 exists, because that
    // row may hold other content.
    bool isCurrent() const {
        return !table_.isNull() && table_->rowsGeneration() == generation_ &&
               row_ < table_->numberOfRows();
    }

    bool isValid() const override { return isCurrent(); }

    QString text(QAccessible::Text kind) const override {
        if (!isCurrent()) {
            return {};
        }
        switch (kind) {
        case QAccessible::Name:
            return table_->rowAccessibility(row_).name;
        case QAccessible::Description:
            return table_->rowAccessibility(row_).description;
        // Other kinds of text, such as a value or help, are empty for a row.
        default:
            return {};
        }
    }

    QRect rect() const override {
        if (!isCurrent()) {
            return {};
        }
        const QWidget* viewport = table_->viewport();
        // Moves the row from viewport to screen coordinates: a row at (0, 40) in a viewport whose
        // corner is at (200, 300) on screen is reported at (200, 340).
        return table_->rectOfRow(row_).translated(viewport->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isCurrent()) {
            // A stale item reports nothing but this, since its row number may now belong to
            // another row.
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = table_->selectedRow() == row_;
        // Both parts are needed: the table keeps a keyboard row even while the focus is in another
        // widget.
        state.focused = table_->keyboardRow() == row_ && table_->hasFocus();
        const QRect shown = table_->rectOfRow(row_);
        state.invisible = !table_->isVisible();
        // A row scrolled out of the viewport is offscreen but not invisible; a hidden table makes
        // its rows both.
        state.offscreen = state.invisible || !table_->viewport()->rect().intersects(shown);
        const ReaderPlacementRowAccessibility described = table_->rowAccessibility(row_);
        state.expandable = described.opensColumn;
        // A row that opens no column is neither expanded nor collapsed; one that does is exactly
        // one of the two.
        state.expanded = described.opensColumn && described.columnOpen;
        state.collapsed = described.opensColumn && !described.columnOpen;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) {
            // As the class has several bases, the cast picks the address of the action interface
            // that Qt expects behind the untyped pointer.
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isCurrent()) {
            return {};
        }
        QStringList names{pressAction(), setFocusAction()};
        const QString accessory = table_->rowAccessibility(row_).accessoryActionName;
        // An empty name means the row has no accessory, so only the two standard actions are
        // offered.
        if (!accessory.isEmpty()) {
            names.append(accessory);
        }
        return names;
    }
    QString localizedActionName(const QString& name) const override {
        if (name == pressAction() || name == setFocusAction()) {
            return QAccessibleActionInterface::localizedActionName(name);
        }
        // The accessory's name is shown as the table gives it; Qt translates only the standard
        // names.
        return name;
    }
    QString localizedActionDescription(const QString& name) const override {
        // A stale row takes this branch too, because the lookup below needs a living table.
        if (name == pressAction() || name == setFocusAction() || !isCurrent()) {
            return QAccessibleActionInterface::localizedActionDescription(name);
        }
        const ReaderPlacementRowAccessibility described = table_->rowAccessibility(row_);
        return name == described.accessoryActionName ? described.accessoryActionDescription
                                                     : QString();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& name) override {
        // An assistive tool may still hold an item after a reload; its actions then do nothing
        // instead of reaching whichever row has taken the number.
        if (!isCurrent()) {
            return;
        }
        if (name == pressAction()) {
            table_->activateRow(row_);
        } else if (name == setFocusAction()) {
            // Brings the row into view and selects it before the table takes the keyboard focus.
            table_->scrollRowToVisible(row_);
            table_->selectRow(row_);
            table_->setFocus(Qt::OtherFocusReason);
        } else if (const ReaderPlacementRowAccessibility described = table_->rowAccessibility(row_);
                   !name.isEmpty() && name == described.accessoryActionName &&
                   described.accessoryAction) {
            // `described` is a local object, so the function being called stays alive until it
            // returns, even if it reloads the rows.
            described.accessoryAction();
        }
    }

private:
    // Weak, because Qt may keep the item longer than the table lives.
    QPointer<ReaderPlacementTableView> table_;
    int row_;
    quint64 generation_;
};

// The table as a list of its rows; its scroll bar and the cells' widgets are not items.
class AccessiblePlacementList final : public QAccessibleWidget {
public:
    explicit AccessiblePlacementList(ReaderPlacementTableView* table)
        : QAccessibleWidget(table, QAccessible::List) {}

    ~AccessiblePlacementList() override {
        for (const QAccessible::Id id : std::as_const(rows_)) {
            // Registered items belong to Qt's accessibility cache, so they are deleted through it.
            // An id that Qt no longer knows gives null and is skipped.
            if (QAccessible::accessibleInterface(id) != nullptr) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    int childCount() const override { return table()->numberOfRows(); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? row(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto known = rows_.cbegin(); known != rows_.cend(); ++known) {
            // The pointer is matched against the registered rows before the cast below, so an
            // interface of another class is never treated as a row. Only rows already asked for
            // can be found.
            if (QAccessible::accessibleInterface(known.value()) == child) {
                const auto* item = static_cast<const AccessiblePlacementRow*>(child);
                return item->isCurrent() ? known.key() : -1;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The reverse of the row's rect(): with the viewport's corner at (200, 300), the screen
        // point (210, 345) becomes (10, 45). A negative result from rowAt means no row there.
        const QPoint local = table()->viewport()->mapFromGlobal(QPoint(x, y));
        const int found = table()->rowAt(local);
        return found >= 0 ? row(found) : nullptr;
    }

private:
    ReaderPlacementTableView* table() const {
        // The constructor accepts only a ReaderPlacementTableView, so the widget has this type.
        return static_cast<ReaderPlacementTableView*>(widget());
    }

    // One interface per row while the rows stay, so that assistive tools see the same object
    // each time they ask.
    QAccessibleInterface* row(int index) const {
        const auto known = rows_.constFind(index);
        if (known != rows_.constEnd()) {
            auto* item =
                static_cast<AccessiblePlacementRow*>(QAccessible::accessibleInterface(*known));
            if (item != nullptr && item->isCurrent()) {
                return item;
            }
            if (item != nullptr) {
                // The outdated item is deleted before its id is forgotten; otherwise it would stay
                // registered and the destructor could not find it.
                QAccessible::deleteAccessibleInterface(*known);
            }
            rows_.remove(index);
        }
        auto* made = new AccessiblePlacementRow(table(), index);
        // Registering hands the item to Qt and returns its id. Keeping the id instead of a pointer
        // means an item deleted elsewhere is looked up as null.
        rows_.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // Row number to item id, filled as rows are asked for; mutable because Qt's queries for
    // children are const.
    mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* placementListFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ReaderPlacementTableView::staticMetaObject.className())) {
        if (auto* table = qobject_cast<ReaderPlacementTableView*>(object)) {
            return new AccessiblePlacementList(table);
        }
    }
    // Null tells Qt to go on to other factories.
    return nullptr;
}

} // namespace

// May be called any number of times, as the factory is installed once. Call it before Qt is first
// asked for a table's interface, because Qt caches the one it makes for an object.
void exposePlacementRowsToAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&placementListFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace orrisweave
