#pragma once

#include "app/interface-views/reader_download_service.h"
#include "app/management/channel_manager.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/reader_window.h"
#include "app/shell/reader_window_alert_presenter.h"
#include "core/network/transfer_configuration.h"

#include <QPoint>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace orrisweave {

class ContentViewController;
class ReaderApplicationDelegate;
class ReaderPlacementTableView;
class SidebarViewController;

namespace bench {

// Every event the click caused is handled, then the window paints.
void settle(QWidget& window);

// The cost of painting the window once with nothing changed, which every click ends with.
double idlePaintMilliseconds(QWidget& window);

// What the reader's library starts from.
struct ReaderWindowLibrary {
    // Writes what the library is to find into its empty storage folder; none writes nothing.
    std::function<void(const QString& folder)> prepareFolder;
    // The starter Channels installed when the library is new.
    ChannelManager::StarterLoader starters;
    // The Channel whose Browse view is read at start.
    QUuid channelID;
    // How the manager reaches the network (benchmarks that install trust their server here).
    ChannelTransferConfiguration transfer;
};

// One 16 MiB Channel of 50,000 records as the only starter Channel, so that the manager
// installs it on loading.
ReaderWindowLibrary largeStarterLibrary();

// The reader's window as the application assembles it (the window, its delegate and every part,
// over a Channel manager and its library in a storage folder of their own), shown on the
// offscreen platform with the library's Channel read in its Browse view.
class ReaderWindowFixture {
public:
    explicit ReaderWindowFixture(const ReaderWindowLibrary& library);
    ~ReaderWindowFixture();

    QString storageFolder() const { return folder_.path(); }

    // The first two rows of the Browse column shown last, clicked in turn.
    struct BrowseRows {
        ReaderPlacementTableView* table = nullptr;
        QPoint first;
        QPoint second;
    };
    // None when Browse shows no column of two rows.
    std::optional<BrowseRows> browseRows() const;
    // Clicks the first row for an even `click`, the second for an odd one, and returns once the
    // window has presented what the click caused: whether the selection changed.
    bool clickBrowseRow(const BrowseRows& rows, int click);

    // The sidebar rows of the Channel's Browse and Bookmarks views.
    struct ViewRows {
        QPoint browse;
        QPoint bookmarks;
    };
    // None when the sidebar does not list both.
    std::optional<ViewRows> viewRows() const;
    // Clicks Bookmarks for an even `click`, Browse for an odd one, and returns once the window
    // has presented the view: whether it is the one read now.
    bool clickViewRow(const ViewRows& rows, int click);

    QUuid channelID;
    QUuid browseViewID;
    QUuid bookmarksViewID;

private:
    // The table of the Browse column shown last, with its rows; none when Browse shows none.
    ReaderPlacementTableView* browseTable() const;
    // The centre of the row's cell in the table's viewport; none when the row has no cell.
    std::optional<QPoint> rowPoint(ReaderPlacementTableView& table, int row) const;
    // The centre of the sidebar row of the Channel's view.
    std::optional<QPoint> viewRowPoint(const QUuid& viewID) const;

    QTemporaryDir folder_;

public:
    // In the order the application makes them, so that each goes before what it uses.
    ChannelManager manager;

private:
    ReaderDownloadService downloads_;

public:
    ReaderWindow window;
    ContentViewController* content = nullptr;
    SidebarViewController* sidebar = nullptr;

private:
    ReaderWindowAlertPresenter alerts_{&window};
    ChannelManagementController management_{&window};
    std::unique_ptr<ReaderApplicationDelegate> delegate_;
};

} // namespace bench
} // namespace orrisweave
