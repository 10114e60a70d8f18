/*
 * Checks where the channel library is stored and what a ChannelManager reports before the library
 * is opened, after that, and when a second manager opens the same file. The storage tests steer
 * the path with environment variables that are set for one scope and point into temporary folders.
 * The manager tests compare its getters with what the recorder, the cache double and the alert
 * double noted. Opening the library is a separate step with visible effects: until then no channel
 * is listed and the article cache is not pruned.
 */
#include "app/management/channel_manager.h"
#include "app/management/installation_library_factory.h"
#include "app/management/storage_directory.h"
#include "tests/app/management/channel_manager_test_support.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// Each call makes a new revision id. A test that needs the id later, or wants to change the
// manifest step by step, has to keep the returned value.
ManagerManifest manifestA() {
    return {channelA,
            QUuid::createUuid(),
            u"Alpha"_s,
            {{firstView, u"browse"_s, {}}, {secondView, u"search"_s, {}}}};
}

ManagerManifest manifestB() {
    return {channelB, QUuid::createUuid(), u"Beta"_s, {{firstView, u"browse"_s, {}}}};
}

TEST(InstallationLibraryFactory, UsesChannelsPlistInTheVariablesFolder) {
    QTemporaryDir folder;
    // Declared after the folder, so the variable is restored before the folder it names is
    // deleted.
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY",
                                             QFile::encodeName(folder.path()));

    EXPECT_EQ(installationStorageFilePath(), folder.path() + u"/Channels.plist"_s);
    const std::shared_ptr<ChannelInstallationLibrary> library = makeInstallationLibrary();
    // Making the library writes nothing: it asks for starter channels, and the file still does not
    // exist.
    EXPECT_TRUE(library->needsStarterChannels());
    EXPECT_FALSE(QFileInfo::exists(folder.path() + u"/Channels.plist"_s));
    // One library per file: a second call while the first lives returns it.
    EXPECT_EQ(makeInstallationLibrary(), library);
}

TEST(InstallationLibraryFactory, FallsBackToTheApplicationFolderOfTheDataLocation) {
    QTemporaryDir data;
    // std::nullopt removes the variable for this scope, so that a value from the surrounding
    // environment cannot redirect the path.
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY", std::nullopt);
    const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.path()));

    EXPECT_EQ(installationStorageFilePath(),
              data.path() + u"/org.orrisweave.Reader/Channels.plist"_s);
}

TEST(InstallationLibraryFactory, AnEmptyVariableStillRedirectsAndIsRefused) {
    QTemporaryDir data;
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY", QByteArray());
    const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.path()));

    const auto error = errorOf<StorageDirectoryError>([] { makeInstallationLibrary(); });
    ASSERT_TRUE(error);
    // A variable that is set but empty is an error, unlike one that is not set, which leads to the
    // data location. The untouched data folder below shows that there was no silent fallback.
    EXPECT_EQ(error->reason(), StorageDirectoryError::Reason::emptyVariable);
    EXPECT_TRUE(QDir(data.path()).isEmpty());

    // The manager reports the same error every time it is asked and keeps no library.
    ChannelManager manager;
    EXPECT_TRUE(errorOf<StorageDirectoryError>([&] { manager.openLibrary(); }));
    EXPECT_TRUE(errorOf<StorageDirectoryError>([&] { manager.openLibrary(); }));
    EXPECT_FALSE(manager.library());
}

using ChannelManagerState = ManagerTest;

TEST_F(ChannelManagerState, BeforeTheLibraryOpensNothingIsListedOrShown) {
    EXPECT_TRUE(manager->channels().empty());
    EXPECT_FALSE(manager->isChannelInstalled(channelA));
    EXPECT_FALSE(manager->isShowingWelcomeOrDirectory());
    EXPECT_FALSE(manager->sidebarSelection());
    // A channel the manager does not know counts as expanded.
    EXPECT_TRUE(manager->isChannelExpanded(channelA));
    EXPECT_TRUE(manager->channelsWithUnviewedUpdates().isEmpty());
    EXPECT_FALSE(manager->readingContext());

    // Before the library is opened the article cache is left alone.
    manager->noteReadingStateChanged();
    EXPECT_TRUE(cache->prunes.empty());
    // Without a library only the pruning is left out; the notification is still posted.
    EXPECT_EQ(recorder->shortNames(), QStringList{u"readingStateDidChange"_s});
}

TEST_F(ChannelManagerState, TheFirstUpkeepAfterOpeningEmptiesTheCacheOfALibraryWithoutChannels) {
    manager->openLibrary();
    manager->noteReadingStateChanged();
    // An empty set to keep means that no article stays. Pruning is skipped while both the listed
    // articles and the cache's generation are unchanged, so the count goes 1, 1 and, after the
    // generation is raised, 2.
    ASSERT_EQ(cache->prunes.size(), 1u);
    EXPECT_TRUE(cache->prunes[0].isEmpty());

    // Nothing changed since: the next step does no pruning work.
    manager->noteReadingStateChanged();
    EXPECT_EQ(cache->prunes.size(), 1u);
    // The cache saved an article meanwhile: it is pruned again.
    ++cache->generation;
    manager->noteReadingStateChanged();
    EXPECT_EQ(cache->prunes.size(), 2u);
}

TEST_F(ChannelManagerState, SelectionChangesPostSelectionThenReadingStateAndEqualOnesNothing) {
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"channelSelectionDidChange"_s, u"readingStateDidChange"_s}));
    EXPECT_TRUE(manager->isShowingWelcome());
    EXPECT_TRUE(manager->isShowingWelcomeOrDirectory());
    EXPECT_FALSE(manager->isShowingDirectory());

    recorder->clear();
    // Setting an equal selection posts nothing here, but selectionGeneration() still counts it as
    // a request.
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    EXPECT_TRUE(recorder->names.isEmpty());

    manager->setSidebarSelection(ChannelSidebarSelection::directory());
    EXPECT_TRUE(manager->isShowingDirectory());
    EXPECT_EQ(recorder->count(u"channelSelectionDidChange"), 1);
}

TEST_F(ChannelManagerState, NoteChannelsChangedRecordsTheListedIDsAlsoWhenEmpty) {
    manager->openLibrary();
    manager->noteChannelsChanged();
    EXPECT_TRUE(manager->knownMembershipIDs().isEmpty());
    EXPECT_EQ(recorder->shortNames(), QStringList{u"channelsDidChange"_s});

    serve("/a.json", manifestA());
    install("/a.json");
    // The install records the new id by itself; the test does not call noteChannelsChanged()
    // again.
    EXPECT_EQ(manager->knownMembershipIDs(), ChannelManager::ChannelIDSet{channelA});
}

TEST_F(ChannelManagerState, ListsTheInstalledNameAndOpensOnTheSavedLocation) {
    serve("/a.json", manifestA());
    serve("/b.json", manifestB());
    install("/a.json");
    install("/b.json");
    manager->selectChannel(channelA, secondView);

    const std::vector<Channel> listed = manager->channels();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (Channel{channelA, u"Alpha"_s, server.url(u"/a.json")}));
    EXPECT_EQ(listed[1].name, u"Beta"_s);
    EXPECT_TRUE(manager->isChannelInstalled(channelB));

    // A new manager over the same file selects the saved view without announcing it.
    manager.reset();
    // The first manager is destroyed beforehand, so the selection found now comes from what it
    // saved.
    createManager();
    manager->openLibrary();
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, secondView));
    EXPECT_TRUE(recorder->names.isEmpty());
}

TEST_F(ChannelManagerState, PresentErrorWithoutAWindowWritesTheLogLine) {
    alerts.window = false;
    QString logged;
    // A Qt message handler is a plain function pointer and its lambda cannot capture anything, so
    // the local string is reached through a static pointer.
    static QString* sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { *sink = message; });
    manager->presentError(ChannelInstallationError::notInstalled(channelA));
    // The earlier handler returns before logged goes out of scope. Left installed, this one would
    // write later messages through a dangling pointer.
    qInstallMessageHandler(previous);

    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(logged, u"Channel installation error: "_s +
                          ChannelInstallationError::notInstalled(channelA).errorDescription());

    alerts.window = true;
    manager->presentError(ChannelInstallationError::notInstalled(channelA));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    // The alert shows the bare description; the "Channel installation error: " prefix belongs to
    // the log line only.
    EXPECT_EQ(alerts.alerts[0].messageText,
              ChannelInstallationError::notInstalled(channelA).errorDescription());
}

TEST_F(ChannelManagerState, ExpansionIsStoredOnlyForInstalledChannelsAndPostsNothing) {
    serve("/a.json", manifestA());
    install("/a.json");
    recorder->clear();

    const bool expanded = manager->isChannelExpanded(channelA);
    // Sets the opposite of the current value, so the test does not depend on how a new channel
    // starts out.
    manager->setChannelExpanded(!expanded, channelA);
    EXPECT_EQ(manager->isChannelExpanded(channelA), !expanded);
    EXPECT_TRUE(recorder->names.isEmpty());
    EXPECT_TRUE(manager->isChannelExpanded(channelB));
}

TEST_F(ChannelManagerState, UnviewedUpdatesFollowNewContentAndPresentedRevisions) {
    ManagerManifest manifest = manifestA();
    serve("/a.json", manifest);
    install("/a.json");
    manager->selectChannel(channelA, firstView);
    // Content that came with the install is not an update.
    EXPECT_TRUE(manager->channelsWithUnviewedUpdates().isEmpty());

    manifest.revision = QUuid::createUuid();
    // The revision alone would name new content; the added view gives the update a place that has
    // not been opened yet.
    manifest.views.push_back({thirdView, u"browse"_s, {}});
    serve("/a.json", manifest);
    EXPECT_EQ(runTask(manager->refreshChannelInForeground(channelA), std::chrono::seconds(30)),
              ChannelRefreshResult::updated);
    EXPECT_EQ(manager->channelsWithUnviewedUpdates(), ChannelManager::ChannelIDSet{channelA});
    EXPECT_TRUE(manager->hasUnviewedUpdate(thirdView, channelA));
    // firstView is used by both channels, so a view id means something only together with its
    // channel, and the same id under channelB has no update.
    EXPECT_FALSE(manager->hasUnviewedUpdate(thirdView, channelB));

    manager->selectChannel(channelA, thirdView);
    // The mark names the revision that was presented, and manifest still holds the id of the one
    // just downloaded. The view is selected first, as it would be when its content is shown.
    manager->markRevisionPresented(channelA, manifest.revision, thirdView);
    EXPECT_FALSE(manager->hasUnviewedUpdate(thirdView, channelA));
}

} // namespace
} // namespace orrisweave
