/*
 * Checks that ChannelManager follows its library when the set of followed Channels changes from
 * outside: at the first load, by a remote removal, by an account switch or through WebDAV sync.
 * Most of the removal and switch tests change the library directly, then call membershipDidChange
 * and read the manager's selection, errors and recorded notifications. The flag passed there is
 * true after an account switch, which resets far more state than a plain change. The sync tests at
 * the end run the real coordinator against a WebDAV test server instead.
 */
#include "app/management/application_refresh_policy.h"
#include "app/management/bundled_starter_channels.h"
#include "app/management/channel_manager.h"
#include "app/management/sync/sync_error.h"
#include "core/library/installation_storage.h"
#include "core/library/property_list.h"
#include "core/model/uuid_text.h"
#include "core/network/installation_error.h"
#include "tests/app/management/channel_manager_test_support.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/manual_channel_refresh_clock.h"
#include "tests/support/test_files.h"
#include "tests/support/webdav_test_server.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// Keeps the order of the list, so comparing the result checks the order of the Channels as well as
// which ones are there.
std::vector<QUuid> idsOf(const std::vector<Channel>& channels) {
    std::vector<QUuid> ids;
    for (const Channel& channel : channels) {
        ids.push_back(channel.id);
    }
    return ids;
}

// Holds the steps shared by the membership tests and by the sync fixture derived from it.
class ChannelManagerMembership : public ManagerTest {
protected:
    // Alpha is installed first and so takes the first position, on which the refresh times in the
    // account switch test depend. Its second view gives tests a location other than the first view
    // to save and restore.
    void installAlphaAndBeta() {
        serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView, secondView}));
        serve("/b.json", browseManifest(channelB, u"Beta"_s));
        install("/a.json");
        install("/b.json");
    }

    // A foreground refresh of the Channel that fails, leaving its refresh error behind.
    void failRefresh(const QUuid& channelID, const QByteArray& path) {
        // The path answers 500 from here on, so a test that wants to install from it again has to
        // serve a manifest first.
        server.route(path, TestHTTPResponse::withBody(500, {}));
        EXPECT_THROW(
            runTask(manager->refreshChannelInForeground(channelID), std::chrono::seconds(30)),
            ChannelInstallationError);
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(manager->refreshErrors().contains(channelID));
    }

    // The Channel's removal as another computer's record brings it.
    void removeRemotely(const QUuid& channelID) {
        for (const ChannelMembership& record : manager->library()->membershipRecords()) {
            if (record.id == channelID) {
                // The copy keeps the address and name of the stored record. A version one higher,
                // say 3 after 2, and a mutation ID of its own make it a later change than the one
                // the library holds.
                ChannelMembership removal = record;
                removal.isRemoved = true;
                removal.version = record.version + 1;
                removal.mutationID = QUuid::createUuid();
                runTask(manager->library()->applyRemoteMemberships({removal}, {}));
                // Leaving at once also keeps the loop from going on over records that the call
                // above has just changed.
                return;
            }
        }
        ADD_FAILURE() << "no record to remove";
    }

    // Needs an account to have been named before, because the library returns true only when it
    // really swaps one account's contents for another's. The library switches first, since the
    // manager takes its new state from it.
    void switchAccount(const QString& accountID) {
        ASSERT_TRUE(runTask(manager->library()->switchAccountArchive(accountID)));
        manager->membershipDidChange(true);
    }

    // Counts how often a load really asked for the starters. The loader captures the fixture, so
    // it must not outlive it.
    int loaderCalls = 0;
    ChannelManager::StarterLoader countingLoader() {
        return [this] {
            ++loaderCalls;
            return BundledStarterChannels::load();
        };
    }
};

TEST_F(ChannelManagerMembership, AFirstLoadInstallsTheStartersAndSelectsTheSavedChannelOnly) {
    const std::vector<StarterChannel> starters = BundledStarterChannels::load();
    // Drops whatever was recorded before, because the notifications are compared below as an exact
    // list.
    recorder->clear();

    const std::vector<ChannelURL> addresses = runTask(manager->loadLibrary(countingLoader()));

    EXPECT_TRUE(addresses.empty());
    EXPECT_EQ(loaderCalls, 1);
    std::vector<QUuid> starterIDs;
    for (const StarterChannel& starter : starters) {
        starterIDs.push_back(starter.id());
    }
    // The Channels appear in catalog order, and the first of them is the one selected.
    EXPECT_EQ(idsOf(manager->channels()), starterIDs);
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(starterIDs.front()));
    // A window already up hears of the selection once the starters are stored.
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"channelsDidChange"_s, u"channelSelectionDidChange"_s,
                           u"readingStateDidChange"_s}));
    EXPECT_EQ(manager->knownMembershipIDs().size(), starters.size());

    // The next launch over the same file never asks for the starters.
    manager.reset();
    // The new manager can know the starters only from the file, so this also shows that the first
    // load stored them.
    createManager();
    EXPECT_TRUE(runTask(manager->loadLibrary(countingLoader())).empty());
    EXPECT_EQ(loaderCalls, 1);
    EXPECT_EQ(idsOf(manager->channels()), starterIDs);
}

// Both failures hit the same manager. After the first, the library is open but still needs
// starters, so the second load asks its loader again.
TEST_F(ChannelManagerMembership, ALoaderOrStarterFailureIsThrownAndTheListIsNotAnnounced) {
    recorder->clear();
    EXPECT_THROW(runTask(manager->loadLibrary([]() -> std::vector<StarterChannel> {
                     throw BundledStarterChannels::CatalogError::missingResources();
                 })),
                 BundledStarterChannels::CatalogError);
    ASSERT_NE(manager->library(), nullptr) << "the library stays open";
    EXPECT_TRUE(manager->library()->needsStarterChannels());
    EXPECT_TRUE(recorder->names.isEmpty());

    // The same starter twice fails the installation; nothing is installed.
    EXPECT_THROW(runTask(manager->loadLibrary([] {
                     std::vector<StarterChannel> starters = BundledStarterChannels::load();
                     // The repeated starter comes last, after a full valid list. That the Channels
                     // are still empty afterwards shows that the installation is all or nothing.
                     starters.push_back(starters.front());
                     return starters;
                 })),
                 StarterChannelError);
    EXPECT_TRUE(manager->channels().empty());
    EXPECT_TRUE(recorder->names.isEmpty());
}

TEST_F(ChannelManagerMembership, ALegacyFileHandsBackItsAddressesWithoutStarters) {
    const ChannelURL first = server.url(u"/a.json");
    const ChannelURL second = server.url(u"/b.json");
    // Beta is written before Alpha, so the expected addresses, second before first, show that the
    // order of the file is kept.
    const KeyedValue legacy = KeyedValue::array({
        LegacyChannel{channelB, u"Beta"_s, second}.encode(),
        LegacyChannel{channelA, u"Alpha"_s, first}.encode(),
    });
    writeTestFile(folder.filePath(u"Channels.plist"_s),
                  PropertyListSerialization::binaryData(legacy));
    // The file was written behind the back of the running manager, so a new one is needed to read
    // it.
    manager.reset();
    createManager();

    EXPECT_EQ(runTask(manager->loadLibrary(countingLoader())),
              (std::vector<ChannelURL>{second, first}));
    EXPECT_EQ(loaderCalls, 0);
    // The load only reports the legacy addresses; it installs nothing from them.
    EXPECT_TRUE(manager->channels().empty());
}

TEST_F(ChannelManagerMembership, ARemoteRemovalOfTheShownChannelClearsItsSelectionAndErrors) {
    installAlphaAndBeta();
    manager->selectChannel(channelA, secondView);
    // Gives the Channel an error to lose, so that the checks on both error sets below mean
    // something.
    failRefresh(channelA, "/a.json");
    recorder->clear();

    removeRemotely(channelA);
    // Passes false because the account is the same: the manager drops what belongs to the removed
    // Channel and keeps the rest.
    manager->membershipDidChange(false);

    EXPECT_EQ(idsOf(manager->channels()), std::vector<QUuid>{channelB});
    EXPECT_EQ(manager->sidebarSelection(), std::nullopt);
    EXPECT_FALSE(manager->refreshErrors().contains(channelA));
    EXPECT_FALSE(manager->foregroundErrorChannelIDs().contains(channelA));
    EXPECT_FALSE(manager->knownMembershipIDs().contains(channelA));
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"channelsDidChange"_s, u"channelSelectionDidChange"_s,
                           u"readingStateDidChange"_s}));
}

TEST_F(ChannelManagerMembership, ARemoteRemovalOfAnotherChannelKeepsTheSelection) {
    installAlphaAndBeta();
    manager->selectChannel(channelB, firstView);
    // Taken after selecting and before the removal, so the check below compares against what was
    // really shown.
    const std::optional<ChannelSidebarSelection> shown = manager->sidebarSelection();
    recorder->clear();

    removeRemotely(channelA);
    manager->membershipDidChange(false);

    EXPECT_EQ(manager->sidebarSelection(), shown);
    // Posted even though the selection stayed.
    EXPECT_EQ(recorder->count(u"channelSelectionDidChange"), 1);
}

TEST_F(ChannelManagerMembership, TheDirectoryOutlivesARemovalButNotAnAccountSwitch) {
    installAlphaAndBeta();
    manager->selectChannel(channelA, secondView);
    // The first account named takes over the library as it stands. Nothing is swapped, hence
    // false; a second name then starts with contents of its own.
    ASSERT_FALSE(runTask(manager->library()->switchAccountArchive(u"first"_s)));
    manager->setSidebarSelection(ChannelSidebarSelection::directory());

    removeRemotely(channelB);
    manager->membershipDidChange(false);
    // The directory belongs to no Channel, so losing one does not affect it.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::directory());

    // The other account has nothing saved: no selection.
    switchAccount(u"second"_s);
    EXPECT_TRUE(manager->channels().empty());
    EXPECT_EQ(manager->sidebarSelection(), std::nullopt);

    // Back on the first account, its saved view replaces the directory.
    manager->setSidebarSelection(ChannelSidebarSelection::directory());
    switchAccount(u"first"_s);
    EXPECT_EQ(idsOf(manager->channels()), std::vector<QUuid>{channelA});
    // The view selected at the start comes back although the directory was showing when the
    // account was left: an account saves its reading location, not the sidebar's selection. Beta
    // stays away, as its removal was saved with the account.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, secondView));

    // The welcome page stays.
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    switchAccount(u"second"_s);
    // Unlike the directory, the welcome page survives the switch, even to an account with no
    // Channels.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::welcome());
}

// Builds up errors, a navigation history and a running scheduler under one account, then switches
// twice and checks that none of them is carried over.
TEST_F(ChannelManagerMembership, AnAccountSwitchLeavesTheManagerAsAfterALaunch) {
    installAlphaAndBeta();
    failRefresh(channelA, "/a.json");
    ASSERT_FALSE(runTask(manager->library()->switchAccountArchive(u"first"_s)));
    auto clock = std::make_shared<ManualChannelRefreshClock>();
    // A policy other than the launch one, so that the new scheduler shows which it was given.
    ChannelRefreshPolicy early;
    early.initialDelay = 1;
    early.channelStagger = 1;
    manager->startBackgroundRefresh(
        early, [] { return 0.0; }, clock);
    // Holding the scheduler keeps it alive after the manager lets go of it, so it can still be
    // asked whether it was stopped, and a new scheduler cannot turn up at the same address.
    const std::shared_ptr<ChannelRefreshScheduler> first = manager->backgroundScheduler();
    const ChannelNavigationCoordinator* history = manager->navigation();

    switchAccount(u"second"_s);

    EXPECT_TRUE(manager->refreshErrors().isEmpty());
    EXPECT_TRUE(manager->foregroundErrorChannelIDs().isEmpty());
    EXPECT_TRUE(manager->viewingErrors().isEmpty());
    EXPECT_TRUE(manager->scheduleErrors().isEmpty());
    EXPECT_NE(manager->navigation(), history);
    // A scheduler left running would go on refreshing Channels of the account just left.
    EXPECT_TRUE(first->suspensions().contains(ChannelRefreshScheduler::Suspension::stopped));
    ASSERT_NE(manager->backgroundScheduler(), nullptr);
    EXPECT_NE(manager->backgroundScheduler(), first);
    EXPECT_TRUE(manager->knownMembershipIDs().isEmpty());

    // A Channel both accounts follow keeps no status of the other account either.
    serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView, secondView}));
    // The second account now follows Alpha too, so clearing errors by Channel ID alone would not
    // tell the two accounts apart.
    install("/a.json");
    failRefresh(channelA, "/a.json");
    const std::shared_ptr<ChannelRefreshScheduler> second = manager->backgroundScheduler();
    switchAccount(u"first"_s);
    EXPECT_TRUE(manager->refreshErrors().isEmpty());
    EXPECT_TRUE(manager->foregroundErrorChannelIDs().isEmpty());

    // Back on the first account the new scheduler staggers its Channels by the launch policy:
    // 15 s, then 5 s more per position (the jitter given at launch draws 0).
    const std::shared_ptr<ChannelRefreshScheduler> third = manager->backgroundScheduler();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, second);
    EXPECT_TRUE(second->suspensions().contains(ChannelRefreshScheduler::Suspension::stopped));
    EXPECT_TRUE(third->suspensions().empty());
    // The manual clock has not been moved, so the differences below are the exact delays. Alpha at
    // position 0 gets 15 + 0 × 5 = 15 and Beta at position 1 gets 15 + 1 × 5 = 20; the early
    // policy would have given 1 and 2.
    const Instant now = clock->now();
    ASSERT_TRUE(third->entry(channelA));
    ASSERT_TRUE(third->entry(channelB));
    EXPECT_DOUBLE_EQ(third->entry(channelA)->nextAttemptAt.secondsSince(now), 15);
    EXPECT_DOUBLE_EQ(third->entry(channelB)->nextAttemptAt.secondsSince(now), 20);
}

TEST(ApplicationRefreshPolicy, HoldsTheLaunchValuesAndDrawsJitterWithinZeroToOne) {
    // The defaults of the policy, which the core's tests hold to the launch values.
    EXPECT_EQ(applicationRefreshPolicy(), ChannelRefreshPolicy{});
    // Each starts at the opposite end of the range, so the first draw already replaces them. With
    // even draws, the chance that 1000 of them all miss the lowest tenth is 0.9 to the power of
    // 1000, so the bounds below do not fail by luck.
    double smallest = 1;
    double largest = 0;
    for (int draw = 0; draw < 1000; ++draw) {
        const double value = systemRefreshJitter();
        ASSERT_GE(value, 0.0);
        ASSERT_LE(value, 1.0);
        smallest = std::min(smallest, value);
        largest = std::max(largest, value);
    }
    EXPECT_LT(smallest, 0.1);
    EXPECT_GT(largest, 0.9);
}

TEST_F(ChannelManagerMembership, ASyncErrorIsShownUntilClearedAndEachChangeIsAnnounced) {
    recorder->clear();
    manager->membershipSyncDidFail(u"The server could not be reached."_s);
    EXPECT_EQ(manager->membershipSyncError(), u"The server could not be reached."_s);
    manager->membershipSyncDidFail(std::nullopt);
    EXPECT_EQ(manager->membershipSyncError(), std::nullopt);
    manager->membershipSyncDidFail(u"Again."_s);
    manager->dismissMembershipSyncError();
    EXPECT_EQ(manager->membershipSyncError(), std::nullopt);
    // Two failures, one clearing through nullopt and one dismissal make four announcements;
    // clearing counts as a change too.
    EXPECT_EQ(recorder->count(u"refreshStateDidChange"), 4);
}

TEST_F(ChannelManagerMembership, ALibraryThatCannotBeOpenedBecomesTheSyncErrorEveryTime) {
    ChannelManager::Configuration configuration;
    configuration.makeLibrary = []() -> std::shared_ptr<ChannelInstallationLibrary> {
        throw ChannelInstallationError::invalidStorage(u"unsupported storage version"_s);
    };
    // Captured by reference, so it is declared before the manager that keeps the lambda and
    // outlives it.
    int containers = 0;
    configuration.makeSyncContainer = [&containers]() -> std::shared_ptr<SyncContainer> {
        ++containers;
        return nullptr;
    };
    ChannelManager broken(std::move(configuration));
    NotificationRecorder notes(broken);

    runTask(broken.startMembershipSync());
    const QString expected =
        ChannelInstallationError::invalidStorage(u"unsupported storage version"_s)
            .errorDescription();
    // The exception from makeLibrary does not leave the task; its description becomes the sync
    // error.
    EXPECT_EQ(broken.membershipSyncError(), expected);
    EXPECT_EQ(broken.membershipSync(), nullptr);
    EXPECT_EQ(notes.shortNames(), QStringList{u"refreshStateDidChange"_s});

    // Clears the error first, so that the one found after the retry can only come from the retry.
    broken.dismissMembershipSyncError();
    runTask(broken.retryMembershipSync());
    EXPECT_EQ(broken.membershipSyncError(), expected) << "the retry starts again";
    // The library is opened before a container is asked for, so a library that fails never gets as
    // far as the sync account.
    EXPECT_EQ(containers, 0);
}

// The manager over a real WebDAV collection, with another computer on the same account.
class ChannelManagerSync : public ChannelManagerMembership {
protected:
    // The container factory has to be set before the base SetUp, which creates the manager with
    // it. The factory hands out the same container each time.
    void SetUp() override {
        computer = std::make_unique<SyncComputer>(makeComputer(webdav));
        std::shared_ptr<SyncContainer> container = computer->container;
        makeSyncContainer = [container] { return container; };
        ManagerTest::SetUp();
    }

    // Declared before the computer, so the server is destroyed after it.
    WebDAVTestServer webdav;
    std::unique_ptr<SyncComputer> computer;
};

TEST_F(ChannelManagerSync, ChannelsFollowedElsewhereArriveThroughTheManager) {
    runTask(manager->loadLibrary({}));
    runTask(manager->startMembershipSync(), std::chrono::seconds(60));
    const std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator = manager->membershipSync();
    ASSERT_NE(coordinator, nullptr);
    EXPECT_TRUE(coordinator->isAccountReady());
    EXPECT_EQ(manager->membershipSyncError(), std::nullopt);

    // Another computer follows a Channel.
    QTemporaryDir otherFolder;
    // This library has a folder of its own, so the WebDAV collection is the only way for a change
    // to reach the manager under test.
    const std::shared_ptr<ChannelInstallationLibrary> other =
        openLibrary(std::make_unique<FileChannelInstallationStorage>(
            otherFolder.filePath(u"Channels.plist"_s)));
    SyncComputer otherComputer = makeComputer(webdav);
    // The coordinator needs someone to report to, and the other computer has no manager. Declared
    // before the coordinator, the object outlives it.
    struct Silent final : MembershipSyncManaging {
        void membershipDidChange(bool) override {}
        void membershipSyncDidFail(std::optional<QString>) override {}
    } silent;
    const auto otherSync =
        ChannelMembershipSyncCoordinator::create(other, otherComputer.container, silent);
    runTask(otherSync->start(), std::chrono::seconds(60));
    // The change is made on a copy of the library's file and takes effect once persisted. It
    // reaches the server only with the syncNow that follows.
    InstallationFile file = other->file();
    ChannelInstallationLibrary::recordMembershipChange(file, channelC, server.url(u"/c.json"),
                                                       u"Gamma"_s, false, false);
    InstallationLibraryTesting::persistFile(*other, std::move(file));
    runTask(otherSync->syncNow(), std::chrono::seconds(60));

    recorder->clear();
    // With a coordinator already in place, a retry syncs again through it; without one, as in the
    // test of the broken library, it starts from the beginning.
    runTask(manager->retryMembershipSync(), std::chrono::seconds(60));
    EXPECT_EQ(manager->membershipSync(), coordinator) << "the coordinator is kept";
    // The test serves nothing at /c.json, so Gamma is listed on the strength of its membership
    // record.
    EXPECT_EQ(idsOf(manager->channels()), std::vector<QUuid>{channelC});
    EXPECT_TRUE(manager->knownMembershipIDs().contains(channelC));
    EXPECT_GE(recorder->count(u"channelsDidChange"), 1);
    EXPECT_EQ(manager->membershipSyncError(), std::nullopt);
}

TEST_F(ChannelManagerSync, AStartStillRunningWhenTheManagerGoesAwayTellsNobody) {
    runTask(manager->loadLibrary({}));
    // A QCoro task starts running when it is called, so the coordinator already exists here while
    // the start waits for the server.
    QCoro::Task<void> start = manager->startMembershipSync();
    // A weak pointer, so that the test itself does not keep the coordinator alive and spoil the
    // last check.
    const std::weak_ptr<ChannelMembershipSyncCoordinator> coordinator = manager->membershipSync();
    ASSERT_FALSE(coordinator.expired());
    manager.reset();
    // The start now finishes without its manager and must not touch it. The task can only be
    // moved, not copied, into runTask.
    runTask(std::move(start), std::chrono::seconds(60));
    // Once the start has ended, nothing may own the coordinator any more; a reference cycle would
    // show here.
    EXPECT_TRUE(coordinator.expired());
}

} // namespace
} // namespace orrisweave
