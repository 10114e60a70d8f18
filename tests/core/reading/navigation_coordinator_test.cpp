#include "core/reading/navigation_coordinator.h"
#include "core/reading/reader_navigation_error.h"
#include "tests/core/reading/navigation_test_library.h"
#include "tests/support/run_task.h"
#include "tests/support/snapshot_fixtures.h"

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

const QUuid testChannelID = uuid(1), otherChannelID = uuid(3);
const QUuid browseViewID = uuid(10), bookmarksViewID = uuid(11);
const QUuid rootID = uuid(100), collectionA = uuid(101), collectionB = uuid(102),
            collectionC = uuid(103), collectionE = uuid(104);
const QUuid recordID = uuid(301);

struct ViewSpec {
    QUuid id;
    ChannelViewKind kind;
    bool presents;
};

// Every kind, each with a start collection; only collection interfaces present.
std::vector<ViewSpec> viewSpecs() {
    return {{browseViewID, ChannelViewKind::browse, true},
            {bookmarksViewID, ChannelViewKind::bookmarks, true},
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
ChannelSnapshotPtr makeSnapshot(QUuid channelID = testChannelID, QUuid publication = uuid(2),
                                bool keepA211 = true) {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->channel.id = channelID;
    snapshot->publication.id = publication;
    for (const ViewSpec& spec : viewSpecs()) {
        snapshot->views.push_back(view(spec.id, spec.kind, rootID));
    }
    ChannelObjectType type;
    type.id = uuid(20);
    type.name = u"Item"_s;
    type.version = 1;
    type.display.titleField = u"title"_s;
    snapshot->objectTypes = {type};
    snapshot->records = {reading_test::record(recordID, type, {})};
    const auto shows = [](uint id) { return ChannelPlacement::record(uuid(id), recordID); };
    const auto opens = [](uint id, const QUuid& target) {
        return ChannelPlacement::collection(uuid(id), target);
    };
    ChannelExternalPlacement external{uuid(202), u"Out"_s, std::nullopt, std::nullopt,
                                      *ChannelURL::parse(u"https://example.com/"_s)};
    std::vector<ChannelPlacement> a = {opens(210, collectionB)};
    if (keepA211) {
        a.push_back(shows(211));
    }
    snapshot->collections = {
        collection(rootID, {opens(200, collectionA), shows(201), external, opens(203, collectionA),
                            opens(204, collectionE)}),
        collection(collectionA, a),
        collection(collectionB, {opens(220, collectionC), shows(221)}),
        collection(collectionC, {shows(230)}),
        collection(collectionE, {opens(240, collectionA)}),
    };
    return snapshot;
}

Location at(std::vector<QUuid> path, std::optional<Selection> selection = std::nullopt,
            QUuid viewID = browseViewID) {
    return {testChannelID, viewID, std::move(path), selection};
}

Selection placement(uint id) {
    return Selection::placement(uuid(id));
}

class NavigationCoordinatorTest : public ::testing::Test {
protected:
    NavigationCoordinatorTest() {
        library.install(makeSnapshot());
        library.install(makeSnapshot(otherChannelID));
    }

    // Opens the Browse view at `location`, saved as its view's location.
    void standAt(const Location& location) {
        library.setActiveLocation(location);
        library.saveLocation(location);
    }
    History browseHistory() const { return coordinator.history({testChannelID, browseViewID}); }
    Location active() const { return *library.activeLocation(); }

    template <typename Error> void expectError(const std::function<void()>& move, Error expected) {
        try {
            move();
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error, expected);
        }
    }

    TestNavigationLibrary library;
    ChannelNavigationCoordinator coordinator{library};
};

TEST_F(NavigationCoordinatorTest, WithoutActiveLocationThereIsNothingToShow) {
    standAt(at({rootID}));
    ASSERT_TRUE(coordinator.readingPresentation());
    library.setActiveLocation(std::nullopt);
    EXPECT_EQ(coordinator.state(), ChannelNavigationState{});
    EXPECT_FALSE(coordinator.readingPresentation());
    EXPECT_FALSE(coordinator.lastPresentation());
    EXPECT_FALSE(coordinator.goBack());
    EXPECT_FALSE(coordinator.selectPlacement(uuid(201)));

    library.setActiveLocation(Location::channelLocation(*makeSnapshot()));
    EXPECT_FALSE(coordinator.readingPresentation());
    EXPECT_FALSE(coordinator.descendIntoCollection(uuid(200)));
}

TEST_F(NavigationCoordinatorTest, OnlyCollectionInterfacesHaveAReadingPresentation) {
    for (const ViewSpec& spec : viewSpecs()) {
        SCOPED_TRACE(rawText(spec.kind).toStdString());
        library.setActiveLocation(at({rootID}, std::nullopt, spec.id));
        const std::optional<ChannelReadingPresentation> shown = coordinator.readingPresentation();
        EXPECT_EQ(shown.has_value(), spec.presents);
        EXPECT_EQ(coordinator.lastPresentation().has_value(), spec.presents);
        if (shown) {
            EXPECT_EQ(shown->view().id, spec.id);
            EXPECT_EQ(shown->placements().size(), 5u);
        }
    }
    library.setActiveLocation(at({rootID}, std::nullopt, uuid(99))); // a view the Channel lacks
    EXPECT_FALSE(coordinator.readingPresentation());
}

TEST_F(NavigationCoordinatorTest, ASelectionChangeReusesTheRows) {
    standAt(at({rootID}));
    const ChannelReadingPresentation first = *coordinator.readingPresentation();
    ASSERT_TRUE(coordinator.selectPlacement(uuid(201)));
    const ChannelReadingPresentation second = *coordinator.readingPresentation();
    EXPECT_TRUE(second.sharesRowsWith(first));
    EXPECT_EQ(second.location(), at({rootID}, placement(201)));
    EXPECT_EQ(second.placements(), first.placements());

    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    const ChannelReadingPresentation inner = *coordinator.readingPresentation();
    EXPECT_FALSE(inner.sharesRowsWith(first));
    EXPECT_EQ(inner.collection().id, collectionA);
}

TEST_F(NavigationCoordinatorTest, AFailedPresentationKeepsTheCachedOne) {
    standAt(at({rootID}));
    const ChannelReadingPresentation shown = *coordinator.readingPresentation();
    // Stored locations may hold what the resolver refuses, such as a removed selection.
    library.setActiveLocation(at({rootID, collectionA}, placement(299)));
    EXPECT_THROW(coordinator.readingPresentation(), ChannelPresentationError);
    ASSERT_TRUE(coordinator.lastPresentation());
    EXPECT_TRUE(coordinator.lastPresentation()->sharesRowsWith(shown));
    library.uninstall(testChannelID);
    EXPECT_THROW(coordinator.readingPresentation(), TestLibraryError);
    EXPECT_TRUE(coordinator.lastPresentation());
}

TEST_F(NavigationCoordinatorTest, ANewPublicationRebuildsOnlyThatChannelsResolver) {
    library.setActiveLocation(Location{otherChannelID, browseViewID, {rootID}, std::nullopt});
    ASSERT_TRUE(coordinator.readingPresentation());
    const ChannelPresentationResolver* other = coordinator.cachedResolver(otherChannelID);
    ASSERT_NE(other, nullptr);

    standAt(at({rootID}));
    const ChannelReadingPresentation old = *coordinator.readingPresentation();
    const ChannelSnapshotPtr republished = makeSnapshot(testChannelID, uuid(9));
    library.install(republished);
    const ChannelReadingPresentation renewed = *coordinator.readingPresentation();
    EXPECT_FALSE(renewed.sharesRowsWith(old));
    EXPECT_EQ(renewed.snapshot(), republished);
    EXPECT_EQ(coordinator.cachedResolver(testChannelID)->snapshotPointer(), republished);
    EXPECT_EQ(coordinator.cachedResolver(otherChannelID), other);

    // The same publication in another snapshot object keeps the resolver.
    library.install(makeSnapshot(testChannelID, uuid(9)));
    ASSERT_TRUE(coordinator.readingPresentation());
    EXPECT_EQ(coordinator.cachedResolver(testChannelID)->snapshotPointer(), republished);
}

TEST_F(NavigationCoordinatorTest, SelectingAViewPrunesStaleHistoriesAndKeepsAnUnchangedResolver) {
    // Bookmarks: a valid history. Browse: a back entry that selects 211 in A.
    library.openView(testChannelID, bookmarksViewID);
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    library.openView(testChannelID, browseViewID);
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    ASSERT_TRUE(coordinator.selectPlacement(uuid(211)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    ASSERT_TRUE(coordinator.goBack());
    ASSERT_TRUE(coordinator.goBack());
    EXPECT_EQ(browseHistory().forward.back(), at({rootID, collectionA}, placement(211)));
    EXPECT_EQ(browseHistory().forward.size(), 2u);
    ASSERT_TRUE(coordinator.readingPresentation());
    const ChannelPresentationResolver* resolver = coordinator.cachedResolver(testChannelID);

    // The same snapshot: histories valid, resolver kept, no history written by the selection.
    EXPECT_EQ(coordinator.selectView(testChannelID, bookmarksViewID),
              at({rootID, collectionA}, {}, bookmarksViewID));
    EXPECT_EQ(coordinator.cachedResolver(testChannelID), resolver);
    EXPECT_EQ(browseHistory().forward.size(), 2u);
    EXPECT_EQ(coordinator.history({testChannelID, bookmarksViewID}).back.size(), 1u);
    EXPECT_EQ(coordinator.state().backCount, 1u);

    // Newer content without 211: the browse history holds a stale entry and goes whole. The
    // old resolver goes with the old content.
    const ChannelSnapshotPtr newer = makeSnapshot(testChannelID, uuid(7), false);
    library.download(newer);
    coordinator.selectView(testChannelID, browseViewID);
    ASSERT_NE(coordinator.cachedResolver(testChannelID), nullptr);
    EXPECT_EQ(coordinator.cachedResolver(testChannelID)->snapshotPointer(), newer);
    EXPECT_EQ(browseHistory(), History{});
    EXPECT_EQ(coordinator.history({testChannelID, bookmarksViewID}).back.size(), 1u);
    EXPECT_EQ(coordinator.state(), (ChannelNavigationState{at({rootID}, placement(200)), 0, 0}));
}

TEST_F(NavigationCoordinatorTest, PruningDropsHistoriesOfViewsThatAreGone) {
    library.openView(testChannelID, bookmarksViewID);
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    auto without = makeSnapshot(testChannelID, uuid(7));
    std::shared_ptr<ChannelSnapshot> edited = std::const_pointer_cast<ChannelSnapshot>(without);
    std::erase_if(edited->views, [](const ChannelView& v) { return v.id == bookmarksViewID; });
    library.install(without);
    coordinator.pruneHistories(otherChannelID);
    EXPECT_EQ(coordinator.history({testChannelID, bookmarksViewID}).back.size(), 1u);
    coordinator.pruneHistories(testChannelID);
    EXPECT_EQ(coordinator.history({testChannelID, bookmarksViewID}), History{});
    // A Channel whose snapshot cannot be read keeps its histories until it can.
    library.openView(otherChannelID, browseViewID);
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    library.uninstall(otherChannelID);
    coordinator.pruneHistories(otherChannelID);
    EXPECT_EQ(coordinator.history({otherChannelID, browseViewID}).back.size(), 1u);
    coordinator.forgetChannel(otherChannelID);
    EXPECT_EQ(coordinator.history({otherChannelID, browseViewID}), History{});
}

TEST_F(NavigationCoordinatorTest, RefreshPrunesAndInvalidatesUnlessSuperseded) {
    standAt(at({rootID}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    ASSERT_TRUE(coordinator.selectPlacement(uuid(211)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    ASSERT_TRUE(coordinator.readingPresentation());
    const History before = browseHistory();
    EXPECT_EQ(before.back.back(), at({rootID, collectionA}, placement(211)));

    library.prepareRefresh(ChannelRefreshResult::superseded,
                           makeSnapshot(testChannelID, uuid(7), false));
    EXPECT_EQ(runTask(coordinator.refreshChannel(testChannelID)), ChannelRefreshResult::superseded);
    EXPECT_EQ(browseHistory(), before);
    EXPECT_NE(coordinator.cachedResolver(testChannelID), nullptr);
    EXPECT_TRUE(coordinator.lastPresentation());

    library.prepareRefresh(ChannelRefreshResult::notModified, nullptr);
    EXPECT_EQ(runTask(coordinator.refreshChannel(testChannelID)),
              ChannelRefreshResult::notModified);
    EXPECT_EQ(browseHistory(), before);
    EXPECT_EQ(coordinator.cachedResolver(testChannelID), nullptr);
    EXPECT_FALSE(coordinator.lastPresentation());

    library.prepareRefresh(ChannelRefreshResult::updated,
                           makeSnapshot(testChannelID, uuid(7), false));
    EXPECT_EQ(runTask(coordinator.refreshChannel(testChannelID)), ChannelRefreshResult::updated);
    EXPECT_EQ(browseHistory(), History{});
}

TEST(NavigationCoordinatorLifetimeTest, ARefreshThatOutlivesTheCoordinatorTouchesNothing) {
    TestNavigationLibrary library;
    library.install(makeSnapshot());
    library.prepareRefresh(ChannelRefreshResult::updated, makeSnapshot(testChannelID, uuid(7)));
    auto coordinator = std::make_unique<ChannelNavigationCoordinator>(library);
    QCoro::Task<ChannelRefreshResult> running = coordinator->refreshChannel(testChannelID);
    coordinator.reset();
    EXPECT_EQ(runTask(std::move(running)), ChannelRefreshResult::updated);
}

TEST_F(NavigationCoordinatorTest, TheHundredAndFirstMoveDropsTheOldestEntry) {
    standAt(at({rootID}));
    for (int move = 1; move <= 101; ++move) {
        ASSERT_TRUE(move % 2 == 1 ? coordinator.descendIntoCollection(uuid(200))
                                  : coordinator.goToEnclosingCollection());
        EXPECT_EQ(browseHistory().back.size(), std::min(move, 100));
    }
    const History lists = browseHistory();
    // Entries alternate: odd moves leave the root with 200 selected, even ones leave A.
    EXPECT_EQ(lists.back.front(), at({rootID, collectionA}));
    EXPECT_EQ(lists.back.back(), at({rootID}, placement(200)));
    EXPECT_TRUE(coordinator.state().canGoBack());
    EXPECT_FALSE(coordinator.state().canGoForward());
    EXPECT_TRUE(coordinator.state().canGoToEnclosingCollection());

    // Forward fills up the same way.
    for (int step = 0; step < 100; ++step) {
        ASSERT_TRUE(coordinator.goBack());
    }
    EXPECT_FALSE(coordinator.goBack());
    EXPECT_EQ(active(), at({rootID, collectionA}));
    EXPECT_EQ(browseHistory().forward.size(), 100u);
    EXPECT_EQ(browseHistory().forward.front(), at({rootID, collectionA}));
}

TEST_F(NavigationCoordinatorTest, BackAndForwardMoveEntriesBetweenTheLists) {
    standAt(at({rootID}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(210)));
    ASSERT_TRUE(coordinator.goBack());
    EXPECT_EQ(active(), at({rootID, collectionA}, placement(210)));
    const History afterOneStep = browseHistory();
    ASSERT_TRUE(coordinator.goBack());
    EXPECT_EQ(active(), at({rootID}, placement(200)));
    EXPECT_EQ(coordinator.state(), (ChannelNavigationState{active(), 0, 2}));

    ASSERT_TRUE(coordinator.goForward());
    EXPECT_EQ(active(), at({rootID, collectionA}, placement(210)));
    EXPECT_EQ(browseHistory(), afterOneStep);
    ASSERT_TRUE(coordinator.goBack());

    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(204)));
    EXPECT_EQ(active(), at({rootID, collectionE}));
    EXPECT_EQ(browseHistory().forward.size(), 0u);
    EXPECT_EQ(browseHistory().back, std::vector<Location>{at({rootID}, placement(204))});
    EXPECT_FALSE(coordinator.goForward());

    // Histories are per view.
    EXPECT_EQ(coordinator.history({testChannelID, bookmarksViewID}), History{});
}

TEST_F(NavigationCoordinatorTest, ColumnClicksInTheLastColumn) {
    standAt(at({rootID, collectionA, collectionB}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(220)));
    ASSERT_TRUE(coordinator.goBack()); // at B with 220 selected, forward [C]
    const History lists = browseHistory();

    // A record: only the selection changes; the forward list survives.
    EXPECT_TRUE(coordinator.selectPlacementInColumn(uuid(221), {rootID, collectionA, collectionB}));
    EXPECT_EQ(active(), at({rootID, collectionA, collectionB}, placement(221)));
    EXPECT_EQ(browseHistory(), lists);

    // A collection: opens in the next column; going back shows it selected where it was clicked.
    EXPECT_TRUE(coordinator.selectPlacementInColumn(uuid(220), {rootID, collectionA, collectionB}));
    EXPECT_EQ(active(), at({rootID, collectionA, collectionB, collectionC}));
    EXPECT_EQ(browseHistory().back.back(), at({rootID, collectionA, collectionB}, placement(220)));
    EXPECT_TRUE(browseHistory().forward.empty());
    ASSERT_TRUE(coordinator.goBack());
    EXPECT_EQ(active(), at({rootID, collectionA, collectionB}, placement(220)));
}

TEST_F(NavigationCoordinatorTest, ColumnClicksInAnEarlierColumn) {
    standAt(at({rootID, collectionA, collectionB}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(220)));
    ASSERT_TRUE(coordinator.goBack()); // forward [C]
    ASSERT_TRUE(coordinator.selectPlacement(std::nullopt));

    // The collection already open in the next column: nothing to change.
    const int saves = library.saveCount();
    EXPECT_FALSE(coordinator.selectPlacementInColumn(uuid(210), {rootID, collectionA}));
    EXPECT_EQ(library.saveCount(), saves);
    // With a selection in the last column, the same click clears it without a history entry.
    ASSERT_TRUE(coordinator.selectPlacement(uuid(221)));
    const History lists = browseHistory();
    EXPECT_TRUE(coordinator.selectPlacementInColumn(uuid(210), {rootID, collectionA}));
    EXPECT_EQ(active(), at({rootID, collectionA, collectionB}));
    EXPECT_EQ(browseHistory(), lists);

    // A record: the path is cut after the column, the old location pushed, forward emptied.
    EXPECT_TRUE(coordinator.selectPlacementInColumn(uuid(211), {rootID, collectionA}));
    EXPECT_EQ(active(), at({rootID, collectionA}, placement(211)));
    EXPECT_EQ(browseHistory().back.back(), at({rootID, collectionA, collectionB}));
    EXPECT_TRUE(browseHistory().forward.empty());

    // No placement: the column's collection alone.
    EXPECT_TRUE(coordinator.selectPlacementInColumn(std::nullopt, {rootID}));
    EXPECT_EQ(active(), at({rootID}));
    EXPECT_EQ(browseHistory().back.back(), at({rootID, collectionA}, placement(211)));
}

TEST_F(NavigationCoordinatorTest, ColumnClicksOutsideTheActivePathAreRefused) {
    standAt(at({rootID, collectionA}));
    const auto invalid = ChannelPresentationError::invalidLocation();
    const auto click = [&](std::optional<QUuid> id, std::vector<QUuid> path) {
        return [this, id, path] { coordinator.selectPlacementInColumn(id, path); };
    };
    expectError(click(uuid(200), {}), invalid);
    expectError(click(uuid(200), {collectionA}), invalid);
    expectError(click(uuid(200), {rootID, collectionB}), invalid);
    expectError(click(uuid(200), {rootID, collectionA, collectionB}), invalid);
    expectError(click(uuid(299), {rootID}),
                ChannelReaderNavigationError::invalidPlacement(uuid(299)));
    standAt(at({rootID, collectionA}, std::nullopt, bookmarksViewID));
    expectError(click(uuid(200), {rootID}), invalid);
    EXPECT_EQ(coordinator.history({testChannelID, bookmarksViewID}), History{});
    EXPECT_EQ(active(), at({rootID, collectionA}, std::nullopt, bookmarksViewID));
}

TEST_F(NavigationCoordinatorTest, SelectingAndDescending) {
    standAt(at({rootID}, placement(201)));
    const int saves = library.saveCount();
    EXPECT_FALSE(coordinator.selectPlacement(uuid(201)));
    EXPECT_EQ(library.saveCount(), saves);
    EXPECT_TRUE(coordinator.selectPlacement(uuid(202))); // any kind of placement
    EXPECT_TRUE(coordinator.selectPlacement(std::nullopt));
    EXPECT_FALSE(coordinator.selectPlacement(std::nullopt));
    EXPECT_EQ(library.saveCount(), saves + 2);
    EXPECT_EQ(browseHistory(), History{});

    const auto select = [&](QUuid id) { return [this, id] { coordinator.selectPlacement(id); }; };
    const auto descend = [&](QUuid id) {
        return [this, id] { coordinator.descendIntoCollection(id); };
    };
    expectError(select(uuid(210)), ChannelReaderNavigationError::invalidPlacement(uuid(210)));
    expectError(descend(uuid(201)), ChannelReaderNavigationError::notACollection(uuid(201)));
    expectError(descend(uuid(202)), ChannelReaderNavigationError::notACollection(uuid(202)));
    expectError(descend(uuid(210)), ChannelReaderNavigationError::invalidPlacement(uuid(210)));
    EXPECT_EQ(active(), at({rootID}));
    EXPECT_EQ(library.saveCount(), saves + 2);
    EXPECT_EQ(ChannelReaderNavigationError::notACollection(uuid(1)).errorDescription(),
              u"This item is not available in the current collection."_s);
}

TEST_F(NavigationCoordinatorTest, GoingToTheEnclosingCollectionSelectsTheFirstOpener) {
    standAt(at({rootID}));
    EXPECT_FALSE(coordinator.goToEnclosingCollection());
    standAt(at({rootID, collectionA, collectionB}, placement(221)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    EXPECT_EQ(active(), at({rootID, collectionA}, placement(210)));
    EXPECT_EQ(browseHistory().back.back(), at({rootID, collectionA, collectionB}, placement(221)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    EXPECT_EQ(active(), at({rootID}, placement(200))); // 200 and 203 both open A
    EXPECT_FALSE(coordinator.state().canGoToEnclosingCollection());
}

TEST_F(NavigationCoordinatorTest, ARefusedSaveLeavesLocationAndHistoryAlone) {
    standAt(at({rootID}));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(200)));
    ASSERT_TRUE(coordinator.descendIntoCollection(uuid(210)));
    ASSERT_TRUE(coordinator.goBack());
    const History lists = browseHistory();
    const Location here = active();

    library.failSaves(1);
    EXPECT_THROW(coordinator.descendIntoCollection(uuid(210)), TestLibraryError);
    library.failSaves(1);
    EXPECT_THROW(coordinator.goBack(), TestLibraryError);
    library.failSaves(1);
    EXPECT_THROW(coordinator.goForward(), TestLibraryError);
    library.failSaves(1);
    EXPECT_THROW(coordinator.selectPlacementInColumn(uuid(211), {rootID, collectionA}),
                 TestLibraryError);
    EXPECT_EQ(browseHistory(), lists);
    EXPECT_EQ(active(), here);

    // The library refuses a back entry that no longer fits the displayed snapshot.
    ASSERT_TRUE(coordinator.selectPlacement(uuid(211)));
    ASSERT_TRUE(coordinator.goToEnclosingCollection());
    library.install(makeSnapshot(testChannelID, uuid(7), false));
    try {
        coordinator.goBack();
        ADD_FAILURE() << "restored a stale location";
    } catch (const TestLibraryError& error) {
        EXPECT_EQ(error.reason(), u"the saved location is outside the selected view"_s);
    }
    EXPECT_EQ(browseHistory().back.back(), at({rootID, collectionA}, placement(211)));
    EXPECT_EQ(active(), at({rootID}, placement(200)));
}

} // namespace
} // namespace orrisweave
