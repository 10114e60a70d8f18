/*
 * Tests how a library keeps the reader's place: the active location, one saved location per view,
 * the sidebar state and what has been viewed. The fixture encodes a file into shared in-memory
 * contents, opens a library on it, and lets each test change that library. Changes apply in memory
 * at once and reach the contents on a flush, so a test checks the live library first and then a
 * second library opened from the same contents. A background download changes what the library
 * holds but not what it displays; opening the Channel or one of its views switches the display.
 */
#include "core/library/installation_library.h"
#include "core/network/installation_error.h"
#include "core/reading/navigation_coordinator.h"
#include "tests/core/library/library_test_support.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

const QString firstAddress = u"https://first.example.com/channel"_s;

using Location = ChannelNavigationLocation;
using Selection = ChannelNavigationSelection;

// The first `depth` collections of the chain, as a path from a view's start collection.
std::vector<QUuid> chainPath(int depth) {
    // The start collection is itself the first entry, so a depth of 1 is the root of a view and a
    // depth of 2 gives collections 0 and 1. A depth of 0 gives an empty path.
    std::vector<QUuid> path;
    for (int index = 0; index < depth; ++index) {
        path.push_back(chainCollectionID(index));
    }
    return path;
}

// A library over one installed Channel with two views (the reader deep in the first, which was
// used last, the Channel collapsed), a second installed Channel, a Channel followed without
// content and a removed one.
class ReadingStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstalledChannel first = installedChannel(
            {firstID, firstRevision, u"First"_s, {readingView, otherView}}, firstAddress);
        first.sidebar = {false, readingView};
        first.viewLocations = ChannelViewLocations{{readingView, deepInReadingView}};
        const InstalledChannel second =
            installedChannel({secondID, firstRevision, u"Second"_s, {QUuid::createUuid()}},
                             u"https://second.example.com/"_s);
        InstallationFile file = fileWith({first, second});
        file.membership->records.push_back({followedID, testURL(u"https://third.example.com/"_s),
                                            u"Followed"_s, false, 1, QUuid::createUuid()});
        // The followed Channel gets a place in the order as well as a record, while the removed
        // one added next gets a record alone.
        file.membership->order.push_back(followedID);
        file.membership->records.push_back({removedID, testURL(u"https://gone.example.com/"_s),
                                            u"Gone"_s, true, 2, QUuid::createUuid()});
        file.activeLocation = deepInReadingView;
        // The bytes are set directly rather than through a save, so the library starts from an
        // existing file and the tests compare save counts relative to a value they read
        // themselves.
        contents->bytes = file.encodedData();
        library = openLibrary(contents);
    }

    // A newer manifest of the first Channel, downloaded in the background and not displayed.
    ChannelSnapshotPtr download(std::vector<QUuid> views, int depth,
                                std::optional<ChannelURL> manifestURL = std::nullopt) {
        // The depth is the number of collections in the chain. A depth below 2 no longer holds the
        // fixture's saved location, while 3 leaves it valid. The returned snapshot lets a test
        // check whether this very download is on display.
        const TestManifest manifest{firstID, secondRevision, u"First"_s, std::move(views), depth};
        return InstallationLibraryTesting::storeBackgroundDownload(
            *library, firstID,
            ChannelCache{manifest.bytes(), manifestContentType, secondRevision, std::nullopt,
                         std::move(manifestURL)});
    }

    // Looks the Channel up again on each call, so an expectation sees the state after the latest
    // operation. The lookup is dereferenced unchecked, so the Channel must still be in the file.
    const InstalledChannel& first() const { return *library->file().channel(firstID); }

    // The library as the file holds it once what waits is written.
    std::unique_ptr<ChannelInstallationLibrary> stored() {
        // Without this flush the second library would read the bytes from before the latest
        // changes. The flush throws while saves are set to fail, so a test must clear that flag
        // before calling this.
        library->flush();
        return openLibrary(contents);
    }

    // Runs an operation that must fail and checks that it changed nothing, in memory or stored.
    template <typename Error, typename Operation>
    std::optional<Error> failureChangingNothing(Operation operation) {
        // Writes out earlier changes first, so that they are not mistaken for a write by the
        // operation. This is skipped when saves are set to fail, because the flush itself would
        // then throw.
        if (!contents->failSaves) {
            library->flush();
        }
        // A copy, not a reference: the library's own file could change under a reference, and the
        // comparison below would then prove nothing.
        const InstallationFile before = library->file();
        const ChannelSnapshotPtr displayed = library->displayedSnapshot(firstID);
        const int saves = contents->saves;
        const std::optional<QByteArray> storedBytes = contents->bytes;
        // The error is handed back rather than checked here, so each caller compares it with the
        // one it expects. An empty result does not equal an expected error, so an operation that
        // wrongly succeeds fails the caller's check.
        std::optional<Error> error = errorOf<Error>(operation);
        // A change that was only queued would be missed by comparing the bytes right away, so this
        // second flush brings it out before the checks.
        if (!contents->failSaves) {
            library->flush();
        }
        EXPECT_EQ(library->file(), before);
        EXPECT_EQ(library->displayedSnapshot(firstID), displayed);
        EXPECT_EQ(contents->bytes, storedBytes);
        if (!contents->failSaves) {
            EXPECT_EQ(contents->saves, saves);
        }
        return error;
    }

    // Collections 0 and 1 are open and placement 1 is selected inside collection 1. Placement n
    // sits in collection n and leads to collection n + 1, so this selection points at collection
    // 2.
    const Location deepInReadingView{firstID, readingView, chainPath(2),
                                     Selection::placement(chainPlacementID(1))};
    // Shared between the test, the library and each library opened by stored(), which is how a
    // test can read the bytes, count saves and make them fail from outside.
    std::shared_ptr<MemoryStorage::Contents> contents = std::make_shared<MemoryStorage::Contents>();
    std::unique_ptr<ChannelInstallationLibrary> library;
};

TEST_F(ReadingStateTest, OpeningTheChannelAloneDisplaysTheNewestContentAndExpandsIt) {
    const ChannelSnapshotPtr newest = download({readingView, otherView}, 3);
    // Guards the premise: if the download were displayed already, the later check would pass
    // without the opening having done anything.
    ASSERT_NE(library->displayedSnapshot(firstID), newest);

    const Location opened = library->openView(firstID, std::nullopt);

    const Location channelAlone{firstID, std::nullopt, {}, std::nullopt};
    EXPECT_EQ(opened, channelAlone);
    EXPECT_EQ(library->displayedSnapshot(firstID), newest);
    EXPECT_EQ(library->activeLocation(), channelAlone);
    // The Channel started collapsed and is now expanded. With no view named, the last-used view
    // and its saved location stay as they were, although the active location no longer names a
    // view.
    EXPECT_EQ(first().sidebar, (ChannelSidebarState{true, readingView}));
    EXPECT_EQ(first().viewLocations->at(readingView), deepInReadingView);
    const auto reopened = stored();
    EXPECT_EQ(reopened->activeLocation(), channelAlone);
    EXPECT_EQ(reopened->file().channel(firstID)->sidebar, (ChannelSidebarState{true, readingView}));
}

TEST_F(ReadingStateTest, OpeningAViewFitsItsSavedLocationToTheNewestContent) {
    // The new chain holds collection 0 alone, so the saved path of collections 0 and 1 is cut to
    // collection 0. The selected placement 1 belonged to the lost collection 1, so the selection
    // is dropped too.
    download({readingView, otherView}, 1);

    const Location opened = library->openView(firstID, readingView);

    const Location cut{firstID, readingView, chainPath(1), std::nullopt};
    EXPECT_EQ(opened, cut);
    EXPECT_EQ(first().viewLocations->at(readingView), cut);
    EXPECT_EQ(first().sidebar, (ChannelSidebarState{true, readingView}));
    EXPECT_EQ(library->activeLocation(), cut);
    EXPECT_EQ(stored()->file().channel(firstID)->viewLocations->at(readingView), cut);
}

TEST_F(ReadingStateTest, OpeningAViewWithoutASavedLocationStartsAtItsRootAndUsesIt) {
    const Location opened = library->openView(firstID, otherView);

    // The root is a path holding the start collection, not an empty path. An empty path goes with
    // a location that names no view.
    const Location root{firstID, otherView, chainPath(1), std::nullopt};
    EXPECT_EQ(opened, root);
    EXPECT_EQ(first().sidebar, (ChannelSidebarState{true, otherView}));
    EXPECT_EQ(first().viewLocations,
              (ChannelViewLocations{{readingView, deepInReadingView}, {otherView, root}}));
}

TEST_F(ReadingStateTest, ReopeningTheOpenViewWritesNothingYetDisplaysTheNewestContent) {
    // This first opening expands the Channel and makes the view active, which are real changes.
    // Flushing them together with the download leaves the second opening with nothing to store.
    library->openView(firstID, readingView);
    const ChannelURL cdn = testURL(u"https://cdn.example.com/first.json"_s);
    const ChannelSnapshotPtr newest = download({readingView, otherView}, 3, cdn);
    library->flush();
    const int saves = contents->saves;

    const Location opened = library->openView(firstID, readingView);

    EXPECT_EQ(opened, deepInReadingView);
    EXPECT_FALSE(library->hasUnwrittenChanges());
    EXPECT_EQ(contents->saves, saves);
    // The display still moves to the download although nothing is written: which snapshot is
    // displayed is not part of the stored state. The manifest address follows the displayed
    // content.
    EXPECT_EQ(library->displayedSnapshot(firstID), newest);
    EXPECT_EQ(library->displayedManifestURL(firstID), cdn);
}

// Having a record is not enough to be opened: the Channel must be installed with content, and a
// named view must exist in that content. The four cases break these conditions in different ways.
TEST_F(ReadingStateTest, OpeningRefusesWhatCannotBeOpenedAndChangesNothing) {
    const struct {
        const char* name;
        QUuid channelID;
        std::optional<QUuid> viewID;
        ChannelInstallationError expected;
    } cases[] = {
        {"followed without content", followedID, std::nullopt,
         ChannelInstallationError::contentUnavailable(followedID)},
        {"removed", removedID, std::nullopt, ChannelInstallationError::notInstalled(removedID)},
        {"never followed", unknownID, readingView,
         ChannelInstallationError::notInstalled(unknownID)},
        {"a view the content lacks", firstID, removedView,
         ChannelInstallationError::invalidStorage(u"the selected view no longer exists"_s)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(failureChangingNothing<ChannelInstallationError>(
                      [&] { library->openView(testCase.channelID, testCase.viewID); }),
                  testCase.expected);
    }
}

TEST_F(ReadingStateTest, AFailedWriteOfAnOpeningKeepsTheOpeningAndTheOldFile) {
    const ChannelSnapshotPtr newest = download({readingView, otherView}, 2);
    // Stores the download before saves start to fail, so the old bytes already hold the newer
    // content and differ from memory by the opening alone.
    library->flush();
    const std::optional<QByteArray> before = contents->bytes;
    contents->failSaves = true;

    // The opening does not report the failed write; the error surfaces at the explicit flush. The
    // change stays waiting after that, so the flush inside stored() writes it once saves work
    // again.
    library->openView(firstID, otherView);

    EXPECT_EQ(library->displayedSnapshot(firstID), newest);
    EXPECT_EQ(library->activeLocation()->viewID, otherView);
    EXPECT_THROW(library->flush(), std::runtime_error);
    EXPECT_EQ(contents->bytes, before);
    contents->failSaves = false;
    EXPECT_EQ(stored()->activeLocation()->viewID, otherView);
}

// A location is checked against the displayed content as a whole: the view must exist, the path
// must start at its start collection and follow placements down, and a selection must lie in the
// last collection. The Channel alone is refused as well, although opening can make it the active
// location.
TEST_F(ReadingStateTest, SavingRefusesALocationTheDisplayedContentDoesNotHold) {
    const QUuid strayCollection = QUuid::createUuid();
    const QString outside = u"the saved location is outside the selected view"_s;
    const QString viewGone = u"the saved view no longer exists"_s;
    const struct {
        const char* name;
        Location location;
        ChannelInstallationError expected;
    } cases[] = {
        {"a path through a collection that is not placed",
         {firstID, readingView, {chainCollectionID(0), strayCollection}, std::nullopt},
         ChannelInstallationError::invalidStorage(outside)},
        {"a path that skips the start collection",
         {firstID, readingView, {chainCollectionID(1)}, std::nullopt},
         ChannelInstallationError::invalidStorage(outside)},
        {"a selection that is not in the collection",
         {firstID, readingView, chainPath(1), Selection::placement(QUuid::createUuid())},
         ChannelInstallationError::invalidStorage(outside)},
        {"a removed view",
         {firstID, removedView, chainPath(1), std::nullopt},
         ChannelInstallationError::invalidStorage(viewGone)},
        {"the Channel alone",
         {firstID, std::nullopt, {}, std::nullopt},
         ChannelInstallationError::invalidStorage(viewGone)},
        {"a Channel without content",
         {followedID, readingView, chainPath(1), std::nullopt},
         ChannelInstallationError::contentUnavailable(followedID)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(failureChangingNothing<ChannelInstallationError>(
                      [&] { library->saveLocation(testCase.location); }),
                  testCase.expected);
    }
}

// A saved location goes to its own view's entry in every case here, but the active location
// follows only when it is in that same view. The first save is in the other view and leaves it
// alone; the second is in the active view and moves it up to collection 0.
TEST_F(ReadingStateTest, SavingInAnotherViewKeepsTheActiveLocationWhereItIs) {
    const Location inOtherView{firstID, otherView, chainPath(3), std::nullopt};

    library->saveLocation(inOtherView);

    EXPECT_EQ(first().viewLocations->at(otherView), inOtherView);
    EXPECT_EQ(library->activeLocation(), deepInReadingView);

    const Location upward{firstID, readingView, chainPath(1),
                          Selection::placement(chainPlacementID(0))};
    library->saveLocation(upward);

    EXPECT_EQ(library->activeLocation(), upward);
    EXPECT_EQ(first().viewLocations->at(readingView), upward);
    const auto reopened = stored();
    EXPECT_EQ(reopened->activeLocation(), upward);
    EXPECT_EQ(reopened->file().channel(firstID)->viewLocations->at(otherView), inOtherView);
}

TEST_F(ReadingStateTest, SavingOrSelectingWhatIsAlreadyStoredWritesNothing) {
    const Location moved{firstID, readingView, chainPath(3), std::nullopt};
    library->saveLocation(moved);
    // Moves the active location to another Channel, so the repeated save below also shows that
    // storing a place in the first Channel does not pull the reader back to it.
    library->selectChannel(followedID);
    library->flush();
    const int saves = contents->saves;
    const std::optional<QByteArray> before = contents->bytes;

    library->saveLocation(moved);
    library->selectChannel(followedID);

    EXPECT_FALSE(library->hasUnwrittenChanges());
    EXPECT_EQ(contents->saves, saves);
    EXPECT_EQ(contents->bytes, before);
    EXPECT_EQ(stored()->file().channel(firstID)->viewLocations->at(readingView), moved);
}

TEST_F(ReadingStateTest, AFailedWriteOfALocationKeepsItForTheNextSave) {
    const std::optional<QByteArray> before = contents->bytes;
    contents->failSaves = true;
    const Location moved{firstID, readingView, chainPath(3), std::nullopt};

    // As with an opening, the save succeeds in memory and the failure appears at the flush, which
    // keeps the change for the next attempt.
    library->saveLocation(moved);

    EXPECT_EQ(library->activeLocation(), moved);
    EXPECT_THROW(library->flush(), std::runtime_error);
    EXPECT_EQ(contents->bytes, before);
    contents->failSaves = false;
    EXPECT_EQ(stored()->activeLocation(), moved);
}

TEST_F(ReadingStateTest, MarkingTheSameRevisionAgainWithoutAViewWritesNothing) {
    // The result tells whether the call changed anything: true for the first marking of this
    // revision, false for the repeat, which also leaves nothing to write.
    EXPECT_TRUE(library->markViewed(firstRevision, firstID, std::nullopt));
    library->flush();
    const int saves = contents->saves;

    EXPECT_FALSE(library->markViewed(firstRevision, firstID, std::nullopt));

    EXPECT_FALSE(library->hasUnwrittenChanges());
    EXPECT_EQ(contents->saves, saves);
    EXPECT_EQ(stored()->file().channel(firstID)->lastViewedRevision, firstRevision);
}

TEST_F(ReadingStateTest, AViewsContentCountsAsSeenOnlyOnceItIsDisplayed) {
    // The newer content of the view has two collections instead of three: a new fingerprint.
    download({readingView, otherView}, 2);
    ASSERT_TRUE(first().viewHasUnviewedContent(readingView));

    // This marks the old content, which is still displayed, so the revision is recorded while the
    // downloaded fingerprint stays unviewed.
    EXPECT_TRUE(library->markViewed(firstRevision, firstID, readingView));
    EXPECT_EQ(first().lastViewedRevision, firstRevision);
    EXPECT_TRUE(first().viewHasUnviewedContent(readingView));

    // Brings the second revision onto the display. Without this step the marking below would be
    // refused, because the revision must be the displayed one.
    library->openView(firstID, readingView);
    EXPECT_TRUE(library->markViewed(secondRevision, firstID, readingView));
    EXPECT_FALSE(first().viewHasUnviewedContent(readingView));
    EXPECT_FALSE(stored()->file().channel(firstID)->viewHasUnviewedContent(readingView));
    EXPECT_FALSE(library->markViewed(secondRevision, firstID, readingView));
}

TEST_F(ReadingStateTest, MarkingARevisionThatIsNotDisplayedFails) {
    // The second revision is now held by the library but the first is still displayed, so marking
    // the second must fail.
    download({readingView}, 3);

    EXPECT_EQ(failureChangingNothing<ChannelInstallationError>(
                  [&] { library->markViewed(secondRevision, firstID, readingView); }),
              ChannelInstallationError::invalidStorage(
                  u"the revision was not presented from this cache"_s));
    EXPECT_EQ(failureChangingNothing<ChannelInstallationError>(
                  [&] { library->markViewed(firstRevision, followedID, std::nullopt); }),
              ChannelInstallationError::contentUnavailable(followedID));
}

TEST_F(ReadingStateTest, TheSidebarStateIsStoredAsGivenForViewsOfTheDisplayedContent) {
    // A view that exists, but in the second Channel, which shows that the last-used view is looked
    // up in the Channel being updated.
    const QUuid secondsView = library->displayedSnapshot(secondID)->views.front().id;

    EXPECT_EQ(failureChangingNothing<ChannelInstallationError>([&] {
                  library->updateSidebarState({true, secondsView}, firstID);
              }),
              ChannelInstallationError::invalidStorage(u"unknown last-used view"_s));

    // Having no last-used view is accepted, and a collapsed state stays collapsed, unlike an
    // opening, which expands the Channel.
    for (const ChannelSidebarState& state :
         {ChannelSidebarState{false, std::nullopt}, ChannelSidebarState{true, otherView}}) {
        library->updateSidebarState(state, firstID);
        EXPECT_EQ(first().sidebar, state);
        EXPECT_EQ(stored()->file().channel(firstID)->sidebar, state);
    }
}

// The Channel followed without content can be selected here, though opening it is refused. A
// removed Channel still has a record, yet it is treated like one that was never followed.
TEST_F(ReadingStateTest, SelectingAChannelNeedsOnlyItsMembership) {
    for (const QUuid& id : {removedID, unknownID}) {
        EXPECT_EQ(
            failureChangingNothing<ChannelInstallationError>([&] { library->selectChannel(id); }),
            ChannelInstallationError::notInstalled(id));
    }

    library->selectChannel(followedID);

    const Location channelAlone{followedID, std::nullopt, {}, std::nullopt};
    EXPECT_EQ(library->activeLocation(), channelAlone);
    EXPECT_EQ(stored()->activeLocation(), channelAlone);
}

TEST_F(ReadingStateTest, TheNavigationCoordinatorMovesTheReaderThroughTheStoredLocation) {
    ChannelNavigationCoordinator coordinator(*library);

    // The other view has no saved location, so the reader starts at collection 0. The two descents
    // lead to collections 1 and 2, and going back drops collection 2, which leaves the path 0, 1.
    coordinator.selectView(firstID, otherView);
    ASSERT_TRUE(coordinator.descendIntoCollection(chainPlacementID(0)));
    ASSERT_TRUE(coordinator.descendIntoCollection(chainPlacementID(1)));
    ASSERT_TRUE(coordinator.goBack());

    // Back in the collection the reader left, with the placement that opened the next selected.
    const Location expected{firstID, otherView, chainPath(2),
                            Selection::placement(chainPlacementID(1))};
    EXPECT_EQ(library->activeLocation(), expected);
    EXPECT_EQ(coordinator.state().location, expected);
    const auto reopened = stored();
    EXPECT_EQ(reopened->activeLocation(), expected);
    // A new coordinator over the reopened library takes its starting location from the stored one,
    // so the reader resumes in the same collection with the same selection.
    EXPECT_EQ(ChannelNavigationCoordinator(*reopened).state().location, expected);
}

} // namespace
} // namespace orrisweave
