// Click-to-presented latency in the reader's window parts over one installed 16 MiB Channel of
// 50,000 records: the sidebar and the content area, with Browse and Bookmarks registered as the
// application registers them, over a Channel manager and its library in a storage folder of
// their own. Each iteration clicks (a real mouse press and release on the offscreen platform)
// and ends when the events it caused have been handled and the window has painted:
// - a row of the Browse column, alternating between two records, which selects the record and
//   shows its detail;
// - the sidebar row of a view, alternating between Browse and Bookmarks.
// Images come from a loader that fails at once, as offline, so no time goes to the network.

#include "app/collections/collection_interfaces.h"
#include "app/collections/reader_placement_table_view.h"
#include "app/management/channel_manager.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/sidebar_model.h"
#include "app/shell/sidebar_outline_view.h"
#include "app/shell/sidebar_view_controller.h"
#include "app/shell/welcome_interface.h"
#include "core/library/starter_channel.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/url_error.h"
#include "tools/manifest_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSplitter>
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

// Published images are not reachable here.
class OfflineImageLoader final : public ReaderImageLoading {
public:
    QCoro::Task<QPixmap> load(ChannelURL url, int, TaskCancellationHandle) override {
        throw URLError(URLError::Code::notConnectedToInternet, std::move(url));
        co_return QPixmap();
    }
};

// Every event the click caused is handled, then the window paints.
void settle(QWidget& window) {
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    window.repaint();
}

class ReaderWindowFixture {
public:
    ReaderWindowFixture() {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        qputenv("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(folder_.path()));
        const ManifestShape shape = ManifestShape::mostRecords();
        const QByteArray bytes = generateManifest(shape);
        const QString contentType = generatedManifestContentType(shape);
        snapshot_ = ChannelManifestDecoder().decode(bytes, contentType);
        channelID = snapshot_.channel.id;
        manager = std::make_unique<ChannelManager>();
        manager->openLibrary()->installStarterChannels(
            {StarterChannel(channelID, *ChannelURL::parse(u"https://channels.example.org/large"_s),
                            std::nullopt, contentType, bytes)});
        manager->noteChannelsChanged();
        for (const ChannelView& view : snapshot_.views) {
            if (view.kind == ChannelViewKind::browse && browseViewID.isNull()) {
                browseViewID = view.id;
            } else if (view.kind == ChannelViewKind::bookmarks && bookmarksViewID.isNull()) {
                bookmarksViewID = view.id;
            }
        }
        if (browseViewID.isNull() || bookmarksViewID.isNull()) {
            throw std::runtime_error("the Channel has no Browse or no Bookmarks view");
        }

        content = new ContentViewController;
        registerWelcomeInterface(*content);
        registerCollectionInterfaces(
            *content, std::make_shared<QSettings>(preferencesPath(), QSettings::IniFormat),
            std::make_shared<OfflineImageLoader>());
        sidebar = new SidebarViewController;
        window.addWidget(sidebar);
        window.addWidget(content);
        window.setSizes({260, 1020});
        window.resize(1280, 800);
        window.show();
        sidebar->setChannelManager(manager.get());
        content->setChannelManager(manager.get());
        manager->selectChannel(channelID, browseViewID);
        settle(window);
    }
    ~ReaderWindowFixture() {
        sidebar->setChannelManager(nullptr);
        content->setChannelManager(nullptr);
        qunsetenv("ORRISWEAVE_STORAGE_DIRECTORY");
    }

    QString preferencesPath() const { return folder_.filePath(u"preferences.ini"_s); }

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
    std::unique_ptr<ChannelManager> manager;
    QSplitter window;
    ContentViewController* content = nullptr;
    SidebarViewController* sidebar = nullptr;

private:
    QTemporaryDir folder_;
    ChannelSnapshot snapshot_;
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
    reader.manager->selectChannel(reader.channelID, reader.browseViewID);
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
        const std::optional<ChannelReadingContext> context = reader.manager->readingContext();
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
