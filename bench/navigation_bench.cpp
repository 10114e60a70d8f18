// Navigation on a maximal Channel built in memory: 50,000 records, 10,000 collections, 100,000
// placements and a chain of collections 256 deep. Measures pruning full histories of 256-deep
// locations, presenting a collection of 10,000 placements, a move that changes only the
// selection (which reuses the built rows), and building a resolver's tables.

#include "core/model/json_value.h"
#include "core/reading/navigation_coordinator.h"
#include "core/reading/presentation_resolver.h"
#include "tests/core/reading/navigation_test_library.h"

#include <QUuid>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace orrisweave;
using namespace Qt::StringLiterals;

// makeSnapshot fits these sizes together: the collections outside the chain take whatever
// placements are left over, so a change to kDepth or kWide is absorbed there as long as that
// remainder does not fall below zero.
constexpr int kRecords = 50'000;
constexpr int kCollections = 10'000;
constexpr int kPlacements = 100'000;
constexpr int kDepth = 256;
constexpr int kWide = 10'000; // placements of the widest collection
constexpr int kObjectTypes = 10;
constexpr int kBrowseViews = 2;

// Distinct ids per kind: kind in the first field, number in the last.
QUuid id(uint kind, uint n) {
    // An id depends only on its arguments, so a placement or a path can name an object without
    // looking it up. The four bytes of n are followed by two zero bytes: id(collectionKind, 256)
    // is 00000005-0000-4000-8000-000001000000.
    return QUuid(kind, 0, 0x4000, 0x80, 0, static_cast<uchar>(n >> 24), static_cast<uchar>(n >> 16),
                 static_cast<uchar>(n >> 8), static_cast<uchar>(n), 0, 0);
}
// Objects of one kind must differ in their number. The publication borrows channelKind with number
// 1, since the Channel itself has number 0.
enum Kind : uint { channelKind = 1, viewKind, typeKind, recordKind, collectionKind, placementKind };

ChannelField makeField(const QString& key, ChannelFieldKind kind) {
    ChannelField field;
    field.key = key;
    field.name = key;
    field.kind = kind;
    return field;
}

// The types differ only in id and name. The display settings refer to keys of the field list
// below, and recordValues fills the same eight keys, so a key renamed here has to be renamed there
// too.
ChannelObjectType makeType(uint n) {
    ChannelObjectType type;
    type.id = id(typeKind, n);
    type.key = u"item"_s;
    type.name = u"Item "_s + QString::number(n);
    type.version = 1;
    type.display.titleField = u"title"_s;
    type.display.subtitleField = u"summary"_s;
    type.display.imageField = u"image"_s;
    type.display.primaryActionURLField = u"link"_s;
    type.fields = {makeField(u"title"_s, ChannelFieldKind::text),
                   makeField(u"summary"_s, ChannelFieldKind::longText),
                   makeField(u"image"_s, ChannelFieldKind::image),
                   makeField(u"link"_s, ChannelFieldKind::url),
                   makeField(u"count"_s, ChannelFieldKind::integer),
                   makeField(u"day"_s, ChannelFieldKind::date),
                   makeField(u"open"_s, ChannelFieldKind::boolean),
                   makeField(u"note"_s, ChannelFieldKind::text)};
    return type;
}

JSONValue recordValues(uint n) {
    const QString number = QString::number(n);
    return JSONValue::object({
        {u"title"_s, JSONValue::string(u"Record "_s + number)},
        {u"summary"_s, JSONValue::string(u"The summary of record "_s + number)},
        {u"image"_s, JSONValue::string(u"https://images.example.com/r/"_s + number + u".png"_s)},
        {u"link"_s, JSONValue::string(u"https://example.com/records/"_s + number)},
        {u"count"_s, JSONValue::number(number)},
        {u"day"_s, JSONValue::string(u"2024-05-01"_s)},
        {u"open"_s, JSONValue::boolean(n % 2 == 0)},
        {u"note"_s, JSONValue::string(u"A note"_s)},
    });
}

// The records' values share one document, as those of a decoded manifest share its tree.
std::vector<ChannelRecord> makeRecords() {
    std::vector<JSONValue> values;
    values.reserve(kRecords);
    for (int r = 0; r < kRecords; ++r) {
        values.push_back(recordValues(r));
    }
    // Position r in this array is also the record's number, which is how the second loop finds
    // each record's values again.
    const JSONValue document = JSONValue::array(values);
    values.clear();
    std::vector<ChannelRecord> records(kRecords);
    for (int r = 0; r < kRecords; ++r) {
        ChannelRecord& record = records[r];
        record.id = id(recordKind, r);
        record.slug = u"r"_s + QString::number(r);
        // Types are dealt out in turn: record 27 gets type 7, and each of the 10 types has 5,000
        // records. The version set next equals the one from makeType.
        record.objectTypeID = id(typeKind, r % kObjectTypes);
        record.objectTypeVersion = 1;
        record.values = ChannelRecordValues(document.at(r));
    }
    return records;
}

// Collections 0..255 form the chain (each one's opener of the next comes last, so that repair
// scans the whole parent); collection 256 is the wide one, opened from the root; every other
// collection is opened from a chain collection and holds the remaining record placements.
std::shared_ptr<ChannelSnapshot> makeSnapshot() {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->channel.id = id(channelKind, 0);
    snapshot->publication.id = id(channelKind, 1);
    for (int v = 0; v < kBrowseViews; ++v) {
        ChannelView view;
        view.id = id(viewKind, v);
        view.name = u"Browse"_s;
        view.kind = ChannelViewKind::browse;
        // Both views start at the head of the chain, so the same collection path serves either
        // view.
        view.startCollectionID = id(collectionKind, 0);
        snapshot->views.push_back(view);
    }
    for (int t = 0; t < kObjectTypes; ++t) {
        snapshot->objectTypes.push_back(makeType(t));
    }
    snapshot->records = makeRecords();
    // Sized up front so that index c and id number c stay in step; the lambdas below fill a
    // collection by index and refer to it by id.
    snapshot->collections.resize(kCollections);
    for (int c = 0; c < kCollections; ++c) {
        ChannelCollection& collection = snapshot->collections[c];
        collection.id = id(collectionKind, c);
        collection.slug = u"c"_s + QString::number(c);
        collection.name = u"Collection "_s + QString::number(c);
    }
    // Serves both as the next placement's id number and as the running total behind the remainder
    // and the final check.
    uint placement = 0;
    uint record = 0;
    // The caller has already built p with the current number when the count goes up here, so
    // placement ids run from 0 without gaps.
    const auto place = [&](int c, ChannelPlacement p) {
        snapshot->collections[c].placements.push_back(std::move(p));
        ++placement;
    };
    // Records are dealt out in a circle. The 90,001 record placements cover all 50,000 records
    // once and records 0 to 40,000 a second time.
    const auto placeRecord = [&](int c) {
        place(c, ChannelPlacement::record(id(placementKind, placement),
                                          id(recordKind, record++ % kRecords)));
    };
    const auto open = [&](int parent, int child) {
        place(parent, ChannelPlacement::collection(id(placementKind, placement),
                                                   id(collectionKind, child)));
    };
    // Leaving out the 256 chain collections and the wide one gives 9,743. Opened in turn, they add
    // 39 placements to each of the chain collections 0 to 14 and 38 to each of the others.
    const int others = kCollections - kDepth - 1;
    for (int i = 0; i < others; ++i) {
        open(i % kDepth, kDepth + 1 + i);
    }
    for (int c = 0; c < kDepth; ++c) {
        for (int k = 0; k < 40; ++k) {
            placeRecord(c);
        }
    }
    open(0, kDepth);
    for (int k = 0; k < kWide; ++k) {
        placeRecord(kDepth);
    }
    // The chain's 255 openers are added last, so room is held back for them. By now 9,743 + 10,240
    // + 1 + 10,000 = 29,984 placements exist, which leaves 100,000 - 29,984 - 255 = 69,761, or 7
    // to 8 for each other collection.
    const int remaining = kPlacements - static_cast<int>(placement) - (kDepth - 1);
    for (int k = 0; k < remaining; ++k) {
        placeRecord(kDepth + 1 + k % others);
    }
    for (int c = 0; c + 1 < kDepth; ++c) {
        open(c, c + 1);
    }
    // Catches sizes that do not fit: if the fixed parts exceed the total, the remainder is
    // negative, its loop places nothing and the count ends too high.
    if (placement != kPlacements) {
        throw std::logic_error("placement count");
    }
    return snapshot;
}

// Built on first use and then shared by all benchmarks here, so the cost of making it is paid once
// per process.
const ChannelSnapshotPtr& maximalSnapshot() {
    static const ChannelSnapshotPtr snapshot = makeSnapshot();
    return snapshot;
}

std::vector<QUuid> chainPath() {
    std::vector<QUuid> path;
    for (int c = 0; c < kDepth; ++c) {
        path.push_back(id(collectionKind, c));
    }
    return path;
}

// A valid path of two steps, because collection 0 opens the wide collection directly. Nothing is
// selected.
ChannelNavigationLocation wideLocation(const QUuid& viewID) {
    return {id(channelKind, 0),
            viewID,
            {id(collectionKind, 0), id(collectionKind, kDepth)},
            std::nullopt};
}

// Every Browse view gets a full back list of locations 255 and 256 deep: up and down the chain.
void fillHistories(reading_test::TestNavigationLibrary& library,
                   ChannelNavigationCoordinator& coordinator) {
    for (int v = 0; v < kBrowseViews; ++v) {
        const ChannelNavigationLocation deepest{id(channelKind, 0), id(viewKind, v), chainPath(),
                                                std::nullopt};
        library.setActiveLocation(deepest);
        library.saveLocation(deepest);
        for (int move = 0; move < 2 * static_cast<int>(ChannelNavigationHistory::limit); ++move) {
            // The first move has to go up, as the last chain collection opens no other. Even moves
            // shorten the path from 256 to 255 collections and odd moves restore it.
            if (move % 2 == 0) {
                coordinator.goToEnclosingCollection();
            } else {
                // The dereference relies on the move up having left a placement selected, the one
                // that leads back down.
                coordinator.descendIntoCollection(*library.activeLocation()->selectedPlacementID());
            }
        }
    }
}

void BM_PruneFullHistoriesAtDepth256(benchmark::State& state) {
    reading_test::TestNavigationLibrary library;
    library.install(maximalSnapshot());
    ChannelNavigationCoordinator coordinator(library);
    fillHistories(library, coordinator);
    std::size_t kept = 0;
    for (auto _ : state) {
        // All locations are valid, so pruning removes nothing and each iteration checks the same
        // full lists. A list cut short would make later iterations cheaper, which the check after
        // the loop detects for the first view.
        coordinator.pruneHistories(id(channelKind, 0));
        kept = coordinator.history({id(channelKind, 0), id(viewKind, 0)}).back.size();
    }
    if (kept != ChannelNavigationHistory::limit) {
        state.SkipWithError("a valid history was pruned");
    }
    state.counters["locations"] = static_cast<double>(kBrowseViews * kept);
    state.counters["depth"] = kDepth;
}
BENCHMARK(BM_PruneFullHistoriesAtDepth256)->Unit(benchmark::kMillisecond);

void BM_PresentCollectionOf10000Placements(benchmark::State& state) {
    // Constructed outside the loop, so that only the presentation is timed; BM_BuildResolverTables
    // measures the construction.
    const ChannelPresentationResolver resolver(maximalSnapshot());
    const ChannelNavigationLocation location = wideLocation(id(viewKind, 0));
    for (auto _ : state) {
        const ChannelReadingPresentation shown = resolver.presentation(location);
        benchmark::DoNotOptimize(shown.placements().data());
        if (shown.placements().size() != kWide) {
            state.SkipWithError("wrong row count");
        }
    }
    state.counters["rows"] = kWide;
}
BENCHMARK(BM_PresentCollectionOf10000Placements)->Unit(benchmark::kMillisecond);

void BM_SelectionOnlyMoveReusesRows(benchmark::State& state) {
    reading_test::TestNavigationLibrary library;
    library.install(maximalSnapshot());
    ChannelNavigationCoordinator coordinator(library);
    const ChannelNavigationLocation wide = wideLocation(id(viewKind, 0));
    library.setActiveLocation(wide);
    library.saveLocation(wide);
    // The rows are first built here, before timing starts. Each later presentation is compared
    // with this one, so rebuilt rows are reported as an error and not just as a slower time.
    const ChannelReadingPresentation built = *coordinator.readingPresentation();
    const ChannelCollection& collection = built.collection();
    std::size_t next = 0;
    for (auto _ : state) {
        coordinator.selectPlacement(collection.placements[next].id());
        // 4,999 and 10,000 have no common factor, so the sequence 0, 4999, 9998, 4997 and so on
        // reaches every placement before repeating one, and each move really changes the
        // selection.
        next = (next + 4999) % collection.placements.size();
        const std::optional<ChannelReadingPresentation> shown = coordinator.readingPresentation();
        if (!shown || !shown->sharesRowsWith(built)) {
            state.SkipWithError("rows were rebuilt");
        }
    }
}
BENCHMARK(BM_SelectionOnlyMoveReusesRows)->Unit(benchmark::kMicrosecond);

void BM_BuildResolverTables(benchmark::State& state) {
    for (auto _ : state) {
        // The snapshot is reused, but the resolver is constructed and destroyed in each iteration,
        // so the time covers both.
        const ChannelPresentationResolver resolver(maximalSnapshot());
        benchmark::DoNotOptimize(&resolver.index());
    }
}
BENCHMARK(BM_BuildResolverTables)->Unit(benchmark::kMillisecond);

} // namespace
