/*
 * Checks how ChannelManager turns the current selection into a reading context or a home snapshot,
 * and which notifications a step posts. The fixture installs one Channel with two views, selects
 * the first view and empties the recorder, so a test starts with a view on screen and sees only
 * the posts it causes. The tests then act on the manager and compare its state, the recorded names
 * and the presented alerts. The recorder gathers names until it is cleared, so a clear has to come
 * before a step whose posts are counted.
 */
#include "app/management/channel_manager.h"
#include "tests/app/management/channel_manager_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The sample's root collection opens the collection behind this placement.
const QUuid collectionPlacement{u"f0000000-0000-4000-8000-000000000001"_s};
// This placement can be selected but not descended into, so the tests use it both for a selection
// that works and for a descent that is refused.
const QUuid recordPlacement{u"f0000000-0000-4000-8000-000000000002"_s};

class ChannelManagerReading : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The manifest stays a member so that a test can read its revision, or change the revision
        // and serve it again.
        manifest = {channelA,
                    QUuid::createUuid(),
                    u"Alpha"_s,
                    {{firstView, u"browse"_s, {}}, {secondView, u"browse"_s, {}}}};
        // The order matters: the manifest must be served before it can be installed, and the view
        // exists for selection only after the install.
        serve("/a.json", manifest);
        install("/a.json");
        manager->selectChannel(channelA, firstView);
        recorder->clear();
    }

    ManagerManifest manifest;
};

TEST_F(ChannelManagerReading, AViewLocationGivesAContextAndAChannelLocationAHomeSnapshot) {
    const std::optional<ChannelReadingContext> context = manager->readingContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->location.viewID, firstView);
    EXPECT_EQ(context->snapshot->publication.id, manifest.revision);
    EXPECT_FALSE(manager->channelHomeSnapshot());

    // Passing no view selects the Channel itself, which swaps the two answers: the context goes
    // away and the snapshot appears.
    manager->selectChannel(channelA, std::nullopt);
    EXPECT_FALSE(manager->readingContext());
    ASSERT_TRUE(manager->channelHomeSnapshot());
    EXPECT_EQ(manager->channelHomeSnapshot()->channel.id, channelA);
}

TEST_F(ChannelManagerReading, TheWelcomePageAndTheDirectoryShowNothingAndRefuseNavigation) {
    for (const ChannelSidebarSelection& selection :
         {ChannelSidebarSelection::welcome(), ChannelSidebarSelection::directory()}) {
        manager->setSidebarSelection(selection);
        // Changing the sidebar may post by itself, so those names are dropped before the refused
        // steps are checked for silence.
        recorder->clear();
        // The library still holds the location chosen in SetUp(). The empty results below
        // therefore come from the sidebar selection, not from a missing location.
        EXPECT_TRUE(manager->library()->activeLocation());
        EXPECT_FALSE(manager->readingContext());
        EXPECT_FALSE(manager->channelHomeSnapshot());
        EXPECT_FALSE(manager->descendIntoCollection(collectionPlacement));
        EXPECT_FALSE(manager->setPlacementSelection(recordPlacement));
        manager->navigateBack();
        EXPECT_TRUE(recorder->names.isEmpty());
        EXPECT_FALSE(manager->validateMenuAction(ChannelManager::MenuAction::refreshChannel));
    }
}

TEST_F(ChannelManagerReading, NavigationStepsAnnounceChangesOnlyAndKeepTheHistory) {
    EXPECT_TRUE(manager->descendIntoCollection(collectionPlacement));
    EXPECT_EQ(recorder->shortNames(), QStringList{u"readingStateDidChange"_s});
    // The path counts the root collection as well, so one descent gives 2 entries and going back
    // leaves 1.
    EXPECT_EQ(manager->readingContext()->location.collectionPath.size(), 2u);
    EXPECT_TRUE(manager->validateMenuAction(ChannelManager::MenuAction::goBack));
    EXPECT_TRUE(manager->validateMenuAction(ChannelManager::MenuAction::goToEnclosingCollection));
    EXPECT_FALSE(manager->validateMenuAction(ChannelManager::MenuAction::goForward));

    // A sheet on the window blocks the Navigate items, whatever the history holds.
    alerts.sheetAttached = true;
    EXPECT_FALSE(manager->validateMenuAction(ChannelManager::MenuAction::goBack));
    EXPECT_FALSE(manager->validateMenuAction(ChannelManager::MenuAction::refreshAllChannels));
    // A sheet does not disable everything: an action classed as other stays valid.
    EXPECT_TRUE(manager->validateMenuAction(ChannelManager::MenuAction::other));
    alerts.sheetAttached = false;

    recorder->clear();
    manager->navigateBack();
    EXPECT_EQ(recorder->shortNames(), QStringList{u"readingStateDidChange"_s});
    EXPECT_EQ(manager->readingContext()->location.collectionPath.size(), 1u);
    EXPECT_TRUE(manager->validateMenuAction(ChannelManager::MenuAction::goForward));

    // A step that leaves the location as it is posts nothing.
    recorder->clear();
    EXPECT_TRUE(manager->setPlacementSelection(recordPlacement));
    recorder->clear();
    // The return value reports a change, not success, so selecting the same placement twice gives
    // true and then false.
    EXPECT_FALSE(manager->setPlacementSelection(recordPlacement));
    EXPECT_TRUE(recorder->names.isEmpty());
}

TEST_F(ChannelManagerReading, RefusedStepsArePresentedAndReportNoChange) {
    EXPECT_FALSE(manager->descendIntoCollection(recordPlacement));
    EXPECT_FALSE(manager->setPlacementSelection(QUuid::createUuid()));
    // Each of the two refused steps adds one alert. The user learns of the refusal there, while
    // the recorder stays empty.
    EXPECT_EQ(alerts.alerts.size(), 2u);
    EXPECT_TRUE(recorder->names.isEmpty());
}

TEST_F(ChannelManagerReading, RevisionsAreRecordedOnlyForTheShownChannelAndView) {
    // Each call misses the shown location in one way: another view, another Channel, then no view
    // at all. The revision is valid throughout, so only the location can be the cause of the
    // silence.
    manager->markRevisionPresented(channelA, manifest.revision, secondView);
    manager->markRevisionPresented(channelB, manifest.revision, firstView);
    manager->markRevisionPresented(channelA, manifest.revision, std::nullopt);
    EXPECT_TRUE(recorder->names.isEmpty());

    // A new revision: the first record changes the library and posts, the second posts nothing.
    manifest.revision = QUuid::createUuid();
    serve("/a.json", manifest);
    // The refresh must store the new revision first, because recording a revision the library does
    // not know leads to a viewing error instead.
    runTask(manager->refreshChannelInForeground(channelA), std::chrono::seconds(30));
    recorder->clear();
    manager->markRevisionPresented(channelA, manifest.revision, firstView);
    EXPECT_EQ(recorder->shortNames(), QStringList{u"refreshStateDidChange"_s});
    EXPECT_EQ(manager->library()->channels().front().lastViewedRevision, manifest.revision);
    recorder->clear();
    manager->markRevisionPresented(channelA, manifest.revision, firstView);
    EXPECT_TRUE(recorder->names.isEmpty());
}

TEST_F(ChannelManagerReading, AViewingErrorIsPostedWhenItAppearsChangesOrGoes) {
    const QUuid unknownRevision = QUuid::createUuid();
    manager->markRevisionPresented(channelA, unknownRevision, firstView);
    EXPECT_EQ(recorder->shortNames(), QStringList{u"refreshStateDidChange"_s});
    ASSERT_TRUE(manager->viewingErrors().contains(channelA));

    recorder->clear();
    manager->markRevisionPresented(channelA, unknownRevision, firstView);
    EXPECT_TRUE(recorder->names.isEmpty());

    // The recorder was empty after the repeated error, so the single name found below belongs to
    // the error going away.
    manager->markRevisionPresented(channelA, manifest.revision, firstView);
    EXPECT_FALSE(manager->viewingErrors().contains(channelA));
    EXPECT_EQ(recorder->shortNames(), QStringList{u"refreshStateDidChange"_s});
}

} // namespace
} // namespace orrisweave
