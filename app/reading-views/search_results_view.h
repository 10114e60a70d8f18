#pragma once

#include "core/network/search_page.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace orrisweave {

class ReaderStatusOverlay;

// The Search interface's whole view: the results table with a title, a description and a
// "Details" column, the status overlay and the "Load More" button below the table's last row,
// and a message centred on it when there is nothing to list. The controller sets texts, visibility
// and enabled states; the view keeps no search state.
class SearchResultsView final : public QWidget {
public:
    static constexpr int rowHeight = 42;

    struct ColumnWidths {
        int title = 240;
        int description = 420;
        int detail = 76;
    };
    static constexpr int titleMinimumWidth = 140;
    static constexpr int descriptionMinimumWidth = 180;

    explicit SearchResultsView(QWidget* parent = nullptr);

    QTableWidget* tableView() const { return tableView_; }
    ReaderStatusOverlay* statusBar() const { return statusBar_; }
    QPushButton* moreButton() const { return moreButton_; }
    QLabel* emptyMessage() const { return emptyMessage_; }

    // The widget of one cell of `row` in `column` ("title", "description" or "detail"). A
    // `reusable` widget made for the same column is filled again and returned; otherwise a new
    // one is made. The detail column gives a "Details" button, which the caller connects.
    QWidget* makeResultCell(const ChannelSearchResult& result, const QString& column, int row,
                            QWidget* reusable = nullptr) const;

    // Gives the description column all spare width; when the table gets narrower it gives way
    // down to its minimum first, then the title column down to its own. The title column never
    // widens by itself.
    void fitColumns();

    // Places the status overlay, the "Load More" button and the empty message for what they show
    // now, with the table above the overlays that are shown; their owner calls it after changing
    // their texts.
    void placeOverlays();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* tableView_;
    ReaderStatusOverlay* statusBar_;
    QPushButton* moreButton_;
    QLabel* emptyMessage_;
};

} // namespace orrisweave
