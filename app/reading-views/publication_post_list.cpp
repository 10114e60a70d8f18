/*
 * Keeps a post list of any length scrollable by giving widgets only to the rows near the viewport.
 * The model supplies the row count, a fixed row height and the title for screen readers, while
 * cell widgets set on the rows draw the posts. New posts, scrolling, resizing and showing all end
 * in updateRowViews, which drops far rows, builds near ones and then marks the selection. The row
 * views are keyed by row number, so the map has to be emptied whenever the posts are replaced.
 */
#include "app/reading-views/publication_post_list.h"

#include "app/reading-views/publication_post_cell_view.h"
#include "app/shell/reader_accessible_rows.h"

#include <QAbstractListModel>
#include <QScrollBar>
#include <algorithm>

namespace orrisweave {

namespace {

// Rows made beyond the visible ones, so a short scroll shows rows already laid out; and how far
// away a row may be before its view is dropped.
constexpr int preparedRows = 3;
// The wide gap to preparedRows keeps short scrolls back and forth from rebuilding rows. With rows
// 40 to 45 visible, rows 37 to 48 are built, but a view is dropped only outside 20 to 65.
constexpr int keptRows = 20;

} // namespace

class PublicationPostList::Model final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const std::vector<ChannelPost>& posts() const { return posts_; }

    // The reset makes indexes into the old posts invalid, so nothing may hold on to one across
    // this call.
    void setPosts(std::vector<ChannelPost> posts) {
        beginResetModel();
        posts_ = std::move(posts);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override {
        // A flat list: only the root has rows, and a post has no children.
        return parent.isValid() ? 0 : static_cast<int>(posts_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) {
            return {};
        }
        switch (role) {
        case Qt::AccessibleTextRole:
            return posts_[static_cast<size_t>(index.row())].title;
        case Qt::SizeHintRole:
            // updateRowViews divides pixel offsets by this same height, so a row of another height
            // would break its arithmetic.
            return QSize(1, rowHeight);
        default:
            // The row's view draws the post; the list draws only the selection beneath it.
            return {};
        }
    }

private:
    std::vector<ChannelPost> posts_;
};

PublicationPostList::PublicationPostList(const PublicationDateText& dateText, QWidget* parent)
    : ReaderFocusedItemView<QListView>(parent), dateText_(dateText), model_(new Model(this)) {
    // The rows' views go under their rows, where a screen reader asking for their place finds it.
    exposeRowWidgetsToAccessibility(*this);
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // Makes the scroll bar's value a pixel offset, as updateRowViews needs; scrolling per item
    // would make it count rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

PublicationPostList::~PublicationPostList() = default;

void PublicationPostList::setPosts(std::vector<ChannelPost> posts,
                                   std::shared_ptr<ReaderImageLoading> imageLoader) {
    // Set before updateRowViews, which hands this loader to the cells it builds.
    imageLoader_ = std::move(imageLoader);
    // The reset drops every row view.
    rowViews_.clear();
    // The map is empty by now: a leftover entry would make updateRowViews take a new post's row as
    // built and leave it without a view.
    model_->setPosts(std::move(posts));
    updateRowViews();
}

const std::vector<ChannelPost>& PublicationPostList::posts() const {
    return model_->posts();
}

PublicationPostCellView* PublicationPostList::cellView(int row) const {
    // A row without an entry gives a null QPointer, and so does an entry whose view has been
    // destroyed.
    return rowViews_.value(row);
}

std::optional<int> PublicationPostList::selectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    return selected.first().row();
}

void PublicationPostList::selectRow(std::optional<int> row) {
    const QModelIndex index = row ? model_->index(*row, 0) : QModelIndex();
    // A row out of range gives an invalid index and so clears the selection, just as no row does.
    if (!index.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    // With auto scroll on, the view would bring the new current row into sight. The former setting
    // is put back afterwards.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    setAutoScroll(scrolls);
}

void PublicationPostList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    updateRowViews();
}

void PublicationPostList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A taller viewport can reveal rows without any scrolling.
    updateRowViews();
}

void PublicationPostList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    updateRowViews();
}

void PublicationPostList::selectionChanged(const QItemSelection& selected,
                                           const QItemSelection& deselected) {
    // The selections are captured by value, so the work still has them if it runs after this call
    // has returned.
    keyMoveFollowUp_.selectionChanged([this, selected, deselected] {
        QListView::selectionChanged(selected, deselected);
        markSelectedRows();
    });
}

void PublicationPostList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    ReaderFocusedItemView<QListView>::currentChanged(current, previous);
    keyMoveFollowUp_.currentChanged();
}

void PublicationPostList::keyPressEvent(QKeyEvent* event) {
    // The event is captured by reference here, so the handler has to run before handleKey returns.
    keyMoveFollowUp_.handleKey([&] { QListView::keyPressEvent(event); });
}

void PublicationPostList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // The selection colour differs between an active and an inactive window in some styles.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange) {
        markSelectedRows();
    }
}

// Asks the selection model about each row that has a view instead of using the changes reported,
// so it also serves rows just built. Unselected rows are told so too, which clears an earlier
// colour.
void PublicationPostList::markSelectedRows() {
    const QColor selection = palette().color(QPalette::Highlight);
    for (auto row = rowViews_.cbegin(); row != rowViews_.cend(); ++row) {
        if (!row.value().isNull()) {
            const bool selected = selectionModel()->isRowSelected(row.key(), QModelIndex());
            row.value()->setSelectionBackground(selected ? std::optional<QColor>(selection)
                                                         : std::nullopt);
        }
    }
}

void PublicationPostList::updateRowViews() {
    const int count = model_->rowCount({});
    // Without rows the upper bound of the clamps below would be -1, under their lower bound, which
    // std::clamp does not allow.
    if (count == 0) {
        return;
    }
    // Rows are all one height, so the visible ones follow from the scroll offset.
    const int top = verticalScrollBar()->value();
    // With offset 1080, a viewport 540 high and rows of 108, the first visible row is 10 and the
    // last is 1619 / 108 = 14. Without the -1, row 15, which starts just below the edge, would
    // count. The clamps cover an offset beyond the last row.
    const int firstVisible = std::clamp(top / rowHeight, 0, count - 1);
    const int lastVisible =
        std::clamp((top + std::max(viewport()->height(), 1) - 1) / rowHeight, 0, count - 1);
    const int firstPrepared = std::max(0, firstVisible - preparedRows);
    const int lastPrepared = std::min(count - 1, lastVisible + preparedRows);

    for (auto row = rowViews_.begin(); row != rowViews_.end();) {
        if (row.key() >= firstVisible - keptRows && row.key() <= lastVisible + keptRows) {
            ++row;
            continue;
        }
        // The view leaves its row before it goes. Deletion waits for the event loop, so a view
        // whose own event led here is not destroyed beneath it.
        setIndexWidget(model_->index(row.key(), 0), nullptr);
        if (!row.value().isNull()) {
            row.value()->deleteLater();
        }
        row = rowViews_.erase(row);
    }
    for (int row = firstPrepared; row <= lastPrepared; ++row) {
        if (rowViews_.contains(row)) {
            continue;
        }
        auto* view =
            new PublicationPostCellView(posts()[static_cast<size_t>(row)], imageLoader_, dateText_);
        rowViews_.insert(row, view);
        // Hands the view, made without a parent, to the viewport, which owns it from here on.
        setIndexWidget(model_->index(row, 0), view);
    }
    // Comes last, because the views just built do not know yet whether their row is selected.
    markSelectedRows();
}

} // namespace orrisweave
