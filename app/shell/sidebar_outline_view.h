#pragma once

#include "app/shell/key_move_follow_up.h"
#include "app/shell/reader_focused_item_view.h"

#include <QPersistentModelIndex>
#include <QTreeView>
#include <functional>
#include <vector>

class QToolButton;

namespace orrisweave {

class SidebarCellView;

// The sidebar's outline: a tree view whose rows are drawn by SidebarCellView cells and whose
// Channel rows open and close with disclosure buttons. Like the platform's outline views it keeps
// cells and buttons only for the rows on screen, reusing them as rows scroll by, so a list of
// hundreds of Channels costs no more than a screenful. Cells let mouse input through to the tree.
// Drags are accepted only from this view. Main thread only.
class SidebarOutlineView final : public ReaderFocusedItemView<QTreeView> {
    Q_OBJECT

public:
    static constexpr int indentationStep = 16;
    // Rows are 36 pixels high (Channels and the two fixed rows) or 30 (headers, views, status
    // rows), with 2 pixels between one row and the next.
    static constexpr int tallRowHeight = 36;
    static constexpr int rowHeight = 30;
    static constexpr int rowSpacing = 2;

    using CellConfigurer = std::function<void(SidebarCellView&, const QModelIndex&)>;
    using ButtonLabeller = std::function<void(QToolButton&, const QModelIndex&)>;
    using DisclosureHandler = std::function<void(const QModelIndex&)>;
    using ActivationHandler = std::function<void(const QModelIndex&)>;

    explicit SidebarOutlineView(QWidget* parent = nullptr);
    ~SidebarOutlineView() override;

    void setCellConfigurer(CellConfigurer configurer) { configureCell_ = std::move(configurer); }
    void setButtonLabeller(ButtonLabeller labeller) { labelButton_ = std::move(labeller); }
    // Runs when a disclosure button is clicked, with its Channel row.
    void setDisclosureHandler(DisclosureHandler handler) { disclose_ = std::move(handler); }
    // Runs when Return or Enter is pressed on the current row: the keyboard's click.
    void setActivationHandler(ActivationHandler handler) { activate_ = std::move(handler); }
    // Runs before the rows on screen are filled, once per pass.
    void setPassHook(std::function<void()> hook) { passStarted_ = std::move(hook); }

    // Places and fills the cells and disclosure buttons of the rows on screen.
    void layoutRows();
    // The cell of a row on screen, none for a row that has none.
    SidebarCellView* cellForRow(const QModelIndex& index) const;
    QToolButton* disclosureButtonForRow(const QModelIndex& index) const;
    // Whether the row's children are not listed under it (also true for a row without any).
    bool showsCollapsed(const QModelIndex& index) const;
    // Whether the row is on screen in the outline (all its ancestors expanded).
    bool hasRow(const QModelIndex& index) const;

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SidebarCellView* cell(std::size_t position);
    QToolButton* button(std::size_t position);
    void placeRow(const QModelIndex& index, std::size_t& cells, std::size_t& buttons);

    CellConfigurer configureCell_;
    ButtonLabeller labelButton_;
    DisclosureHandler disclose_;
    ActivationHandler activate_;
    std::function<void()> passStarted_;
    std::vector<SidebarCellView*> cells_;
    std::vector<QPersistentModelIndex> cellRows_;
    std::vector<QToolButton*> buttons_;
    std::vector<QPersistentModelIndex> buttonRows_;
    bool layingOut_ = false;
    KeyMoveFollowUp keyMoveFollowUp_;
};

} // namespace orrisweave
