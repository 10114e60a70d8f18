// Click-to-presented latency in the reader's window as the application assembles it (the
// window, its delegate and every part, over a Channel manager and its library in a storage
// folder of their own) with one installed 16 MiB Channel of 50,000 records. Each iteration
// clicks (a real mouse press and release on the offscreen platform) and ends when the events it
// caused have been handled and the window has painted:
// - a row of the Browse column, alternating between two records, which selects the record and
//   shows its detail;
// - the sidebar row of a view, alternating between Browse and Bookmarks.

#include "app/application/reader_window_parts.h"
#include "app/collections/reader_placement_table_view.h"
#include "app/interface-views/reader_download_service.h"
#include "app/interface-views/save_panel_download_destination.h"
#include "app/management/channel_manager.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_application_delegate.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/reader_window.h"
#include "app/shell/reader_window_alert_presenter.h"
#include "app/shell/sidebar_model.h"
#include "app/shell/sidebar_outline_view.h"
#include "app/shell/sidebar_view_controller.h"
#include "core/library/starter_channel.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/network/file_downloader.h"
#include "tools/manifest_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

// Every event the click caused is handled, then the window paints.
void settle(QWidget& window) {
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    window.repaint();
}

// The large Channel as the only starter Channel, so that the manager installs it on loading.
struct LargeChannel {
    LargeChannel() {
        const ManifestShape shape = ManifestShape::mostRecords();
        bytes = generateManifest(shape);
        contentType = generatedManifestContentType(shape);
        snapshot = ChannelManifestDecoder().decode(bytes, contentType);
    }
    StarterChannel starter() const {
        return StarterChannel(snapshot.channel.id,
                              *ChannelURL::parse(u"https://channels.example.org/large"_s),
                              std::nullopt, contentType, bytes);
    }
    std::optional<QUuid> viewOfKind(ChannelViewKind kind) const {
        for (const ChannelView& view : snapshot.views) {
            if (view.kind == kind) {
                return view.id;
            }
        }
        return std::nullopt;
    }

    QByteArray bytes;
    QString contentType;
    ChannelSnapshot snapshot;
};

class ReaderWindowFixture {
public:
    ReaderWindowFixture() {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        qputenv("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(folder_.path()));
        const LargeChannel large;
        channelID = large.snapshot.channel.id;
        browseViewID = large.viewOfKind(ChannelViewKind::browse).value_or(QUuid());
        bookmarksViewID = large.viewOfKind(ChannelViewKind::bookmarks).value_or(QUuid());
        if (browseViewID.isNull() || bookmarksViewID.isNull()) {
            throw std::runtime_error("the Channel has no Browse or no Bookmarks view");
        }
        manager.loadLibrary([&large] { return std::vector<StarterChannel>{large.starter()}; });

        ReaderWindowServices services;
        services.preferences = readerPreferences();
        services.downloadService = &downloads_;
        services.alerts = &alerts_;
        delegate_ = std::make_unique<ReaderApplicationDelegate>(window, manager, management_,
                                                                makeReaderWindowParts(services));
        window.resize(1280, 800);
        delegate_->applicationDidFinishLaunching();
        window.show();
        content = window.findChild<ContentViewController*>();
        sidebar = window.findChild<SidebarViewController*>();
        if (content == nullptr || sidebar == nullptr) {
            throw std::runtime_error("the window has no content area or no sidebar");
        }
        manager.selectChannel(channelID, browseViewID);
        settle(window);
    }
    ~ReaderWindowFixture() {
        window.close();
        delegate_.reset();
        manager.setAlertPresenter(nullptr);
        qunsetenv("ORRISWEAVE_STORAGE_DIRECTORY");
    }

    // The table of the Browse column shown last, with its rows; none when Browse shows none.
    ReaderPlacementTableView* browseTable() const {
        ReaderPlacementTableView* shown = nullptr;
        for (ReaderPlacementTableView* table : content->findChildren<ReaderPlacementTableView*>()) {
            if (table->isVisible() && table->numberOfRows() > 1 &&
                table->objectName().startsWith(u"browse"_s)) {
                shown = table;
            }
        }
        return shown;
    }

    // The centre of the row's cell in the table's viewport; none when the row has no cell.
    std::optional<QPoint> rowPoint(ReaderPlacementTableView& table, int row) const {
        QList<QWidget*> cells;
        for (QWidget* cell : table.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (cell->isVisible() && cell->objectName().startsWith(u"browse-placement-"_s)) {
                cells.append(cell);
            }
        }
        std::sort(cells.begin(), cells.end(),
                  [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        if (row >= cells.size()) {
            return std::nullopt;
        }
        return cells[row]->geometry().center();
    }

    // The centre of the sidebar row of the Channel's view.
    std::optional<QPoint> viewRowPoint(const QUuid& viewID) const {
        SidebarModel* model = sidebar->model();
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

    QUuid channelID;
    QUuid browseViewID;
    QUuid bookmarksViewID;

private:
    QTemporaryDir folder_;

public:
    // In the order the application makes them, so that each goes before what it uses.
    ChannelManager manager;

private:
    ReaderDownloadService downloads_{
        std::make_shared<SavePanelDownloadDestination>(),
        std::make_shared<URLSessionChannelFileDownloader>(ChannelTransferConfiguration())};

public:
    ReaderWindow window;
    ContentViewController* content = nullptr;
    SidebarViewController* sidebar = nullptr;

private:
    ReaderWindowAlertPresenter alerts_{&window};
    ChannelManagementController management_{&window};
    std::unique_ptr<ReaderApplicationDelegate> delegate_;
};

// The cost of painting the window once with nothing changed, which every click ends with.
double idlePaintMilliseconds(QWidget& window) {
    constexpr int paints = 10;
    QElapsedTimer timer;
    timer.start();
    for (int paint = 0; paint < paints; ++paint) {
        window.repaint();
    }
    return double(timer.nsecsElapsed()) / 1e6 / paints;
}

void BM_ClickBrowseRowToPresented(benchmark::State& state) {
    ReaderWindowFixture reader;
    reader.manager.selectChannel(reader.channelID, reader.browseViewID);
    settle(reader.window);
    ReaderPlacementTableView* table = reader.browseTable();
    if (table == nullptr) {
        state.SkipWithError("Browse shows no column of rows");
        return;
    }
    const std::optional<QPoint> first = reader.rowPoint(*table, 0);
    const std::optional<QPoint> second = reader.rowPoint(*table, 1);
    if (!first || !second) {
        state.SkipWithError("the Browse column shows fewer than two rows");
        return;
    }
    bool useFirst = false;
    int changed = 0;
    for (auto _ : state) {
        useFirst = !useFirst;
        const int before = table->selectedRow();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, useFirst ? *first : *second);
        settle(reader.window);
        changed += table->selectedRow() != before ? 1 : 0;
    }
    if (changed != int(state.iterations())) {
        state.SkipWithError("a click did not change the selection");
    }
    state.counters["rows"] = table->numberOfRows();
    state.counters["idle_paint_ms"] = idlePaintMilliseconds(reader.window);
}
BENCHMARK(BM_ClickBrowseRowToPresented)->Unit(benchmark::kMillisecond);

void BM_ClickSidebarViewToPresented(benchmark::State& state) {
    ReaderWindowFixture reader;
    const std::optional<QPoint> browse = reader.viewRowPoint(reader.browseViewID);
    const std::optional<QPoint> bookmarks = reader.viewRowPoint(reader.bookmarksViewID);
    if (!browse || !bookmarks) {
        state.SkipWithError("the sidebar does not list the Channel's views");
        return;
    }
    QWidget* outline = reader.sidebar->outlineView()->viewport();
    bool toBookmarks = false;
    int switched = 0;
    for (auto _ : state) {
        toBookmarks = !toBookmarks;
        QTest::mouseClick(outline, Qt::LeftButton, {}, toBookmarks ? *bookmarks : *browse);
        settle(reader.window);
        const std::optional<ChannelReadingContext> context = reader.manager.readingContext();
        const QUuid expected = toBookmarks ? reader.bookmarksViewID : reader.browseViewID;
        switched += context && context->location.viewID == expected ? 1 : 0;
    }
    if (switched != int(state.iterations())) {
        state.SkipWithError("a click did not switch the view");
    }
    state.counters["idle_paint_ms"] = idlePaintMilliseconds(reader.window);
}
BENCHMARK(BM_ClickSidebarViewToPresented)->Unit(benchmark::kMillisecond);

} // namespace
