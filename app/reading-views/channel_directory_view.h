#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orrisweave {

class ReaderStatusOverlay;

// The directory screen's view: a search row (search field, category pop-up, "Find") above a
// one-column table of Channels, with the status overlay and an empty message over the table.
// Its controller fills it and receives its actions; the view only shows the status it is given.
class ChannelDirectoryView final : public QWidget {
    Q_OBJECT

public:
    static const QString allCategoriesTitle;
    static const QString loadingMessage;
    static const QString loadedMessage;
    static const QString noChannelsMessage;
    static const QString emptyMessageText;
    static constexpr int rowHeight = 88;
    static constexpr int minimumTableHeight = 260;
    static constexpr int categoryMaximumWidth = 210;

    explicit ChannelDirectoryView(QWidget* parent = nullptr);

    QLineEdit* searchField() const { return searchField_; }
    QComboBox* categoryPicker() const { return categoryPicker_; }
    QPushButton* searchButton() const { return searchButton_; }
    QTableWidget* tableView() const { return tableView_; }
    ReaderStatusOverlay* statusBar() const { return statusBar_; }
    QLabel* emptyMessage() const { return emptyMessage_; }

    // Shows a running load (spinner and "Loading Channels…"), a failure `message` with the Retry
    // button, or nothing; and the empty message when asked.
    void setDirectoryStatus(bool loading, const std::optional<QString>& message,
                            bool showsEmptyMessage);
    // Says "Channels loaded." or "No Channels found." for a moment; an empty page also shows the
    // empty message, which stays.
    void showDirectoryLoaded(bool pageIsEmpty);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeOverlays();

    QLineEdit* searchField_;
    QComboBox* categoryPicker_;
    QPushButton* searchButton_;
    QTableWidget* tableView_;
    ReaderStatusOverlay* statusBar_;
    QLabel* emptyMessage_;
};

} // namespace orrisweave
