#pragma once

#include "app/collections/reader_image_loading.h"
#include "app/shell/key_move_follow_up.h"
#include "app/shell/reader_focused_item_view.h"
#include "core/reading/post.h"

#include <QHash>
#include <QListView>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave {

class PublicationDateText;
class PublicationPostCellView;

// The posts list of a Publication: one row of rowHeight pixels per post, in the order given.
// A row is drawn by a PublicationPostCellView, made when the row comes near the visible part of
// the list and dropped when it has scrolled far away, so a Publication of thousands of posts
// costs only the rows on screen. One row at most is selected.
class PublicationPostList final : public ReaderFocusedItemView<QListView> {
    Q_OBJECT

public:
    static constexpr int rowHeight = 108;

    // `dateText` must outlive the list.
    PublicationPostList(const PublicationDateText& dateText, QWidget* parent = nullptr);
    ~PublicationPostList() override;

    // Replaces the rows; the selection is cleared.
    void setPosts(std::vector<ChannelPost> posts, std::shared_ptr<ReaderImageLoading> imageLoader);
    const std::vector<ChannelPost>& posts() const;

    // The row's view while it has one; null otherwise.
    PublicationPostCellView* cellView(int row) const;

    std::optional<int> selectedRow() const;
    // Selects `row` alone, or nothing; the list is not scrolled.
    void selectRow(std::optional<int> row);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Model;

    void updateRowViews();

    const PublicationDateText& dateText_;
    Model* model_;
    std::shared_ptr<ReaderImageLoading> imageLoader_;
    // Tells the rows' views whether they stand on the selection.
    void markSelectedRows();

    QHash<int, QPointer<PublicationPostCellView>> rowViews_;
    KeyMoveFollowUp keyMoveFollowUp_;
};

} // namespace orrisweave
