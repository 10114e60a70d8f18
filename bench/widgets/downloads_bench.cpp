#include "app/interface-views/downloads_view_controller.h"
#include "core/model/notification_center.h"
#include "tests/app/interface-views/download_test_doubles.h"
#include "tests/support/complete_snapshot.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

std::vector<ChannelDownloadRow> manyFiles(int count) {
    std::vector<ChannelDownloadRow> rows;
    rows.reserve(size_t(count));
    for (int number = 0; number < count; ++number) {
        const QString name = u"file-"_s + QString::number(number) + u".pdf"_s;
        rows.push_back(
            ChannelDownloadRow{{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()},
                               name,
                               *ChannelURL::parse(u"https://files.example.com/"_s + name),
                               Instant::fromSecondsSince1970(1'700'000'000 + number),
                               u"PDF"_s});
    }
    return rows;
}

struct DownloadsWindow {
    ReaderDownloadService service{std::make_shared<test_support::HeldDownloadDestination>(),
                                  std::make_shared<test_support::UnreachedFileDownloader>()};
    DownloadsViewController controller{&service};

    DownloadsWindow() {
        controller.resize(900, 700);
        controller.show();
        QApplication::processEvents();
    }
};

// Showing the Downloads view of `count` files, until the event loop is idle.
void BM_DownloadsShowRows(benchmark::State& state) {
    const std::vector<ChannelDownloadRow> rows = manyFiles(int(state.range(0)));
    DownloadsWindow shown;
    for (auto _ : state) {
        // The resolver hands the view rows of its own; making them is not showing them.
        state.PauseTiming();
        std::vector<ChannelDownloadRow> resolved = rows;
        state.ResumeTiming();
        shown.controller.showRows(std::move(resolved), std::nullopt, u"Files"_s);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_DownloadsShowRows)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// One change of the download service (as a running transfer reports about ten a second) with
// 50,000 files listed.
void BM_DownloadsServiceChange50000(benchmark::State& state) {
    const std::vector<ChannelDownloadRow> rows = manyFiles(50000);
    DownloadsWindow shown;
    shown.controller.showRows(rows, std::nullopt, u"Files"_s);
    QApplication::processEvents();
    for (auto _ : state) {
        NotificationCenter::defaultCenter().post(ReaderDownloadService::didChange, &shown.service);
    }
}
BENCHMARK(BM_DownloadsServiceChange50000)->Unit(benchmark::kMicrosecond)->Iterations(20);

// The complete snapshot with `count` files in its Downloads view.
ChannelSnapshotPtr manyFilesSnapshot(int count) {
    using namespace model_test;
    ChannelSnapshot snapshot = completeSnapshot();
    std::vector<ChannelPlacement> placements;
    placements.reserve(size_t(count));
    for (int number = 0; number < count; ++number) {
        const QUuid record = uuid(uint(100'000 + number));
        const QString name = u"file-"_s + QString::number(number) + u".pdf"_s;
        snapshot.records.push_back(
            makeRecord(record, ids::fileType,
                       {{u"name"_s, JSONValue::string(name)},
                        {u"href"_s, JSONValue::string(u"https://files.example.com/"_s + name)},
                        {u"changed"_s, str(u"2024-05-01T12:30:00Z")},
                        {u"format"_s, str(u"PDF")}}));
        placements.push_back(ChannelPlacement::record(uuid(uint(200'000 + number)), record));
    }
    for (ChannelCollection& collection : snapshot.collections) {
        if (collection.id == ids::files) {
            collection.placements = std::move(placements);
        }
    }
    return std::make_shared<const ChannelSnapshot>(std::move(snapshot));
}

// The Downloads view's presentation with the file at `selected` chosen.
ChannelReadingPresentation filesPresentation(const ChannelSnapshotPtr& snapshot,
                                             std::optional<int> selected) {
    using namespace model_test;
    const ChannelView& view = *snapshot->viewWithID(ids::downloadsView);
    const ChannelCollection* files = nullptr;
    for (const ChannelCollection& collection : snapshot->collections) {
        if (collection.id == ids::files) {
            files = &collection;
        }
    }
    ChannelNavigationLocation location{ids::channel, view.id, {ids::files}, std::nullopt};
    if (selected) {
        location.selection =
            ChannelNavigationSelection::placement(files->placements[size_t(*selected)].id());
    }
    return ChannelReadingPresentation(std::move(location), snapshot, view, *files,
                                      std::make_shared<const ChannelReadingPresentation::Rows>());
}

// Showing the Downloads view of a snapshot with 50,000 files in a new interface, resolving its
// rows from the records, until the event loop is idle.
void BM_DownloadsFirstShow50000(benchmark::State& state) {
    const ChannelSnapshotPtr snapshot = manyFilesSnapshot(50000);
    const ChannelReadingPresentation presentation = filesPresentation(snapshot, std::nullopt);
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<DownloadsWindow>();
        state.ResumeTiming();
        shown->controller.showDownloads(presentation);
        QApplication::processEvents();
        state.PauseTiming();
        state.counters["rows"] = double(shown->controller.rows().size());
        shown.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DownloadsFirstShow50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One accepted selection with 50,000 files listed: the content area presents the view again
// with the same snapshot and the new selection, until the event loop is idle.
void BM_DownloadsSelectionStep50000(benchmark::State& state) {
    const ChannelSnapshotPtr snapshot = manyFilesSnapshot(50000);
    DownloadsWindow shown;
    shown.controller.showDownloads(filesPresentation(snapshot, std::nullopt));
    QApplication::processEvents();
    int selected = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ChannelReadingPresentation next = filesPresentation(snapshot, ++selected);
        state.ResumeTiming();
        shown.controller.showDownloads(next);
        QApplication::processEvents();
    }
    state.counters["rows"] = double(shown.controller.rows().size());
}
BENCHMARK(BM_DownloadsSelectionStep50000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
