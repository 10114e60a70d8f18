#pragma once

#include "app/interface-views/downloads_channel_manager.h"
#include "app/interface-views/reader_download_service.h"
#include "app/shell/reader_surface.h"
#include "core/reading/reading_presentation.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace orrisweave {

// A Channel's Downloads view: one table row per file with a Download button, disabled while the
// file's transfer is active. The selected row is remembered through the manager. The rows come
// from a model over the files; only the rows on screen have a button, so a view of 50,000 files
// costs what its visible rows cost.
//
// The file dialog of a download gives the focus back to what started it: the row's Download
// button (once it is enabled again, the row in the table until then), or the table.
class DownloadsViewController final : public QWidget, public ReaderSurface {
    Q_OBJECT
public:
    explicit DownloadsViewController(ReaderDownloadService* service, QWidget* parent = nullptr);

    void setChannelManager(std::shared_ptr<DownloadsChannelManager> manager) {
        channelManager_ = std::move(manager);
    }

    // Called from inside the table's selection signal (the manager announced the selection the
    // table reported), the table is rebuilt once that signal has returned.
    void showDownloads(const ChannelReadingPresentation& presentation);
    // The same with rows already resolved, for the view's own presentation.
    void showRows(std::vector<ChannelDownloadRow> rows, std::optional<QUuid> selectedPlacement,
                  std::optional<QString> channelName);
    void deactivateSurface() override;

    const std::vector<ChannelDownloadRow>& rows() const { return rows_; }
    QTableView* tableView() const { return table_; }

    // Widens the file name column to fill what the other columns leave of the visible width, but
    // never below its minimum; a narrower table scrolls sideways instead. Runs whenever the
    // visible width or another column's width changes.
    void fitNameColumn();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void columnResized(int column, int newSize);

    void reloadTable();
    // Gives the rows on screen their Download buttons and takes them from the others.
    void placeActionButtons();
    QWidget* makeActionCell(int row);
    bool isTransferActive(const ChannelDownloadRow& row) const;
    void selectPlacement(const std::optional<QUuid>& placement);
    void selectionChanged();
    void refreshActionButtons();
    void downloadRow(const ChannelDownloadRow& row);
    // Takes note of what has the focus as `row` starts downloading, to give it back later.
    void rememberFocusFor(const ChannelDownloadRow& row);
    // Once the file dialog has closed, puts the focus back where the download started.
    void returnFocus();
    void focusRow(int index);
    // Whether the focus is still on the row it was given.
    bool focusStaysOnRow(int index) const;
    int rowIndexOf(const ChannelDownloadRow::Identity& id) const;
    void updateEmptyState();
    // Whether the rows on screen are the ones `presentation` resolves to.
    bool isShowingRowsOf(const ChannelReadingPresentation& presentation) const;

    QPointer<ReaderDownloadService> service_;
    class RowsModel;
    RowsModel* model_;
    QTableView* table_;
    // The buttons of the rows that have one, by row.
    std::map<int, QPointer<QPushButton>> buttons_;
    QLabel* emptyLabel_;
    std::optional<QString> channelName_;
    std::vector<ChannelDownloadRow> rows_;
    // The snapshot and view the rows were resolved from; none for rows handed in resolved.
    struct RowsSource {
        ChannelSnapshotPtr snapshot;
        QUuid view;
    };
    std::optional<RowsSource> rowsSource_;
    bool shown_ = false;
    std::optional<QUuid> shownSelection_;
    std::shared_ptr<DownloadsChannelManager> channelManager_;
    bool restoring_ = false;
    // Inside the report of a selection to the manager, and the presentation that waits for it.
    bool reportingSelection_ = false;
    std::optional<ChannelReadingPresentation> pendingPresentation_;
    // What had the focus as a download asked for its destination: the row's button or the
    // table; and whether the dialog has closed (the button may still be disabled then).
    struct FocusReturn {
        ChannelDownloadRow::Identity row;
        bool toButton = false;
        bool dialogClosed = false;
    };
    std::optional<FocusReturn> focusReturn_;
};

} // namespace orrisweave
