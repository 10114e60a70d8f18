/*
 * Runs the reader's real window over a temporary library and drives it with synthetic mouse clicks
 * that a benchmark can time. The constructor loads the library, reads the ids of its Browse and
 * Bookmarks views, launches the window through its delegate and selects Browse. The row lookups
 * turn widgets and model entries into viewport points, which the click methods take on every
 * iteration, so finding a row stays out of the timed work. Each click ends in settle, and only
 * then is the selection or reading context compared to tell whether the click took effect.
 */
#include "bench/window/reader_window_fixture.h"

#include "app/application/reader_window_parts.h"
#include "app/collections/reader_placement_table_view.h"
#include "app/interface-views/save_panel_download_destination.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_application_delegate.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/sidebar_model.h"
#include "app/shell/sidebar_outline_view.h"
#include "app/shell/sidebar_view_controller.h"
#include "core/library/starter_channel.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/network/file_downloader.h"
#include "tests/support/run_task.h"
#include "tools/manifest_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave::bench {

namespace {

// A function, because the manager is built in the constructor's initializer list and needs its
// configuration as one expression.
ChannelManager::Configuration managerConfiguration(const ReaderWindowLibrary& library) {
    ChannelManager::Configuration configuration;
    configuration.transfer = library.transfer;
    return configuration;
}

// The id of the Channel's first view of the kind; null when it has none.
QUuid viewOfKind(const ChannelSnapshot& snapshot, ChannelViewKind kind) {
    for (const ChannelView& view : snapshot.views) {
        if (view.kind == kind) {
            return view.id;
        }
    }
    // A default QUuid is null, which the constructor tests with isNull() to refuse such a Channel.
    return {};
}

} // namespace

ReaderWindowLibrary largeStarterLibrary() {
    const ManifestShape shape = ManifestShape::mostRecords();
    const QByteArray bytes = generateManifest(shape);
    const QString contentType = generatedManifestContentType(shape);
    // Decoded here only to learn the Channel's id; the starter itself carries the encoded bytes.
    const ChannelSnapshot snapshot = ChannelManifestDecoder().decode(bytes, contentType);
    const StarterChannel starter(snapshot.channel.id,
                                 *ChannelURL::parse(u"https://channels.example.org/large"_s),
                                 std::nullopt, contentType, bytes);
    ReaderWindowLibrary library;
    // The starter is captured by value, so the loader stays usable after this function returns.
    library.starters = [starter] { return std::vector<StarterChannel>{starter}; };
    library.channelID = snapshot.channel.id;
    return library;
}

void settle(QWidget& window) {
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    // A second pass, for events that the handlers run above have queued in their turn.
    QApplication::processEvents();
    // The application's event loop deletes what was let go (a table's old cells) as it turns;
    // called with no loop running, as here, only this does, and else every click would leave
    // them in the window for the next ones to walk past.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // repaint() paints at once, where update() would only queue it, so the paint falls inside the
    // time measured for the click.
    window.repaint();
}

double idlePaintMilliseconds(QWidget& window) {
    constexpr int paints = 10;
    QElapsedTimer timer;
    timer.start();
    for (int paint = 0; paint < paints; ++paint) {
        window.repaint();
    }
    // Nanoseconds to milliseconds, then per paint: 25,000,000 ns over 10 paints is 25 ms in all,
    // 2.5 ms each.
    return double(timer.nsecsElapsed()) / 1e6 / paints;
}

ReaderWindowFixture::ReaderWindowFixture(const ReaderWindowLibrary& library)
    : channelID(library.channelID), manager(managerConfiguration(library)),
      downloads_(std::make_shared<SavePanelDownloadDestination>(),
                 std::make_shared<URLSessionChannelFileDownloader>(library.transfer)) {
    if (!folder_.isValid()) {
        throw std::runtime_error("no temporary folder");
    }
    // Runs before the library is loaded, so that loading finds what it writes.
    if (library.prepareFolder) {
        library.prepareFolder(folder_.path());
    }
    // The variable belongs to the whole process and the destructor unsets it, so fixtures should
    // live one after another, not side by side.
    qputenv("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(folder_.path()));
    if (library.starters) {
        // Fails the run, instead of waiting forever, when loading throws.
        test_support::runTask(manager.loadLibrary(library.starters), std::chrono::minutes(1));
    } else {
        // With no starters given, an empty list is loaded, so the library holds only what
        // prepareFolder wrote.
        test_support::runTask(manager.loadLibrary([] { return std::vector<StarterChannel>{}; }),
                              std::chrono::minutes(1));
    }
    const ChannelSnapshotPtr snapshot = manager.openLibrary()->displayedSnapshot(channelID);
    browseViewID = viewOfKind(*snapshot, ChannelViewKind::browse);
    bookmarksViewID = viewOfKind(*snapshot, ChannelViewKind::bookmarks);
    if (browseViewID.isNull() || bookmarksViewID.isNull()) {
        throw std::runtime_error("the Channel has no Browse or no Bookmarks view");
    }

    ReaderWindowServices services;
    services.preferences = readerPreferences();
    services.downloadService = &downloads_;
    services.alerts = &alerts_;
    delegate_ = std::make_unique<ReaderApplicationDelegate>(window, manager, management_,
                                                            makeReaderWindowParts(services));
    window.resize(1280, 800);
    delegate_->applicationDidFinishLaunching();
    window.show();
    // Both are descendants of the window, which owns them; these pointers are borrowed and end
    // with it.
    content = window.findChild<ContentViewController*>();
    sidebar = window.findChild<SidebarViewController*>();
    if (content == nullptr || sidebar == nullptr) {
        throw std::runtime_error("the window has no content area or no sidebar");
    }
    // Selecting and settling here keeps the first display of Browse out of the first timed click.
    manager.selectChannel(channelID, browseViewID);
    settle(window);
}

ReaderWindowFixture::~ReaderWindowFixture() {
    window.close();
    // The delegate goes while the window and manager it was given still exist. The manager is
    // declared before alerts_ and so outlives it, which is why its presenter is cleared next.
    delegate_.reset();
    manager.setAlertPresenter(nullptr);
    qunsetenv("ORRISWEAVE_STORAGE_DIRECTORY");
}

std::optional<ReaderWindowFixture::BrowseRows> ReaderWindowFixture::browseRows() const {
    ReaderPlacementTableView* table = browseTable();
    if (table == nullptr) {
        return std::nullopt;
    }
    const std::optional<QPoint> first = rowPoint(*table, 0);
    const std::optional<QPoint> second = rowPoint(*table, 1);
    if (!first || !second) {
        return std::nullopt;
    }
    return BrowseRows{table, *first, *second};
}

bool ReaderWindowFixture::clickBrowseRow(const BrowseRows& rows, int click) {
    const int before = rows.table->selectedRow();
    // Clicks 0, 1, 2 hit the first, second and first row, so each lands on a row other than the
    // one just selected. A click on the row already selected would count as no change.
    QTest::mouseClick(rows.table->viewport(), Qt::LeftButton, {},
                      click % 2 == 0 ? rows.first : rows.second);
    settle(window);
    return rows.table->selectedRow() != before;
}

std::optional<ReaderWindowFixture::ViewRows> ReaderWindowFixture::viewRows() const {
    const std::optional<QPoint> browse = viewRowPoint(browseViewID);
    const std::optional<QPoint> bookmarks = viewRowPoint(bookmarksViewID);
    if (!browse || !bookmarks) {
        return std::nullopt;
    }
    return ViewRows{*browse, *bookmarks};
}

bool ReaderWindowFixture::clickViewRow(const ViewRows& rows, int click) {
    // Even clicks go to Bookmarks because the constructor leaves Browse selected, so click 0
    // already switches the view.
    const bool toBookmarks = click % 2 == 0;
    QTest::mouseClick(sidebar->outlineView()->viewport(), Qt::LeftButton, {},
                      toBookmarks ? rows.bookmarks : rows.browse);
    settle(window);
    const std::optional<ChannelReadingContext> context = manager.readingContext();
    // Asks the manager, not the sidebar's highlight, so a click counts only when the reading
    // location moved; no context counts as failure.
    return context && context->location.viewID == (toBookmarks ? bookmarksViewID : browseViewID);
}

ReaderPlacementTableView* ReaderWindowFixture::browseTable() const {
    ReaderPlacementTableView* shown = nullptr;
    // The search goes on after a match, so the last one in child order wins.
    for (ReaderPlacementTableView* table : content->findChildren<ReaderPlacementTableView*>()) {
        if (table->isVisible() && table->numberOfRows() > 1 &&
            table->objectName().startsWith(u"browse"_s)) {
            shown = table;
        }
    }
    return shown;
}

std::optional<QPoint> ReaderWindowFixture::rowPoint(ReaderPlacementTableView& table,
                                                    int row) const {
    QList<QWidget*> cells;
    for (QWidget* cell : table.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (cell->isVisible() && cell->objectName().startsWith(u"browse-placement-"_s)) {
            cells.append(cell);
        }
    }
    // Child order need not follow the screen, so cells are sorted from top to bottom: with cells
    // at y 120, 0 and 60, row 1 is the one at 60. Rows therefore count visible cells, not records
    // of the table.
    std::sort(cells.begin(), cells.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    if (row >= cells.size()) {
        return std::nullopt;
    }
    // A cell's geometry is relative to its parent, the viewport, which is also the widget
    // clickBrowseRow clicks.
    return cells[row]->geometry().center();
}

std::optional<QPoint> ReaderWindowFixture::viewRowPoint(const QUuid& viewID) const {
    SidebarModel* model = sidebar->model();
    // The model has two levels, Channels at the top and their views below; the first view with the
    // id ends the search, whichever Channel it is under.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex channel = model->index(row, 0);
        for (int child = 0; child < model->rowCount(channel); ++child) {
            const QModelIndex view = model->index(child, 0, channel);
            if (model->data(view, SidebarModel::IdentifierRole).toUuid() == viewID) {
                return sidebar->outlineView()->visualRect(view).center();
            }
        }
    }
    return std::nullopt;
}

} // namespace orrisweave::bench
