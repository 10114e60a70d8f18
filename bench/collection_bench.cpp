// Browse and Bookmarks on a large Channel built in memory: a collection of 50,000 record
// placements and a chain of collections 256 deep. Measures presenting the 50,000-row column and
// painting its first frame, a selection change made in the table (through the navigation
// coordinator, back to a new presentation and a new frame), scrolling the table by one page, and
// building the columns of the 256-deep path; and reports the memory the 50,000-row interface
// holds above the snapshot and its rows.

#include "app/collections/reader_collection_view_controller.h"
#include "app/collections/reader_placement_table_view.h"
#include "bench/peak_memory.h"
#include "core/reading/presentation_resolver.h"
#include "tests/app/collections/collection_test_support.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using namespace orrisweave;
using namespace Qt::StringLiterals;
using collections_test::RecordingNavigator;

// The benchmarks share one in-memory snapshot and name its parts by computed ids, so a location
// can be written down without searching the data. A location is resolved into a presentation,
// which a fresh window shows either directly through its controller or through the navigator,
// where selection changes must travel. Setup and teardown stay out of the timed part, and the
// results are checked so that a run which showed nothing does not pass as a fast one.
constexpr int kWide = 50'000;
// Both the highest collection number and the length of the deep path: the chain skips collection
// 1, and the root takes its place in the count.
constexpr int kDepth = 256;
// Chain records are taken from the wide collection's records, so (kDepth + 1) * kChainRecords,
// here 5,140, must not exceed kWide.
constexpr int kChainRecords = 20;
constexpr QSize kWindow(1280, 800);

enum Kind : uint { channelKind = 1, viewKind, typeKind, recordKind, collectionKind, placementKind };

// Builds a repeatable id with the kind in the first group and n in four bytes near the end, so
// equal numbers of different kinds do not collide. For example, id(recordKind, 258) is
// 00000004-0000-4000-8000-000001020000. The fixed 0x4000 and 0x80 give it the version and variant
// bits of a random UUID.
QUuid id(uint kind, uint n) {
    return QUuid(kind, 0, 0x4000, 0x80, 0, static_cast<uchar>(n >> 24), static_cast<uchar>(n >> 16),
                 static_cast<uchar>(n >> 8), static_cast<uchar>(n), 0, 0);
}

ChannelField field(const QString& key, ChannelFieldKind kind) {
    ChannelField result;
    result.key = key;
    result.name = key;
    result.kind = kind;
    return result;
}

// Collection 0 opens the wide collection 1 and the chain 2, 3, ... 256; every chain collection
// holds some records and opens the next.
ChannelSnapshotPtr makeSnapshot() {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->channel.id = id(channelKind, 0);
    snapshot->publication.id = id(channelKind, 1);
    // Both views start at the root collection; the locations below use view 0, the Browse one.
    for (uint v = 0; v < 2; ++v) {
        ChannelView view;
        view.id = id(viewKind, v);
        view.name = u"View"_s;
        view.kind = v == 0 ? ChannelViewKind::browse : ChannelViewKind::bookmarks;
        view.startCollectionID = id(collectionKind, 0);
        snapshot->views.push_back(view);
    }
    ChannelObjectType type;
    type.id = id(typeKind, 0);
    type.key = u"item"_s;
    type.name = u"Item"_s;
    type.version = 1;
    // These names must match the keys of the fields below and of each record's values. The note
    // field has no display role here.
    type.display.titleField = u"title"_s;
    type.display.subtitleField = u"summary"_s;
    type.display.primaryActionURLField = u"link"_s;
    type.fields = {
        field(u"title"_s, ChannelFieldKind::text), field(u"summary"_s, ChannelFieldKind::longText),
        field(u"link"_s, ChannelFieldKind::url), field(u"note"_s, ChannelFieldKind::text)};
    snapshot->objectTypes = {type};
    // Sized once up front, so the reference taken in the loop stays valid and 50,000 records are
    // not moved as the vector grows.
    snapshot->records.resize(kWide);
    for (uint r = 0; r < kWide; ++r) {
        ChannelRecord& record = snapshot->records[r];
        const QString number = QString::number(r);
        record.id = id(recordKind, r);
        record.slug = u"r"_s + number;
        record.objectTypeID = type.id;
        record.objectTypeVersion = 1;
        record.values = ChannelRecordValues::fromMembers(
            {{u"title"_s, JSONValue::string(u"Record "_s + number)},
             {u"summary"_s, JSONValue::string(u"The summary of record "_s + number +
                                              u", long enough to wrap onto a second line."_s)},
             {u"link"_s, JSONValue::string(u"https://example.com/records/"_s + number)},
             {u"note"_s, JSONValue::string(u"A note"_s)}});
    }
    // One more than kDepth because number 0 is the root and the last chain collection is number
    // 256.
    snapshot->collections.resize(kDepth + 1);
    // One counter runs through all the collections, so no placement id repeats: the root takes 0
    // and 1, the wide collection 2 to 50,001, and the chain starts at 50,002.
    uint placement = 0;
    for (uint c = 0; c <= kDepth; ++c) {
        ChannelCollection& collection = snapshot->collections[c];
        collection.id = id(collectionKind, c);
        collection.slug = u"c"_s + QString::number(c);
        collection.name = u"Collection "_s + QString::number(c);
    }
    auto& root = snapshot->collections[0].placements;
    root.push_back(
        ChannelPlacement::collection(id(placementKind, placement++), id(collectionKind, 1)));
    root.push_back(
        ChannelPlacement::collection(id(placementKind, placement++), id(collectionKind, 2)));
    for (uint r = 0; r < kWide; ++r) {
        snapshot->collections[1].placements.push_back(
            ChannelPlacement::record(id(placementKind, placement++), id(recordKind, r)));
    }
    for (uint c = 2; c <= kDepth; ++c) {
        auto& placements = snapshot->collections[c].placements;
        for (uint r = 0; r < kChainRecords; ++r) {
            // Each chain collection gets its own run of records: collection 2 holds 40 to 59, and
            // collection 256 holds 5,120 to 5,139.
            placements.push_back(ChannelPlacement::record(id(placementKind, placement++),
                                                          id(recordKind, c * kChainRecords + r)));
        }
        // The last collection has no successor, which ends the chain.
        if (c < kDepth) {
            placements.push_back(ChannelPlacement::collection(id(placementKind, placement++),
                                                              id(collectionKind, c + 1)));
        }
    }
    return snapshot;
}

// Built on the first call and kept until the program ends, so the benchmarks share one copy. Each
// benchmark calls it before its loop, directly or through a Scene, which keeps the building out of
// the timings.
const ChannelSnapshotPtr& snapshot() {
    static const ChannelSnapshotPtr built = makeSnapshot();
    return built;
}

// The path runs from the root to the wide collection, with no placement selected.
ChannelNavigationLocation wideLocation() {
    return {id(channelKind, 0),
            id(viewKind, 0),
            {id(collectionKind, 0), id(collectionKind, 1)},
            std::nullopt};
}

// 256 collections: the root, then the chain 2 to 256.
ChannelNavigationLocation deepLocation() {
    ChannelNavigationLocation location{id(channelKind, 0), id(viewKind, 0), {}, std::nullopt};
    location.collectionPath.push_back(id(collectionKind, 0));
    for (uint c = 2; c <= kDepth; ++c) {
        location.collectionPath.push_back(id(collectionKind, c));
    }
    return location;
}

// A Browse interface in a shown window, with the Channel manager it asks.
struct Scene {
    Scene() : navigator(std::make_shared<RecordingNavigator>(snapshot())) {
        controller = std::make_unique<ReaderCollectionViewController>(ChannelViewKind::browse,
                                                                      std::shared_ptr<QSettings>());
        navigator->controller = controller.get();
        controller->setChannelManager(navigator);
        controller->resize(kWindow);
        controller->show();
        // Handles the events of showing the window now, so that they do not fall into the measured
        // part.
        QApplication::processEvents();
    }
    // The controller goes first, while the navigator it was given still exists. Deferred deletions
    // normally wait for an event loop, and none runs between iterations, so they are carried out
    // here; otherwise widgets handed to deleteLater would pile up from one scene to the next.
    ~Scene() {
        controller.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ReaderPlacementTableView* list() const { return controller->currentTableView(); }

    std::shared_ptr<RecordingNavigator> navigator;
    std::unique_ptr<ReaderCollectionViewController> controller;
};

void BM_PresentFiftyThousandRowColumnAndPaintFirstFrame(benchmark::State& state) {
    // Resolved once before the loop, so the timing covers presenting and painting but not
    // resolving the path.
    const ChannelReadingPresentation wide =
        ChannelPresentationResolver(snapshot()).presentation(wideLocation());
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The inner block makes the scene's destructor run while the timer is paused.
            Scene scene;
            state.ResumeTiming();
            scene.controller->present(wide);
            // repaint paints before it returns, whereas update would only queue the painting and
            // leave it out of the timing.
            scene.controller->repaint();
            state.PauseTiming();
            if (scene.list()->numberOfRows() != kWide || scene.list()->liveCellCount() == 0) {
                state.SkipWithError("the column does not show its rows");
            }
        }
        state.ResumeTiming();
    }
    state.counters["rows"] = kWide;
}
BENCHMARK(BM_PresentFiftyThousandRowColumnAndPaintFirstFrame)->Unit(benchmark::kMillisecond);

void BM_SelectionChangeInFiftyThousandRows(benchmark::State& state) {
    Scene scene;
    // Goes through the navigator instead of calling present, because the check at the end reads
    // the location and placements from the navigator.
    scene.navigator->moveTo(wideLocation());
    int row = 0;
    for (auto _ : state) {
        // Steps through rows 1 to 7, then 0, and round again, so every selection differs from the
        // one before it and is a real change.
        row = (row + 1) % 8;
        scene.list()->selectRow(row);
        scene.controller->repaint();
    }
    // Compares the placement of the last selected row with the selection the navigator holds,
    // which shows that the change went beyond the table.
    if (scene.navigator->currentPresentation().location().selectedPlacementID() !=
        scene.navigator->currentPresentation().placements()[static_cast<std::size_t>(row)].id()) {
        state.SkipWithError("the selection did not reach the reading location");
    }
}
BENCHMARK(BM_SelectionChangeInFiftyThousandRows)->Unit(benchmark::kMillisecond);

void BM_ScrollFiftyThousandRowsByOnePage(benchmark::State& state) {
    Scene scene;
    scene.navigator->moveTo(wideLocation());
    // Fetched after moveTo, so that it belongs to the table showing the wide collection.
    QScrollBar* bar = scene.list()->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        // A step that would pass the end returns to the top. With a maximum of 1,000 and a page of
        // 300, the values run 300, 600, 900, 0, so the jump back is also among the timed steps.
        bar->setValue(next > bar->maximum() ? 0 : next);
        scene.controller->repaint();
    }
    // Reports how many cells are live after the last scroll, to be set against the 50,000 rows.
    state.counters["cells"] = double(scene.list()->liveCellCount());
}
BENCHMARK(BM_ScrollFiftyThousandRowsByOnePage)->Unit(benchmark::kMillisecond);

void BM_BuildColumnsOf256DeepPath(benchmark::State& state) {
    const ChannelReadingPresentation deep =
        ChannelPresentationResolver(snapshot()).presentation(deepLocation());
    int columns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Scene scene;
            // The library is given the deep path as its saved and active location before the timer
            // resumes, so only present is timed.
            scene.navigator->library().saveLocation(deepLocation());
            scene.navigator->library().setActiveLocation(deepLocation());
            state.ResumeTiming();
            scene.controller->present(deep);
            state.PauseTiming();
            // Read before the scene is destroyed, and kept outside the loop for the check that
            // follows.
            columns = scene.controller->columnCount();
        }
        state.ResumeTiming();
    }
    if (columns != kDepth) {
        state.SkipWithError("the path did not become 256 columns");
    }
    state.counters["columns"] = columns;
}
BENCHMARK(BM_BuildColumnsOf256DeepPath)->Unit(benchmark::kMillisecond);

// The peak resident memory the interface adds, in a child process, while its 50,000-row column
// is presented, painted and scrolled halfway down: above the snapshot and its presented rows,
// which are built before.
void BM_FiftyThousandRowTableMemory(benchmark::State& state) {
    const ChannelReadingPresentation wide =
        ChannelPresentationResolver(snapshot()).presentation(wideLocation());
    // Stays negative unless a measurement succeeds, so a failure is not reported as zero memory.
    long long added = -1;
    for (auto _ : state) {
        // The scene is built inside the measured function, so its window and widgets count towards
        // the result, while the presentation captured by reference already exists.
        added = bench::peakBytesAdded([&wide]() {
            Scene scene;
            scene.controller->present(wide);
            scene.controller->repaint();
            QApplication::processEvents();
            // Moves far from the first rows, so the peak also covers cells shown after a long
            // jump.
            scene.list()->setScrollOffset(scene.list()->verticalScrollBar()->maximum() / 2);
            scene.controller->repaint();
        });
    }
    if (added < 0) {
        state.SkipWithError("the memory could not be measured");
        return;
    }
    // Converts bytes to MiB: 52,428,800 bytes become 50.
    state.counters["MiB_above_snapshot"] = double(added) / (1 << 20);
}
// One iteration is enough because the result is the memory counter, not the time, and each
// iteration would overwrite the last figure.
BENCHMARK(BM_FiftyThousandRowTableMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
