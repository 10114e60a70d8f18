#pragma once

#include "core/model/channel_view_kind.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace orrisweave {

class ReaderPlacementTableView;

// One collection column: its placement table, filling the column, and a centred "No items in
// this collection" message above it for an empty collection. In Browse a column is exactly 300
// pixels wide with a one-pixel separator at its trailing edge; in Bookmarks it fills the list
// pane. The table is named "<prefix>-list" and its viewport "<prefix>-list-viewport" (prefix
// "browse" or "bookmark") until the controller names them after the column's place.
class ReaderCollectionColumnView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBrowseWidth = 300;

    // `interface` is browse or bookmarks; any other kind is built as browse.
    explicit ReaderCollectionColumnView(ChannelViewKind interface, QWidget* parent = nullptr);

    ReaderPlacementTableView* tableView() const { return tableView_; }
    QLabel* emptyLabel() const { return emptyLabel_; }
    QWidget* separator() const { return separator_; }
    const QString& identifierPrefix() const { return identifierPrefix_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ReaderPlacementTableView* tableView_;
    QLabel* emptyLabel_;
    QWidget* separator_ = nullptr;
    QString identifierPrefix_;
};

} // namespace orrisweave
