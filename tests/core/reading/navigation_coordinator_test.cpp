/*
 * Drives a ChannelNavigationCoordinator over a test library that holds small made-up channels, and
 * checks where each move lands, what it writes to the per-view back and forward lists, and which
 * resolver and presentation stay cached. makeSnapshot supplies the content, `at` and `placement`
 * spell the expected locations, and the fixture ties one library to one coordinator. A test
 * usually puts a location straight into the library, moves through the coordinator, then compares
 * the active location and the history. The steps inside a test depend on each other, since later
 * expectations build on the entries that earlier moves pushed.
 */
#include "core/reading/navigation_coordinator.h"
#include "core/reading/reader_navigation_error.h"
#include "tests/core/reading/navigation_test_library.h"
#include "tests/core/reading/snapshot_fixtures.h"
#include "tests/support/run_task.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using reading_test::collection;
using reading_test::TestLibraryError;
using reading_test::TestNavigationLibrary;
using reading_test::uuid;
using reading_test::view;
using test_support::runTask;
using Location = ChannelNavigationLocation;
using Selection = ChannelNavigationSelection;
using History = ChannelNavigationCoordinator::History;

// The number ranges keep ids of different kinds apart: views from 10, collections from 100,
// placements from 200, the record at 301. Both channels use the same view and collection ids.
const QUuid kChannel = uuid(1), kOtherChannel = uuid(3);
const QUuid kBrowse = uuid(10), kBookmarks = uuid(11);
const QUuid kRoot = uuid(100), kA = uuid(101), kB = uuid(102), kC = uuid(103), kE = uuid(104);
const QUuid kRecord = uuid(301);

// One row of the view table: the id and kind that go into the snapshot, and in `presents` whether
// the coordinator is expected to yield a reading presentation for it.
struct ViewSpec {
    QUuid id;
    ChannelViewKind kind;
    bool presents;
};

// Every kind, each with a start collection; only collection interfaces present.
std::vector<ViewSpec> viewSpecs() {
    return {{kBrowse, ChannelViewKind::browse, true},
            {kBookmarks, ChannelViewKind::bookmarks, true},
            {uuid(12), ChannelViewKind::search, false},
            {uuid(13), ChannelViewKind::contentPage, false},
            {uuid(14), ChannelViewKind::map, false},
            {uuid(15), ChannelViewKind::unsupported, false},
            {uuid(16), ChannelViewKind::downloads, true},
            {uuid(17), ChannelViewKind::events, true},
            {uuid(18), ChannelViewKind::publication, true}};
}

// Root: 200 opens A, 201 shows the record, 202 links out, 203 opens A again, 204 opens E.
// A: 210 opens B, 211 shows the record. B: 220 opens C, 221 shows the record. C: 230 shows the
// record. E: 240 opens A. `keepA211` false drops 211 from A.
ChannelSnapshotPtr makeSnapshot(QUuid channelID = kChannel, QUuid publication = uuid(2),
                                bool keepA211 = true) {
    // Each call makes a new object, so two snapshots with the same publication id can still be
    // told apart by pointer, which the resolver tests rely on.
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->channel.id = channelID;
    snapshot->publication.id = publication;
    // All views start at the root, so a view without a presentation lacks it because of its kind
    // and not for want of a start collection.
    for (const ViewSpec& spec : viewSpecs()) {
        snapshot->views.push_back(view(spec.id, spec.kind, kRoot));
    }
    ChannelObjectType type;
    type.id = uuid(20);
    type.name = u"Item"_s;
    type.version = 1;
    type.display.titleField = u"title"_s;
    snapshot->objectTypes = {type};
    snapshot->records = {reading_test::record(kRecord, type, {})};
    const auto shows = [](uint id) { return ChannelPlacement::record(uuid(id), kRecord); };
    const auto opens = [](uint id, const QUuid& target) {
        return ChannelPlacement::collection(uuid(id), target);
    };
    ChannelExternalPlacement external{uuid(202), u"Out"_s, std::nullopt, std::nullopt,
                                      *ChannelURL::parse(u"https://example.com/"_s)};
    // A's placements are gathered apart from the others because 211 is optional. Without it,
    // {root, A} with 211 selected no longer fits the snapshot, while {root, A} alone still does.
    std::vector<ChannelPlacement> a = {opens(210, kB)};
    if (keepA211) {
        a.push_back(shows(211));
    }
    // Order within a collection counts: 200 stands before 203 although both open A, and going up
    // from A has to pick the first.
    snapshot->collections = {
        collection(kRoot, {opens(200, kA), shows(201), external, opens(203, kA), opens(204, kE)}),
        collection(kA, a),
        collection(kB, {opens(220, kC), shows(221)}),
        collection(kC, {shows(230)}),
        collection(kE, {opens(240, kA)}),
    };
    return snapshot;
}

// The channel is fixed to kChannel, so a location in the other channel has to be written out by
// hand.
Location at(std::vector<QUuid> path, std::optional<Selection> selection = std::nullopt,
            QUuid viewID = kBrowse) {
    return {kChannel, viewID, std::move(path), selection};
}

Selection placement(uint id) {
    return Selection::placement(uuid(id));
}

class NavigationCoordinatorTest : public ::testing::Test {
protected:
    // The two channels differ only in their channel id; publication, views and collections are
    // alike. A cache or history keyed without the channel would therefore mix them up.
    NavigationCoordinatorTest() {
        library.install(makeSnapshot());
        library.install(makeSnapshot(kOtherChannel));
    }

    // Opens the Browse view at `location`, saved as its view's location.
    void standAt(const Location& location) {
        // Both writes go to the library and bypass the coordinator, so a test starts at the
        // location without a new history entry.
        library.setActiveLocation(location);
        library.saveLocation(location);
    }
    History browseHistory() const { return coordinator.history({kChannel, kBrowse}); }
    // Dereferences the optional unchecked, so a location must be active when this is called.
    Location active() const { return *library.activeLocation(); }

    // Catches only the type deduced from `expected`. An exception of another type passes through
    // and makes the test fail on its own, and a move that returns normally reaches ADD_FAILURE.
    template <typename Error> void expectError(const std::function<void()>& move, Error expected) {
        try {
            move();
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error, expected);
        }
    }

    // Declaration order matters: the coordinator is built from a reference to the library, so the
    // library has to be constructed first and, as the earlier member, is destroyed last.
    TestNavigationLibrary library;
    ChannelNavigationCoordinator coordinator{library};
};

TEST_F(NavigationCoordinatorTest, WithoutActiveLocationThereIsNothingToShow) {
    standAt(at({kRoot}));
    // A presentation is made first so that there is a cached one to lose; otherwise the empty
    // lastPresentation below would prove nothing.
    ASSERT_TRUE(coordinator.readingPresentation());
    library.setActiveLocation(std::nullopt);
    EXPECT_EQ(coordinator.state(), ChannelNavigationState{});
    EXPECT_FALSE(coordinator.readingPresentation());
    EXPECT_FALSE(coordinator.lastPresentation());
    EXPECT_FALSE(coordinator.goBack());
    EXPECT_FALSE(coordinator.selectPlacement(uuid(201)));

    // A channel-level location names a channel but no view, and its path is empty. Descending
    // answers false here instead of throwing, although 200 is a real placement of the root.
    library.setActiveLocation(Location::channelLocation(*makeSnapshot()));
    EXPECT_FALSE(coordinator.readingPresentation());
    EXPECT_FALSE(coordinator.descendIntoCollection(uuid(200)));
}

TEST_F(NavigationCoordinatorTest, OnlyCollectionInterfacesHaveAReadingPresentation) {
    for (const ViewSpec& spec : viewSpecs()) {
        SCOPED_TRACE(rawText(spec.kind).toStdString());
        library.setActiveLocation(at({kRoot}, std::nullopt, spec.id));
        const std::optional<ChannelReadingPresentation> shown = coordinator.readingPresentation();
        EXPECT_EQ(shown.has_value(), spec.presents);
        // One coordinator serves the whole loop, so when bookmarks (presents) is followed by
        // search (does not), the bookmarks presentation has to be gone from lastPresentation as
        // well.
        EXPECT_EQ(coordinator.lastPresentation().has_value(), spec.presents);
        if (shown) {
            EXPECT_EQ(shown->view().id, spec.id);
            // Placements 200 to 204, with the record and external ones counted too.
            EXPECT_EQ(shown->placements().size(), 5u);
        }
    }
    library.setActiveLocation(at({kRoot}, std::nullopt, uuid(99))); // a view the Channel lacks
    EXPECT_FALSE(coordinator.readingPresentation());
}

TEST_F(NavigationCoordinatorTest, ASelectionChangeReusesTheRows) {
    standAt(at({kRoot}));
    const ChannelReadingPresentation first = *coordinator.readingPresentation();
    ASSERT_TRUE(coordinator.selectPlacement(uuid(201)));
    const ChannelReadingPresentation second = *coordinator.readingPresentation();
    // Changing the selection needs a new location but no new rows. That holds only while the
    // collection stays the same: after the descent below, A needs rows of its own.
    EXPECT_TRUE(second.sharesRowsWith(first));
    EXPECT_EQ(second.location(), at({kRoot}, placement(201)));
    EXPECT_EQ(second.placements(), first.placements());

    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    const ChannelReadingPresentation inner = *coordinator.readingPresentation();
    EXPECT_FALSE(inner.sharesRowsWith(first));
    EXPECT_EQ(inner.collection().id, kA);
}

TEST_F(NavigationCoordinatorTest, AFailedPresentationKeepsTheCachedOne) {
    standAt(at({kRoot}));
    const ChannelReadingPresentation shown = *coordinator.readingPresentation();
    // Stored locations may hold what the resolver refuses, such as a removed selection.
    library.setActiveLocation(at({kRoot, kA}, placement(299)));
    // 299 is in no collection, so resolving throws. The root presentation made before must outlive
    // that failure.
    EXPECT_THROW(coordinator.readingPresentation(), ChannelPresentationError);
    ASSERT_TRUE(coordinator.lastPresentation());
    EXPECT_TRUE(coordinator.lastPresentation()->sharesRowsWith(shown));
    library.uninstall(kChannel);
    // This time the library itself cannot supply the snapshot, hence the different exception type,
    // and the last presentation has to survive that as well.
    EXPECT_THROW(coordinator.readingPresentation(), TestLibraryError);
    EXPECT_TRUE(coordinator.lastPresentation());
}

TEST_F(NavigationCoordinatorTest, ANewPublicationRebuildsOnlyThatChannelsResolver) {
    // The other channel is presented first to give it a cached resolver. Its address is compared
    // at the end: an equal pointer shows that it stayed in place while kChannel's resolver was
    // rebuilt.
    library.setActiveLocation(Location{kOtherChannel, kBrowse, {kRoot}, std::nullopt});
    ASSERT_TRUE(coordinator.readingPresentation());
    const ChannelPresentationResolver* other = coordinator.cachedResolver(kOtherChannel);
    ASSERT_NE(other, nullptr);

    standAt(at({kRoot}));
    const ChannelReadingPresentation old = *coordinator.readingPresentation();
    const ChannelSnapshotPtr republished = makeSnapshot(kChannel, uuid(9));
    library.install(republished);
    const ChannelReadingPresentation renewed = *coordinator.readingPresentation();
    EXPECT_FALSE(renewed.sharesRowsWith(old));
    EXPECT_EQ(renewed.snapshot(), republished);
    EXPECT_EQ(coordinator.cachedResolver(kChannel)->snapshotPointer(), republished);
    EXPECT_EQ(coordinator.cachedResolver(kOtherChannel), other);

    // The same publication in another snapshot object keeps the resolver.
    library.install(makeSnapshot(kChannel, uuid(9)));
    ASSERT_TRUE(coordinator.readingPresentation());
    // Resolvers are matched by publication id, not by snapshot address. The newest object also
    // carries uuid(9), so the resolver still points at `republished`, from which it was built.
    EXPECT_EQ(coordinator.cachedResolver(kChannel)->snapshotPointer(), republished);
}

TEST_F(NavigationCoordinatorTest, SelectingAViewPrunesStaleHistoriesAndKeepsAnUnchangedResolver) {
    // Bookmarks: a valid history. Browse: a back entry that selects 211 in A.
    library.openView(kChannel, kBookmarks);
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    library.openView(kChannel, kBrowse);
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    ASSERT_TRUE(coordinator.selectPlacement(uuid(211)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    ASSERT_TRUE(coordinator.goBack());
    ASSERT_TRUE(coordinator.goBack());
    // Traced through: the descent pushes root with 200, going up pushes {root, A} with 211. The
    // first goBack lands on A with 211 and puts root with 200 on forward; the second lands on root
    // with 200 and puts A with 211 after it. The last element of a list is the one the next step
    // takes.
    EXPECT_EQ(browseHistory().forward.back(), at({kRoot, kA}, placement(211)));
    EXPECT_EQ(browseHistory().forward.size(), 2u);
    ASSERT_TRUE(coordinator.readingPresentation());
    const ChannelPresentationResolver* resolver = coordinator.cachedResolver(kChannel);

    // The same snapshot: histories valid, resolver kept, no history written by the selection.
    EXPECT_EQ(coordinator.selectView(kChannel, kBookmarks), at({kRoot, kA}, {}, kBookmarks));
    EXPECT_EQ(coordinator.cachedResolver(kChannel), resolver);
    EXPECT_EQ(browseHistory().forward.size(), 2u);
    EXPECT_EQ(coordinator.history({kChannel, kBookmarks}).back.size(), 1u);
    // state() counts the lists of the active view, which is now bookmarks and no longer browse
    // with its two forward entries.
    EXPECT_EQ(coordinator.state().backCount, 1u);

    // Newer content without 211: the browse history holds a stale entry and goes whole. The
    // old resolver goes with the old content.
    const ChannelSnapshotPtr newer = makeSnapshot(kChannel, uuid(7), false);
    library.download(newer);
    // No presentation is asked for between this call and the checks below, so selectView itself
    // has to notice the newer content, replace the resolver and prune.
    coordinator.selectView(kChannel, kBrowse);
    ASSERT_NE(coordinator.cachedResolver(kChannel), nullptr);
    EXPECT_EQ(coordinator.cachedResolver(kChannel)->snapshotPointer(), newer);
    EXPECT_EQ(browseHistory(), History{});
    // The bookmarks history holds only root with 200 selected, which the newer content still has,
    // so pruning leaves it alone.
    EXPECT_EQ(coordinator.history({kChannel, kBookmarks}).back.size(), 1u);
    EXPECT_EQ(coordinator.state(), (ChannelNavigationState{at({kRoot}, placement(200)), 0, 0}));
}

TEST_F(NavigationCoordinatorTest, PruningDropsHistoriesOfViewsThatAreGone) {
    library.openView(kChannel, kBookmarks);
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    auto without = makeSnapshot(kChannel, uuid(7));
    // The cast gives a second, mutable pointer to the same object, so erasing through `edited`
    // also changes `without`, which is then installed.
    std::shared_ptr<ChannelSnapshot> edited = std::const_pointer_cast<ChannelSnapshot>(without);
    std::erase_if(edited->views, [](const ChannelView& v) { return v.id == kBookmarks; });
    library.install(without);
    // Pruning goes by channel: a call for the other channel must not touch this one's lists, even
    // though the bookmarks view is already gone.
    coordinator.pruneHistories(kOtherChannel);
    EXPECT_EQ(coordinator.history({kChannel, kBookmarks}).back.size(), 1u);
    coordinator.pruneHistories(kChannel);
    EXPECT_EQ(coordinator.history({kChannel, kBookmarks}), History{});
    // A Channel whose snapshot cannot be read keeps its histories until it can.
    library.openView(kOtherChannel, kBrowse);
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    library.uninstall(kOtherChannel);
    coordinator.pruneHistories(kOtherChannel);
    EXPECT_EQ(coordinator.history({kOtherChannel, kBrowse}).back.size(), 1u);
    // Unlike pruning, forgetting needs no snapshot: the channel is still uninstalled here and its
    // history goes nonetheless.
    coordinator.forgetChannel(kOtherChannel);
    EXPECT_EQ(coordinator.history({kOtherChannel, kBrowse}), History{});
}

TEST_F(NavigationCoordinatorTest, RefreshPrunesAndInvalidatesUnlessSuperseded) {
    standAt(at({kRoot}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    ASSERT_TRUE(coordinator.selectPlacement(uuid(211)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    ASSERT_TRUE(coordinator.readingPresentation());
    const History before = browseHistory();
    // This entry selects 211, which the snapshots prepared for the superseded and updated
    // refreshes lack. As long as it is in the list, the history has not been pruned against them.
    EXPECT_EQ(before.back.back(), at({kRoot, kA}, placement(211)));

    library.prepareRefresh(ChannelRefreshResult::superseded,
                           makeSnapshot(kChannel, uuid(7), false));
    // A superseded result must leave histories, resolver and last presentation as they are, even
    // though a snapshot was prepared along with it.
    EXPECT_EQ(runTask(coordinator.refreshChannel(kChannel)), ChannelRefreshResult::superseded);
    EXPECT_EQ(browseHistory(), before);
    EXPECT_NE(coordinator.cachedResolver(kChannel), nullptr);
    EXPECT_TRUE(coordinator.lastPresentation());

    library.prepareRefresh(ChannelRefreshResult::notModified, nullptr);
    EXPECT_EQ(runTask(coordinator.refreshChannel(kChannel)), ChannelRefreshResult::notModified);
    EXPECT_EQ(browseHistory(), before);
    // notModified still drops the resolver and the presentation, so the next reading has to build
    // both again; only the histories carry over.
    EXPECT_EQ(coordinator.cachedResolver(kChannel), nullptr);
    EXPECT_FALSE(coordinator.lastPresentation());

    library.prepareRefresh(ChannelRefreshResult::updated, makeSnapshot(kChannel, uuid(7), false));
    EXPECT_EQ(runTask(coordinator.refreshChannel(kChannel)), ChannelRefreshResult::updated);
    // Just one of the two back entries selects 211, yet both go: a history is kept or dropped as a
    // unit.
    EXPECT_EQ(browseHistory(), History{});
}

// Uses no fixture because the coordinator has to be destroyed while the library lives on. The task
// is taken before the reset and run to its end after it, and it must still hand back the library's
// result without reaching into the destroyed coordinator.
TEST(NavigationCoordinatorLifetimeTest, ARefreshThatOutlivesTheCoordinatorTouchesNothing) {
    TestNavigationLibrary library;
    library.install(makeSnapshot());
    library.prepareRefresh(ChannelRefreshResult::updated, makeSnapshot(kChannel, uuid(7)));
    auto coordinator = std::make_unique<ChannelNavigationCoordinator>(library);
    QCoro::Task<ChannelRefreshResult> running = coordinator->refreshChannel(kChannel);
    coordinator.reset();
    EXPECT_EQ(runTask(std::move(running)), ChannelRefreshResult::updated);
}

TEST_F(NavigationCoordinatorTest, TheHundredAndFirstMoveDropsTheOldestEntry) {
    standAt(at({kRoot}));
    for (int move = 1; move <= 101; ++move) {
        // Odd moves go down into A through 200 and even moves go up again, so each iteration
        // pushes exactly one entry.
        ASSERT_TRUE(move % 2 == 1 ? coordinator.descendIntoCollection(uuid(200))
                                  : coordinator.goToEnclosingCollection());
        EXPECT_EQ(browseHistory().back.size(), std::min(move, 100));
    }
    const History lists = browseHistory();
    // Entries alternate: odd moves leave the root with 200 selected, even ones leave A.
    EXPECT_EQ(lists.back.front(), at({kRoot, kA}));
    // Move 101 starts at the root and pushes this newest entry. The limit then removes what move 1
    // pushed, so the front is move 2's entry, A without a selection.
    EXPECT_EQ(lists.back.back(), at({kRoot}, placement(200)));
    EXPECT_TRUE(coordinator.state().canGoBack());
    EXPECT_FALSE(coordinator.state().canGoForward());
    EXPECT_TRUE(coordinator.state().canGoToEnclosingCollection());

    // Forward fills up the same way.
    for (int step = 0; step < 100; ++step) {
        ASSERT_TRUE(coordinator.goBack());
    }
    // A hundred steps use up the list, so one more is refused. The walk ends at {root, A} and not
    // at the root where it all began, because that first entry was dropped.
    EXPECT_FALSE(coordinator.goBack());
    EXPECT_EQ(active(), at({kRoot, kA}));
    EXPECT_EQ(browseHistory().forward.size(), 100u);
    // The first goBack left {root, A}, where move 101 had ended, so that is the oldest forward
    // entry.
    EXPECT_EQ(browseHistory().forward.front(), at({kRoot, kA}));
}

TEST_F(NavigationCoordinatorTest, BackAndForwardMoveEntriesBetweenTheLists) {
    standAt(at({kRoot}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(210)));
    ASSERT_TRUE(coordinator.goBack());
    EXPECT_EQ(active(), at({kRoot, kA}, placement(210)));
    // Here back holds root with 200 and forward holds B. One more step back and one forward must
    // restore exactly these lists.
    const History afterOneStep = browseHistory();
    ASSERT_TRUE(coordinator.goBack());
    EXPECT_EQ(active(), at({kRoot}, placement(200)));
    // Both moves are now undone: forward holds B and, after it, A with 210, which goForward takes
    // first.
    EXPECT_EQ(coordinator.state(), (ChannelNavigationState{active(), 0, 2}));

    ASSERT_TRUE(coordinator.goForward());
    EXPECT_EQ(active(), at({kRoot, kA}, placement(210)));
    EXPECT_EQ(browseHistory(), afterOneStep);
    ASSERT_TRUE(coordinator.goBack());

    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(204)));
    EXPECT_EQ(active(), at({kRoot, kE}));
    EXPECT_EQ(browseHistory().forward.size(), 0u);
    // The root had 200 selected, yet the entry records 204: the pushed location selects the
    // placement that was just opened, so going back shows where the reader left. Opening E also
    // discards the two forward entries.
    EXPECT_EQ(browseHistory().back, std::vector<Location>{at({kRoot}, placement(204))});
    EXPECT_FALSE(coordinator.goForward());

    // Histories are per view.
    EXPECT_EQ(coordinator.history({kChannel, kBookmarks}), History{});
}

TEST_F(NavigationCoordinatorTest, ColumnClicksInTheLastColumn) {
    standAt(at({kRoot, kA, kB}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(220)));
    ASSERT_TRUE(coordinator.goBack()); // at B with 220 selected, forward [C]
    // Back is empty and forward holds C, so a wrongly recorded move would show at once by filling
    // the one and emptying the other.
    const History lists = browseHistory();

    // A record: only the selection changes; the forward list survives.
    EXPECT_TRUE(coordinator.selectPlacementInColumn(uuid(221), {kRoot, kA, kB}));
    EXPECT_EQ(active(), at({kRoot, kA, kB}, placement(221)));
    EXPECT_EQ(browseHistory(), lists);

    // A collection: opens in the next column; going back shows it selected where it was clicked.
    EXPECT_TRUE(coordinator.selectPlacementInColumn(uuid(220), {kRoot, kA, kB}));
    EXPECT_EQ(active(), at({kRoot, kA, kB, kC}));
    // 221 was selected when 220 was clicked, yet the pushed entry selects 220.
    EXPECT_EQ(browseHistory().back.back(), at({kRoot, kA, kB}, placement(220)));
    EXPECT_TRUE(browseHistory().forward.empty());
    ASSERT_TRUE(coordinator.goBack());
    EXPECT_EQ(active(), at({kRoot, kA, kB}, placement(220)));
}

TEST_F(NavigationCoordinatorTest, ColumnClicksInAnEarlierColumn) {
    standAt(at({kRoot, kA, kB}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(220)));
    ASSERT_TRUE(coordinator.goBack()); // forward [C]
    // Clears the 220 that goBack left selected. With a selection in the last column, the click
    // below would have something to change and return true.
    ASSERT_TRUE(coordinator.selectPlacement(std::nullopt));

    // The collection already open in the next column: nothing to change.
    const int saves = library.saveCount();
    // 210 opens B, and B already follows A in the active path, so the click asks for what is
    // shown. The unchanged save count proves that nothing was written.
    EXPECT_FALSE(coordinator.selectPlacementInColumn(uuid(210), {kRoot, kA}));
    EXPECT_EQ(library.saveCount(), saves);
    // With a selection in the last column, the same click clears it without a history entry.
    ASSERT_TRUE(coordinator.selectPlacement(uuid(221)));
    const History lists = browseHistory();
    EXPECT_TRUE(coordinator.selectPlacementInColumn(uuid(210), {kRoot, kA}));
    EXPECT_EQ(active(), at({kRoot, kA, kB}));
    EXPECT_EQ(browseHistory(), lists);

    // A record: the path is cut after the column, the old location pushed, forward emptied.
    EXPECT_TRUE(coordinator.selectPlacementInColumn(uuid(211), {kRoot, kA}));
    EXPECT_EQ(active(), at({kRoot, kA}, placement(211)));
    // The pushed location has no selection because the click on 210 had already cleared 221.
    EXPECT_EQ(browseHistory().back.back(), at({kRoot, kA, kB}));
    EXPECT_TRUE(browseHistory().forward.empty());

    // No placement: the column's collection alone.
    EXPECT_TRUE(coordinator.selectPlacementInColumn(std::nullopt, {kRoot}));
    EXPECT_EQ(active(), at({kRoot}));
    EXPECT_EQ(browseHistory().back.back(), at({kRoot, kA}, placement(211)));
}

TEST_F(NavigationCoordinatorTest, ColumnClicksOutsideTheActivePathAreRefused) {
    standAt(at({kRoot, kA}));
    const auto invalid = ChannelPresentationError::invalidLocation();
    // The returned closure owns copies of `id` and `path`: both are parameters of the outer lambda
    // and are gone by the time expectError runs the move.
    const auto click = [&](std::optional<QUuid> id, std::vector<QUuid> path) {
        return [this, id, path] { coordinator.selectPlacementInColumn(id, path); };
    };
    // A column path must be a non-empty leading part of the active {root, A}. The four refused
    // ones are empty, start elsewhere, branch off at the second step, and run one step too far.
    expectError(click(uuid(200), {}), invalid);
    expectError(click(uuid(200), {kA}), invalid);
    expectError(click(uuid(200), {kRoot, kB}), invalid);
    expectError(click(uuid(200), {kRoot, kA, kB}), invalid);
    // The column is valid but holds no placement 299, so the error names the placement and not the
    // location.
    expectError(click(uuid(299), {kRoot}),
                ChannelReaderNavigationError::invalidPlacement(uuid(299)));
    standAt(at({kRoot, kA}, std::nullopt, kBookmarks));
    // The same path and placement would be valid in Browse; the refusal comes from the bookmarks
    // view.
    expectError(click(uuid(200), {kRoot}), invalid);
    EXPECT_EQ(coordinator.history({kChannel, kBookmarks}), History{});
    EXPECT_EQ(active(), at({kRoot, kA}, std::nullopt, kBookmarks));
}

TEST_F(NavigationCoordinatorTest, SelectingAndDescending) {
    standAt(at({kRoot}, placement(201)));
    const int saves = library.saveCount();
    // Selecting what is already selected returns false and saves nothing. The two real changes
    // below bring the count to saves + 2, and clearing an empty selection adds none.
    EXPECT_FALSE(coordinator.selectPlacement(uuid(201)));
    EXPECT_EQ(library.saveCount(), saves);
    EXPECT_TRUE(coordinator.selectPlacement(uuid(202))); // any kind of placement
    EXPECT_TRUE(coordinator.selectPlacement(std::nullopt));
    EXPECT_FALSE(coordinator.selectPlacement(std::nullopt));
    EXPECT_EQ(library.saveCount(), saves + 2);
    // Selection changes are saved but not recorded in the history, so goBack does not step through
    // them.
    EXPECT_EQ(browseHistory(), History{});

    const auto select = [&](QUuid id) { return [this, id] { coordinator.selectPlacement(id); }; };
    const auto descend = [&](QUuid id) {
        return [this, id] { coordinator.descendIntoCollection(id); };
    };
    expectError(select(uuid(210)), ChannelReaderNavigationError::invalidPlacement(uuid(210)));
    // 201 and 202 are in the root but lead to a record and an external address, so they are
    // refused as not being collections. 210 does open a collection but belongs to A, which makes
    // it an invalid placement from the root.
    expectError(descend(uuid(201)), ChannelReaderNavigationError::notACollection(uuid(201)));
    expectError(descend(uuid(202)), ChannelReaderNavigationError::notACollection(uuid(202)));
    expectError(descend(uuid(210)), ChannelReaderNavigationError::invalidPlacement(uuid(210)));
    EXPECT_EQ(active(), at({kRoot}));
    EXPECT_EQ(library.saveCount(), saves + 2);
    EXPECT_EQ(ChannelReaderNavigationError::notACollection(uuid(1)).errorDescription(),
              u"This item is not available in the current collection."_s);
}

TEST_F(NavigationCoordinatorTest, GoingToTheEnclosingCollectionSelectsTheFirstOpener) {
    standAt(at({kRoot}));
    // A path of one collection has nothing above it, so the move is declined without an error.
    EXPECT_FALSE(coordinator.goToEnclosingCollection());
    standAt(at({kRoot, kA, kB}, placement(221)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    // The parent is searched for a placement that opens the collection just left: in A that is
    // 210, which becomes the selection. The old location goes to back with its own selection, 221.
    EXPECT_EQ(active(), at({kRoot, kA}, placement(210)));
    EXPECT_EQ(browseHistory().back.back(), at({kRoot, kA, kB}, placement(221)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    EXPECT_EQ(active(), at({kRoot}, placement(200))); // 200 and 203 both open A
    EXPECT_FALSE(coordinator.state().canGoToEnclosingCollection());
}

TEST_F(NavigationCoordinatorTest, ARefusedSaveLeavesLocationAndHistoryAlone) {
    standAt(at({kRoot}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(210)));
    ASSERT_TRUE(coordinator.goBack());
    // Both lists are filled on purpose: back holds root with 200 and forward holds B. Each move
    // below then gets as far as saving instead of returning false for want of an entry.
    const History lists = browseHistory();
    const Location here = active();

    // One refused save uses up the failure, so it is armed again before each move.
    library.failSaves(1);
    EXPECT_THROW(coordinator.descendIntoCollection(uuid(210)), TestLibraryError);
    library.failSaves(1);
    EXPECT_THROW(coordinator.goBack(), TestLibraryError);
    library.failSaves(1);
    EXPECT_THROW(coordinator.goForward(), TestLibraryError);
    library.failSaves(1);
    EXPECT_THROW(coordinator.selectPlacementInColumn(uuid(211), {kRoot, kA}), TestLibraryError);
    // The lists may change only once the save has succeeded. Had a move popped or pushed its entry
    // before the save threw, the difference would show here.
    EXPECT_EQ(browseHistory(), lists);
    EXPECT_EQ(active(), here);

    // The library refuses a back entry that no longer fits the displayed snapshot.
    ASSERT_TRUE(coordinator.selectPlacement(uuid(211)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    library.install(makeSnapshot(kChannel, uuid(7), false));
    try {
        coordinator.goBack();
        ADD_FAILURE() << "restored a stale location";
    } catch (const TestLibraryError& error) {
        // The reason is compared as well, because a save refused through failSaves raises the same
        // exception type.
        EXPECT_EQ(error.reason(), u"the saved location is outside the selected view"_s);
    }
    // The refused entry stays on the back list and the reader stays at the root, which the new
    // snapshot still has.
    EXPECT_EQ(browseHistory().back.back(), at({kRoot, kA}, placement(211)));
    EXPECT_EQ(active(), at({kRoot}, placement(200)));
}

} // namespace
} // namespace orrisweave
