/*
 * Checks where a ChannelManager's selection ends up when channels are installed, refreshed,
 * removed or arrive as a synced membership, and which notifications go out in which order. Most
 * tests serve a manifest, run the manager's task to its end and then compare sidebarSelection()
 * with the names the recorder collected. The recorder keeps adding up, so it is cleared right
 * before a step whose exact notifications matter. The rules for a requested view and for
 * normalizing an address are checked by calling the manager's static functions directly.
 */
#include "app/management/channel_manager.h"
#include "tests/app/management/channel_manager_test_support.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

using ChannelManagerSelection = ManagerTest;

TEST_F(ChannelManagerSelection, InstallingSelectsTheNewChannelUnlessTheDirectoryShows) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
    const ChannelInstallationResult result = install("/a.json");
    EXPECT_EQ(result, (ChannelInstallationResult{channelA, true}));
    // An install selects the channel alone, without a view, although the manifest offers
    // firstView.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    // The changed list is announced before the selection, so a listener that hears of the new
    // selection has already been told about the channel.
    EXPECT_EQ(recorder->shortNames().first(), u"channelsDidChange"_s);
    EXPECT_EQ(recorder->count(u"channelSelectionDidChange"), 1);

    manager->setSidebarSelection(ChannelSidebarSelection::directory());
    // Cleared after the switch to the directory, because that switch posts notifications of its
    // own.
    recorder->clear();
    serve("/b.json", browseManifest(channelB, u"Beta"_s, {firstView}));
    install("/b.json");
    EXPECT_TRUE(manager->isShowingDirectory());
    EXPECT_EQ(recorder->shortNames(), QStringList{u"channelsDidChange"_s});
}

// Every request to select counts, also of what is selected already; a refresh that tells the
// selection again without changing it does not.
TEST_F(ChannelManagerSelection, RequestsToSelectAreCountedAndASelectionToldAgainIsNot) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
    install("/a.json");
    // The install left the channel selected without a view. Selecting firstView here makes the
    // first case below a true repeat.
    manager->selectChannel(channelA, firstView);
    const ChannelSidebarSelection reading = ChannelSidebarSelection::view(channelA, firstView);
    ASSERT_EQ(manager->sidebarSelection(), reading);

    // The cases run in order on one manager and build on each other: the second shows the
    // directory, the third repeats that, and the fourth must therefore select the view again
    // before it refreshes.
    const struct {
        const char* name;
        std::function<void()> request;
        bool counts;
    } cases[] = {
        {"the same view again", [&] { manager->selectChannel(channelA, firstView); }, true},
        {"the directory",
         [&] { manager->setSidebarSelection(ChannelSidebarSelection::directory()); }, true},
        {"the directory again",
         [&] { manager->setSidebarSelection(ChannelSidebarSelection::directory()); }, true},
        {"a refresh that ends on the same selection",
         [&] {
             manager->selectChannel(channelA, firstView);
             // Read after the selectChannel() above, which raises the generation itself. The
             // loop's own value was taken before that call, so it cannot show that the refresh
             // left the generation alone; this is why the case checks it here and has counts set
             // to false.
             const quint64 before = manager->selectionGeneration();
             recorder->clear();
             serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
             EXPECT_EQ(runTask(manager->refreshChannelInForeground(channelA)),
                       ChannelRefreshResult::updated);
             // The refresh does post the selection again. Only the unchanged generation tells a
             // listener that nobody asked for a new selection.
             EXPECT_GT(recorder->count(u"channelSelectionDidChange"), 0);
             EXPECT_EQ(manager->sidebarSelection(), reading);
             EXPECT_EQ(manager->selectionGeneration(), before);
         },
         false},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.name);
        const quint64 before = manager->selectionGeneration();
        request.request();
        if (request.counts) {
            EXPECT_GT(manager->selectionGeneration(), before);
        }
    }
}

TEST_F(ChannelManagerSelection, AFailedInstallChangesNothing) {
    server.route("/missing.json", TestHTTPResponse::withBody(404, "gone"));
    // The task is expected to throw, so it goes to taskErrorOf, which hands back the error for the
    // checks below.
    const auto error = taskErrorOf<ChannelInstallationError>(
        manager->installChannel(server.url(u"/missing.json")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ChannelInstallationError::Case::httpStatus);
    EXPECT_TRUE(manager->channels().empty());
    EXPECT_TRUE(recorder->names.isEmpty());
}

TEST_F(ChannelManagerSelection, AWithdrawnViewFallsBackAndANewOneAnnouncesTheSidebar) {
    ManagerManifest manifest = browseManifest(channelA, u"Alpha"_s, {firstView, secondView});
    serve("/a.json", manifest);
    install("/a.json");
    manager->selectChannel(channelA, secondView);
    manager->selectChannel(channelA, firstView);

    // A background refresh downloads a revision without the second view and with a new one;
    // the sidebar lists the displayed views and then the new one.
    manifest = browseManifest(channelA, u"Alpha"_s, {firstView, thirdView});
    serve("/a.json", manifest);
    EXPECT_EQ(runTask(manager->refreshChannelInBackground(channelA), std::chrono::seconds(30)),
              ChannelRefreshResult::updated);
    std::vector<QUuid> listed;
    for (const ChannelView& view : manager->sidebarViews(channelA)) {
        listed.push_back(view.id);
    }
    // The background refresh leaves the displayed revision in place. Displayed {first, second} and
    // downloaded {first, third} combine to {first, second, third}: the shared view is listed once,
    // and the withdrawn one stays for now.
    EXPECT_EQ(listed, (std::vector<QUuid>{firstView, secondView, thirdView}));

    recorder->clear();
    // The library opens the Channel alone when no view is asked for.
    manager->selectChannel(channelA, secondView);
    // Selecting brings in the downloaded revision, which has no secondView. The request is dropped
    // and the channel alone remains selected. The list of views changes with it, hence
    // channelsDidChange comes first.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"channelsDidChange"_s, u"channelSelectionDidChange"_s,
                           u"readingStateDidChange"_s}));

    recorder->clear();
    manager->selectChannel(channelA, thirdView);
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, thirdView));
    // The new revision is already displayed by now, so this selection changes no list and
    // channelsDidChange is absent.
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"channelSelectionDidChange"_s, u"readingStateDidChange"_s}));
}

TEST_F(ChannelManagerSelection, TheRequestedViewIsDroppedOnlyWhenWithdrawn) {
    // Only the view ids are filled in, since the outcomes below differ by nothing but which ids
    // each snapshot holds.
    const auto snapshotOf = [](const std::vector<QUuid>& views) {
        auto snapshot = std::make_shared<ChannelSnapshot>();
        for (const QUuid& id : views) {
            ChannelView view;
            view.id = id;
            snapshot->views.push_back(view);
        }
        return snapshot;
    };
    const auto displayed = snapshotOf({firstView});
    // A view counts as withdrawn when the displayed snapshot has it and the new one lacks it. That
    // holds only here: next, firstView is in both, and then thirdView is in neither, so each
    // request is kept.
    EXPECT_EQ(ChannelManager::resolveRequestedViewID(firstView, displayed, *snapshotOf({})),
              std::nullopt);
    EXPECT_EQ(
        ChannelManager::resolveRequestedViewID(firstView, displayed, *snapshotOf({firstView})),
        firstView);
    EXPECT_EQ(ChannelManager::resolveRequestedViewID(thirdView, displayed, *snapshotOf({})),
              thirdView);
    // Without a displayed snapshot nothing can have been withdrawn, so the request stands even
    // though the new snapshot lacks the view.
    EXPECT_EQ(ChannelManager::resolveRequestedViewID(firstView, nullptr, *snapshotOf({})),
              firstView);
}

TEST_F(ChannelManagerSelection, RemovalHandsTheFreedMemoryBackAfterwards) {
    // The callback shares ownership of the counter because the manager is a fixture member and
    // outlives this function's locals. A captured reference to a local int could dangle.
    auto releases = std::make_shared<int>(0);
    ChannelManager::Configuration configuration;
    configuration.transfer = server.clientConfiguration();
    configuration.makeLibrary = fileLibraryFactory(client);
    configuration.releaseFreedMemory = [releases] { ++*releases; };
    // The callback is part of the configuration, so the fixture's manager is replaced by one built
    // with it. The new manager also has to be given the alert presenter.
    manager = std::make_unique<ChannelManager>(std::move(configuration));
    manager->setAlertPresenter(&alerts);
    serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
    install("/a.json");

    runTask(manager->removeChannel(channelA));

    // Not while the views may still hold the content, but on a later turn of the event loop.
    EXPECT_EQ(*releases, 0);
    EXPECT_TRUE(spinEventLoopUntil([&] { return *releases > 0; }, std::chrono::seconds(30)));
    // The wait ends at the first call; this check also rules out that a second one came along in
    // the same span.
    EXPECT_EQ(*releases, 1);
}

TEST_F(ChannelManagerSelection, RemovalClearsTheSelectionOnlyWithoutASavedLocation) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
    serve("/b.json", browseManifest(channelB, u"Beta"_s, {firstView}));
    install("/a.json");
    install("/b.json");
    manager->selectChannel(channelA, firstView);
    recorder->clear();

    runTask(manager->removeChannel(channelB));
    // channelB is not the one being read, so its removal keeps the selected view.
    // channelSelectionDidChange is posted all the same, so that notification alone does not prove
    // a different selection.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, firstView));
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"refreshStateDidChange"_s, u"channelsDidChange"_s,
                           u"channelSelectionDidChange"_s, u"readingStateDidChange"_s}));

    runTask(manager->removeChannel(channelA));
    // With the last channel gone there is no location to return to, and the selection becomes
    // empty instead of turning to the directory or the welcome page.
    EXPECT_FALSE(manager->sidebarSelection());
    EXPECT_TRUE(manager->channels().empty());
}

TEST_F(ChannelManagerSelection, RemovingAnUnknownChannelThrowsAndChangesNothing) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
    install("/a.json");
    recorder->clear();

    const auto error =
        errorOf<ChannelInstallationError>([&] { runTask(manager->removeChannel(channelB)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), ChannelInstallationError::Case::notInstalled);
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    // A removal that goes through posts refreshStateDidChange first. Its absence shows that the
    // unknown id is refused before any work is announced.
    EXPECT_TRUE(recorder->names.isEmpty());
}

TEST_F(ChannelManagerSelection, FindsAFollowedChannelByItsNormalizedAddress) {
    // Served at the root, because an address without a path requests "/".
    serve("/", browseManifest(channelA, u"Alpha"_s, {firstView}));
    // Followed as "https://127.0.0.1:<port>" without a path.
    runTask(manager->installChannel(testURL(server.origin())), std::chrono::seconds(30));

    const QString port = QString::number(server.port());
    // Upper case in the scheme and an explicit "/" make no difference, so this finds the channel
    // followed without a path.
    EXPECT_EQ(manager->channelIDForInstallURL(testURL(u"HTTPS://127.0.0.1:"_s + port + u"/"_s)),
              channelA);
    // The scheme and the query stay part of the address: http does not match https, and "/?x=1"
    // does not match "/".
    EXPECT_EQ(manager->channelIDForInstallURL(testURL(u"http://127.0.0.1:"_s + port)),
              std::nullopt);
    EXPECT_EQ(manager->channelIDForInstallURL(testURL(server.origin() + u"/?x=1"_s)), std::nullopt);
}

TEST(ChannelInstallURLNormalization, LowersSchemeAndHostDropsPort443AndKeepsTheRest) {
    const struct {
        QString address;
        QString normalized;
    } cases[] = {
        {u"HTTPS://Example.COM:443"_s, u"https://example.com/"_s},
        {u"https://example.com:80/A/b/"_s, u"https://example.com:80/A/b/"_s},
        {u"https://example.com/a%2Fb?q=%20X#Frag"_s, u"https://example.com/a%2Fb?q=%20X#Frag"_s},
        {u"https://User:Pw@EXAMPLE.com:8443"_s, u"https://User:Pw@example.com:8443/"_s},
        {u"https://example.com/path/"_s, u"https://example.com/path/"_s},
    };
    for (const auto& [address, normalized] : cases) {
        const std::optional<ChannelURL> result =
            ChannelManager::normalizedInstallURL(testURL(address));
        ASSERT_TRUE(result) << address.toStdString();
        EXPECT_EQ(result->absoluteString(), normalized) << address.toStdString();
    }
    // The trailing slash is kept, so these remain two different addresses.
    EXPECT_NE(ChannelManager::normalizedInstallURL(testURL(u"https://example.com/path"_s)),
              ChannelManager::normalizedInstallURL(testURL(u"https://example.com/path/"_s)));
}

TEST_F(ChannelManagerSelection, AChannelKnownOnlyFromItsMembershipIsSelectedAndThenFetched) {
    const ManagerManifest manifest = browseManifest(channelA, u"Alpha"_s, {firstView});
    serve("/a.json", manifest);
    manager->openLibrary();
    // The membership goes straight into the library, past the manager, which is why
    // noteChannelsChanged() has to follow. The library must be open before it can be used here.
    runTask(manager->library()->applyRemoteMemberships(
        {{channelA, server.url(u"/a.json"), u"Synced Alpha"_s, false, 1, QUuid::createUuid()}},
        {}));
    manager->noteChannelsChanged();
    ASSERT_EQ(manager->channels().size(), 1u);
    // No manifest has been fetched yet, so the name comes from the membership. Once the fetch is
    // done, the manifest's "Alpha" replaces it.
    EXPECT_EQ(manager->channels()[0].name, u"Synced Alpha"_s);
    EXPECT_TRUE(manager->isChannelExpanded(channelA));
    recorder->clear();

    manager->selectChannel(channelA, std::nullopt);
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"channelSelectionDidChange"_s, u"readingStateDidChange"_s}));

    // Nothing in the test asks for a download; selecting the channel started it.
    ASSERT_TRUE(spinEventLoopUntil([&] { return manager->isChannelInstalled(channelA); },
                                   std::chrono::seconds(30)));
    spinEventLoopUntil([&] { return manager->refreshingChannelIDs().isEmpty(); });
    EXPECT_EQ(manager->channels()[0].name, u"Alpha"_s);
    EXPECT_TRUE(manager->channelHomeSnapshot());
}

} // namespace
} // namespace orrisweave
