/*
 * Drives ContentViewController through a real manager and checks what its pane and status bar show
 * in response. Selecting a Channel, a view or a sidebar page makes the controller show a
 * registered interface, an empty-state text or a blank pane, and fake interfaces record the calls
 * they receive on the way. Status messages have an order of precedence: a storage notice comes
 * before a refresh error, which comes before a sync error, and dismissing one uncovers the next.
 * The storage tests change files on disk under the running manager and spin the event loop until
 * the result reaches the bar. The rest covers when a revision counts as seen and how remembered
 * state is pruned.
 */
#include "app/management/installation_library_factory.h"
#include "app/management/storage_folder_lock.h"
#include "app/shell/content_area_toolbar_content.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/welcome_interface.h"
#include "app/shell/welcome_view_controller.h"
#include "core/library/installation_storage.h"
#include "core/model/file_error.h"
#include "core/network/installation_error.h"
#include "tests/app/shell/shell_manager_support.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// An interface that records what the content area asks of it.
class FakeInterface final : public ContentInterface {
public:
    // The widget is created without a parent, so at first the fake is its owner. Once something
    // gives the widget a parent, the Qt object tree takes over deleting it.
    FakeInterface(const QString& name, bool prunesViews)
        : widget_(new QWidget), prunesViews_(prunesViews) {
        widget_->setObjectName(name);
    }
    // The widget is deleted here only if it still exists and has no parent. If a parent has
    // already destroyed it, the QPointer reads null, and if a parent still holds it, that parent
    // will delete it. Dropping either check would risk a double delete.
    ~FakeInterface() override {
        if (widget_ && widget_->parent() == nullptr) {
            delete widget_;
        }
    }

    QWidget* widget() override { return widget_; }
    // Adds one entry per call, so the length of the list also tells how often the interface was
    // configured. The switching test uses this to show that an interface returned to later is not
    // configured again.
    void configure(const ContentServices& services) override {
        configuredWith.push_back(services.channelManager);
    }
    void show(const ContentPresentation& presentation) override { shown.push_back(presentation); }
    void deactivateSurface() override { ++deactivations; }
    void pruneState(const QSet<QUuid>& listed) override { pruned.push_back(listed); }
    // The answer is fixed at registration and says whether this fake wants pruneViewState calls.
    // In this fixture only the bookmarks fake answers true, so the pruning test can compare it
    // with browse.
    bool prunesViewState() const override { return prunesViews_; }
    void pruneViewState(const ChannelSnapshot& snapshot) override {
        viewPrunes.push_back(snapshot.channel.id);
    }

    std::vector<ChannelManager*> configuredWith;
    std::vector<ContentPresentation> shown;
    int deactivations = 0;
    // Each entry is the full set of Channel ids passed in one pruneState call, so back() is the
    // latest set. viewPrunes differs: it gains a single Channel id per call.
    std::vector<QSet<QUuid>> pruned;
    std::vector<QUuid> viewPrunes;

private:
    QPointer<QWidget> widget_;
    bool prunesViews_;
};

// Fixture that puts a ContentViewController filled with fakes on top of the manager and server
// from ShellManagerTest. Every test starts with the manager attached and six kinds registered; a
// kind outside those six has no interface here.
class ContentAreaTest : public ShellManagerTest {
protected:
    void SetUp() override {
        ShellManagerTest::SetUp();
        // The order matters: the base sets up the manager first, then the kinds are registered,
        // and the manager is attached last, so that whatever the controller presents from then on
        // finds its factories in place.
        content = std::make_unique<ContentViewController>();
        content->resize(800, 600);
        registerFake(ContentPage::welcome, u"welcome"_s);
        registerFake(ContentPage::directory, u"directory"_s);
        registerFake(ContentPage::home, u"home"_s);
        // The third argument marks the kind as needing a presentation, and the fourth makes the
        // fake ask for view pruning. Browse sets only the first of these, bookmarks sets both, and
        // search sets neither.
        registerFake(ChannelViewKind::browse, u"browse"_s, true);
        registerFake(ChannelViewKind::bookmarks, u"bookmarks"_s, true, true);
        registerFake(ChannelViewKind::search, u"search"_s);
        content->setChannelManager(manager.get());
    }

    void TearDown() override {
        // The controller was given a raw manager pointer, so it goes away before the base class
        // tears down its own state.
        content.reset();
        ShellManagerTest::TearDown();
    }

    // Registers a factory, not an instance: the fake is built when the controller first needs that
    // kind. The lambda captures the name and flag by value because it runs after this method has
    // returned.
    void registerFake(ContentInterfaceKind kind, const QString& name,
                      bool needsPresentation = false, bool prunesViews = false) {
        content->registerInterface({kind, needsPresentation, [name, prunesViews] {
                                        return std::make_unique<FakeInterface>(name, prunesViews);
                                    }});
    }

    // Returns null while the kind has not been made yet, and also if the interface made for it is
    // not a FakeInterface. Looking a kind up does not create it, so tests can use a null result to
    // prove that an interface was never built.
    FakeInterface* made(const ContentInterfaceKind& kind) const {
        return dynamic_cast<FakeInterface*>(content->madeInterface(kind));
    }

    bool showsEmptyState(QStringView text) const {
        // All three conditions are needed: the label is visible, it carries this exact text, and
        // no interface is active. isVisibleTo asks whether the label would show if the controller
        // did, so it works although most tests never open a window.
        return content->emptyStateLabel()->isVisibleTo(content.get()) &&
               content->emptyStateLabel()->text() == text && content->activeInterface() == nullptr;
    }

    std::unique_ptr<ContentViewController> content;
};

// ---- Empty states

TEST_F(ContentAreaTest, WithNothingSelectedItAsksForAChannel) {
    EXPECT_TRUE(showsEmptyState(ContentViewController::chooseChannelText));
    EXPECT_EQ(content->emptyStateLabel()->objectName(), u"reader-empty-state"_s);

    // A controller that was never given a manager shows the same prompt as one whose manager has
    // nothing selected, and its status bar stays hidden.
    ContentViewController alone;
    EXPECT_TRUE(alone.emptyStateLabel()->isVisibleTo(&alone));
    EXPECT_EQ(alone.emptyStateLabel()->text(), u"Choose a Channel"_s);
    EXPECT_TRUE(alone.statusBar()->isHidden());
}

TEST_F(ContentAreaTest, AViewOfAnUnsupportedOrUnregisteredKindSaysItIsNotSupported) {
    installChannel(
        "/a.json", channelA, u"Alpha"_s,
        {view(firstView), view(secondView, u"hologram"_s), view(thirdView, u"contentPage"_s)});
    for (const QUuid& viewID : {secondView, thirdView}) {
        // Going back to the browse view on each pass puts a real interface in the pane first.
        // Without that, the second pass could succeed on the message left over from the first.
        manager->selectChannel(channelA, firstView);
        ASSERT_NE(made(ChannelViewKind::browse), nullptr);

        manager->selectChannel(channelA, viewID);

        EXPECT_TRUE(
            showsEmptyState(u"This interface is not supported by this version of Orrisweave."));
        EXPECT_FALSE(content->presentedRevision());
    }
}

TEST_F(ContentAreaTest, AChannelWhoseContentHasNotDownloadedSaysItIsWaiting) {
    manager->openLibrary();
    // The 404 keeps content from arriving, while the membership below puts the Channel straight
    // into the library. That gives a Channel that is listed but has nothing to read.
    server.route("/b.json", TestHTTPResponse::withBody(404, "not yet"));
    runTask(manager->library()->applyRemoteMemberships(
        {{channelB, server.url(u"/b.json"_s), u"Beta"_s, false, 1, QUuid::createUuid()}}, {}));
    manager->noteChannelsChanged();

    manager->selectChannel(channelB, std::nullopt);

    EXPECT_TRUE(showsEmptyState(u"Waiting to download Channel content."));
}

TEST_F(ContentAreaTest, TheChannelBeingReadSaysItIsLoadingUntilItsCheckIsAdopted) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    manager->selectChannel(channelA, firstView);
    // Puts the installed Channel and the selection on disk before the manager is destroyed, since
    // the second manager can only learn of them by loading the library.
    manager->flushLibrary();
    // Detach first, then destroy: the controller holds a plain pointer to this manager and must
    // not keep it past the reset below.
    content->setChannelManager(nullptr);
    manager.reset();
    // Has to be set before createManager, so that the new manager loads with content checks
    // deferred. This opens the period in which the Channel is known but its content is still
    // unchecked.
    libraryLoading = ChannelInstallationLibrary::ContentLoading::deferred;
    createManager();
    runTask(manager->loadLibrary({}));

    content->setChannelManager(manager.get());

    EXPECT_TRUE(showsEmptyState(u"Loading this Channel\u2026"));
    EXPECT_TRUE(manager->library()->isContentUnchecked(channelA));
    EXPECT_TRUE(spinEventLoopUntil(
        [&] { return content->activeInterface() == made(ChannelViewKind::browse); },
        std::chrono::minutes(2)));
    EXPECT_FALSE(content->emptyStateLabel()->isVisibleTo(content.get()));
}

TEST_F(ContentAreaTest, AKindThatNeedsAPresentationLeavesThePaneBlankWithoutOne) {
    installChannel("/a.json", channelA, u"Alpha"_s,
                   {view(firstView), view(secondView, u"search"_s)});
    // The reading model presents no collection for a Search view.
    registerFake(ChannelViewKind::search, u"search"_s, true);
    // Registering search again replaced the factory from SetUp, this time with the flag that it
    // needs a presentation. Browse is shown first so there is an outgoing interface to deactivate.
    manager->selectChannel(channelA, firstView);
    ASSERT_NE(content->activeInterface(), nullptr);

    manager->selectChannel(channelA, secondView);

    // Blank is a state of its own: the old interface is deactivated, none is active, and the
    // empty-state label stays hidden too. The search factory is not even run, because the missing
    // presentation is noticed before an interface is made.
    EXPECT_EQ(made(ChannelViewKind::browse)->deactivations, 1);
    EXPECT_EQ(content->activeInterface(), nullptr);
    EXPECT_EQ(made(ChannelViewKind::search), nullptr);
    EXPECT_FALSE(content->emptyStateLabel()->isVisibleTo(content.get()));
    EXPECT_FALSE(content->presentedRevision());
}

// ---- Switching

TEST_F(ContentAreaTest, EverySwitchDeactivatesTheOutgoingInterfaceExactlyOnce) {
    const ManagerManifest alpha =
        installChannel("/a.json", channelA, u"Alpha"_s,
                       {view(firstView), view(secondView), view(thirdView, u"bookmarks"_s)});
    // Installing selected the Channel: its Home page shows.
    FakeInterface* home = made(ContentPage::home);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(content->activeInterface(), home);
    // The spies start while Home is already active, so the first change they count is the move
    // from Home to browse.
    QSignalSpy changes(content.get(), &ContentViewController::activeInterfaceChanged);
    auto* toolbarContent = new ContentAreaToolbarContent(*content);
    QSignalSpy toolbarChanges(toolbarContent, &ReaderToolbarContent::interfacesChanged);

    manager->selectChannel(channelA, firstView);
    EXPECT_EQ(home->deactivations, 1);
    FakeInterface* browse = made(ChannelViewKind::browse);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->configuredWith, std::vector<ChannelManager*>{manager.get()});
    ASSERT_EQ(browse->shown.size(), 1u);
    EXPECT_EQ(browse->shown[0].view->id, firstView);
    EXPECT_TRUE(browse->shown[0].presentation);
    EXPECT_EQ(browse->shown[0].manifestURL, std::optional(server.url(u"/a.json"_s)));
    EXPECT_EQ(content->presentedRevision(),
              (ContentViewController::PresentedRevision{channelA, alpha.revision, firstView}));

    // Another view of the same kind: the same interface, shown again, not deactivated.
    manager->selectChannel(channelA, secondView);
    EXPECT_EQ(browse->deactivations, 0);
    ASSERT_EQ(browse->shown.size(), 2u);
    EXPECT_EQ(browse->shown[1].view->id, secondView);

    manager->selectChannel(channelA, thirdView);
    FakeInterface* bookmarks = made(ChannelViewKind::bookmarks);
    ASSERT_NE(bookmarks, nullptr);
    EXPECT_EQ(browse->deactivations, 1);
    EXPECT_EQ(content->activeInterface(), bookmarks);
    EXPECT_EQ(content->activeInterfaceKind(),
              std::optional<ContentInterfaceKind>(ChannelViewKind::bookmarks));

    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    EXPECT_EQ(bookmarks->deactivations, 1);
    EXPECT_EQ(content->activeInterface(), made(ContentPage::welcome));
    // The Welcome page belongs to no Channel and so presents no revision. A Channel's Home page
    // does present one, with an empty view id, as checked a few steps further on.
    EXPECT_FALSE(content->presentedRevision());

    manager->selectChannel(channelA, std::nullopt);
    EXPECT_EQ(made(ContentPage::welcome)->deactivations, 1);
    ASSERT_FALSE(home->shown.empty());
    EXPECT_EQ(home->shown.back().snapshot->channel.id, channelA);
    EXPECT_EQ(content->presentedRevision(),
              (ContentViewController::PresentedRevision{channelA, alpha.revision, std::nullopt}));

    manager->selectChannel(channelA, firstView);
    // Home was left twice, at the first and at the last switch. Browse was left once, for
    // bookmarks, and coming back to it reuses the same object without another configure call.
    EXPECT_EQ(home->deactivations, 2);
    EXPECT_EQ(browse->deactivations, 1);
    EXPECT_EQ(browse->configuredWith.size(), 1u);
    // The five changes are Home to browse, browse to bookmarks, bookmarks to Welcome, Welcome to
    // Home, and Home to browse. Moving from the first to the second browse view is not one of
    // them, since the active interface stayed the same.
    EXPECT_EQ(changes.count(), 5);
    EXPECT_EQ(toolbarChanges.count(), 5);
    EXPECT_EQ(toolbarContent->madeInterface(ChannelViewKind::bookmarks), bookmarks);
    EXPECT_EQ(toolbarContent->madeInterface(ChannelViewKind::search), nullptr);
    EXPECT_TRUE(browse->widget()->isVisibleTo(content.get()));
    EXPECT_FALSE(home->widget()->isVisibleTo(content.get()));
}

// Between the content area and the interface it shows, assistive tools meet nothing they would
// announce: no "layered pane", nothing with a name or a role of its own.
TEST_F(ContentAreaTest, TheInterfaceSitsInTheAccessibleTreeWithNoLayerAroundIt) {
    installChannel("/a.json", channelA, u"Alpha"_s,
                   {view(firstView), view(secondView, u"search"_s)});
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(content.get());
    ASSERT_NE(area, nullptr);
    // Two kinds are visited so that the tree is checked both for the first interface shown and
    // after a switch to another one.
    for (const QUuid& viewID : {firstView, secondView}) {
        manager->selectChannel(channelA, viewID);
        ASSERT_NE(content->activeInterface(), nullptr);
        QAccessibleInterface* shown =
            QAccessible::queryAccessibleInterface(content->activeInterface()->widget());
        ASSERT_NE(shown, nullptr);
        int layers = 0;
        QAccessibleInterface* below = shown;
        // Climbs from the shown interface to the content area, checking each holder in between.
        // Comparing pointers works because Qt caches one accessible interface per object. If the
        // climb misses the area it reaches null, and the assertion at the top of the body ends the
        // test before null is dereferenced.
        for (QAccessibleInterface* above = shown->parent(); above != area;
             below = above, above = above->parent()) {
            ASSERT_NE(above, nullptr) << "the interface is outside the content area";
            ++layers;
            EXPECT_NE(above->role(), QAccessible::LayeredPane);
            EXPECT_NE(above->role(), QAccessible::PageTabList);
            EXPECT_EQ(above->role(), QAccessible::Client) << int(above->role());
            EXPECT_TRUE(above->text(QAccessible::Name).isEmpty());
            // The holder lists the interface among its children, so a walk down finds it.
            EXPECT_GE(above->indexOfChild(below), 0);
        }
        EXPECT_LE(layers, 1);
    }
}

TEST_F(ContentAreaTest, TheWelcomePageBrowsesTheDirectoryThroughTheManager) {
    // This test uses a controller of its own with only the real Welcome interface registered, so a
    // click goes through the production page and not a fake.
    ContentViewController area;
    registerWelcomeInterface(area);
    area.setChannelManager(manager.get());
    manager->openLibrary();

    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    ASSERT_NE(dynamic_cast<WelcomeViewController*>(area.activeInterface()->widget()), nullptr);
    auto* browse = findByName<ReaderActionButton>(&area, u"welcome-browse"_s);
    ASSERT_NE(browse, nullptr);
    browse->click();

    EXPECT_TRUE(manager->isShowingDirectory());
    // No directory interface is registered with this controller, so following the manager to the
    // directory leaves it with the empty-state label. That shows the click reached the pane
    // through the manager.
    EXPECT_TRUE(area.emptyStateLabel()->isVisibleTo(&area));
}

// ---- Status bar

TEST_F(ContentAreaTest, TheBarPrefersTheRefreshErrorAndTwoDismissesClearBoth) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    installChannel("/b.json", channelB, u"Beta"_s, {view(firstView)});
    manager->selectChannel(channelA, firstView);
    // The routes are switched to failing only after both installs, so each Channel has saved
    // content and the errors come from refreshing it.
    server.route("/a.json", TestHTTPResponse::withBody(500, "down"));
    server.route("/b.json", TestHTTPResponse::withBody(500, "down"));
    const QString description = ChannelInstallationError::httpStatus(500).errorDescription();

    // Another Channel's failure does not concern the selected one.
    EXPECT_TRUE(
        taskErrorOf<ChannelInstallationError>(manager->refreshChannelInForeground(channelB)));
    EXPECT_TRUE(content->statusBar()->isHidden());

    EXPECT_TRUE(
        taskErrorOf<ChannelInstallationError>(manager->refreshChannelInForeground(channelA)));
    // Now two errors exist at once, a refresh error for the selected Channel and a sync error. The
    // bar shows only the first of them.
    manager->membershipSyncDidFail(u"The server is unreachable."_s);

    EXPECT_FALSE(content->statusBar()->isHidden());
    EXPECT_EQ(content->statusLabel()->objectName(), u"channel-refresh-status"_s);
    EXPECT_EQ(content->statusLabel()->text(),
              u"Refresh failed. Saved content is available. "_s + description);
    EXPECT_TRUE(content->retryButton()->isEnabled());
    EXPECT_EQ(content->retryButton()->objectName(), u"channel-refresh-retry"_s);

    findByName<QPushButton>(content.get(), u"channel-refresh-dismiss"_s)->click();
    EXPECT_FALSE(content->statusBar()->isHidden());
    EXPECT_EQ(content->statusLabel()->text(),
              u"Channel sync couldn\u2019t finish. The server is unreachable."_s);
    // The first dismissal cleared just the message on display. The sync error is still held by the
    // manager, which is why the bar stays open with new text.
    EXPECT_TRUE(manager->membershipSyncError());

    content->dismissButton()->click();
    EXPECT_TRUE(content->statusBar()->isHidden());
    EXPECT_TRUE(content->statusLabel()->text().isEmpty());
    EXPECT_FALSE(manager->membershipSyncError());
    EXPECT_FALSE(manager->foregroundRefreshError(channelA));
}

// A library in a read-only folder is said at start; what failed to be written shows once the
// notice is dismissed.
TEST_F(ContentAreaTest, TheStorageNoticeComesFirstWithoutRetryUntilDismissed) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    manager->selectChannel(channelA, firstView);
    server.route("/a.json", TestHTTPResponse::withBody(500, "down"));
    EXPECT_TRUE(
        taskErrorOf<ChannelInstallationError>(manager->refreshChannelInForeground(channelA)));
    const QString notice = StorageFolderLock::readOnlyFolderMessage();

    // The refresh error is already on the bar when the notice arrives, so the notice has to
    // displace it and not merely be first. Retry is hidden meanwhile and returns with the refresh
    // error after the dismissal.
    manager->setStorageNotice(notice);
    EXPECT_FALSE(content->statusBar()->isHidden());
    EXPECT_EQ(content->statusLabel()->text(),
              u"This library\u2019s folder is read-only, so changes can\u2019t be saved."_s);
    EXPECT_TRUE(content->retryButton()->isHidden());

    content->dismissButton()->click();
    EXPECT_FALSE(manager->storageNotice());
    EXPECT_EQ(content->statusLabel()->text(),
              u"Refresh failed. Saved content is available. "_s +
                  ChannelInstallationError::httpStatus(500).errorDescription());
    EXPECT_FALSE(content->retryButton()->isHidden());
    EXPECT_TRUE(content->retryButton()->isEnabled());
}

TEST_F(ContentAreaTest, AWriteThatFailsBehindTheReadersBackShowsUntilOneSucceeds) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    manager->selectChannel(channelA, firstView);
    // Lets the writes from installing and selecting finish first. A late one could otherwise put
    // the file back between its removal and the creation of the folder.
    ASSERT_TRUE(spinEventLoopUntil([&] { return !manager->library()->hasUnwrittenChanges(); },
                                   std::chrono::seconds(60)));
    // A folder with something in it where the reading state is written: nothing can go there.
    const QString readingState =
        FileChannelInstallationStorage(installationStorageFilePath()).readingStatePath();
    // mkpath cannot create a folder where a file stands, so the file is removed first. The inner
    // folder keeps the new one from being empty, so a file cannot simply be renamed over it.
    QFile::remove(readingState);
    ASSERT_TRUE(QDir().mkpath(readingState + u"/inside"_s));
    const QString description =
        FileError(FileError::Code::fileWriteInvalidFileName, {}).errorDescription();
    const ChannelRefreshScheduleState schedule{Instant::fromSecondsSince1970(1'800'000'000), 2,
                                               std::nullopt};

    // A reading change and a schedule, as the scheduler stores it.
    manager->selectChannel(channelA, std::nullopt);
    manager->library()->updateRefreshSchedule(schedule, channelA);
    manager->schedulePersistenceSucceeded(channelA);

    // The write happens in the background, so the failure only shows up while the event loop runs.
    // It then appears in two places, on the status bar and as this Channel's entry in
    // scheduleErrors.
    ASSERT_TRUE(spinEventLoopUntil([&] { return !content->statusBar()->isHidden(); },
                                   std::chrono::seconds(60)));
    EXPECT_EQ(content->statusLabel()->text(),
              u"Your latest changes couldn\u2019t be saved. "_s + description);
    EXPECT_TRUE(content->retryButton()->isEnabled());
    EXPECT_EQ(manager->scheduleErrors().value(channelA), description);
    // Storing the next schedule in memory does not hide that the last one is not on disk.
    manager->library()->updateRefreshSchedule(schedule, channelA);
    manager->schedulePersistenceSucceeded(channelA);
    EXPECT_EQ(manager->scheduleErrors().value(channelA), description);

    // Once the disk takes it, the bar and the entry go.
    ASSERT_TRUE(QDir(readingState).removeRecursively());
    content->retryButton()->click();
    ASSERT_TRUE(spinEventLoopUntil([&] { return content->statusBar()->isHidden(); },
                                   std::chrono::seconds(60)));
    EXPECT_FALSE(manager->storageWriteError());
    EXPECT_FALSE(manager->scheduleErrors().contains(channelA));
    EXPECT_FALSE(manager->library()->hasUnwrittenChanges());
}

// Another program puts its file in place of the library while the reader runs: the next write
// behind the reader's back sets the reader's view aside, the reader goes on with the other file
// as a start would, and the status bar says so, naming where the view went. Later changes are
// saved to that file.
TEST_F(ContentAreaTest,
       ALibraryFileReplacedWhileTheReaderRunsIsTakenUpAndTheBarNamesTheViewSetAside) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    const QString library = installationStorageFilePath();
    const QString backup = library + u".backup"_s;
    // The copy is taken while only Alpha is installed. It plays the other program's file: one
    // Channel against the two the reader will hold once Beta is added.
    ASSERT_TRUE(QFile::copy(library, backup));
    installChannel("/b.json", channelB, u"Beta"_s, {view(secondView)});
    ASSERT_EQ(channelNames(), QStringList({u"Alpha"_s, u"Beta"_s}));
    // std::rename replaces an existing target in one step on POSIX systems, whereas QFile::rename
    // refuses when the target exists.
    ASSERT_EQ(
        std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(library).constData()),
        0);

    // Selecting a view gives the reader something to write, and it is this write that comes upon
    // the exchanged file.
    manager->selectChannel(channelA, firstView);

    ASSERT_TRUE(spinEventLoopUntil([&] { return manager->storageNotice().has_value(); },
                                   std::chrono::seconds(60)));
    const QString setAside = QFileInfo(library).dir().filePath(u"Channels.set-aside.plist"_s);
    const QString notice = u"Orrisweave\u2019s library file %1 was replaced by another program, "
                           u"so it was kept; this reader\u2019s Channels were set aside in %2. "
                           u"Orrisweave goes on with the new file."_s.arg(library, setAside);
    EXPECT_FALSE(content->statusBar()->isHidden());
    EXPECT_EQ(content->statusLabel()->text(), notice);
    EXPECT_EQ(channelNames(), QStringList({u"Alpha"_s}));
    const std::optional<StoredInstallationFile> view =
        FileChannelInstallationStorage(setAside).loadFile();
    ASSERT_TRUE(view.has_value());
    // The file set aside keeps both Alpha and Beta, while the list now in use holds Alpha alone,
    // so nothing the reader had is lost from disk.
    EXPECT_EQ(view->file.channels.size(), 2u);

    manager->selectChannel(channelA, std::nullopt);
    // A null result means the reading state was written without an error. Together with the flush,
    // this makes sure the file read back below holds the latest selection.
    EXPECT_EQ(manager->whenReadingStateWritten().result(), nullptr);
    manager->library()->flush();
    const std::optional<StoredInstallationFile> stored =
        FileChannelInstallationStorage(library).loadFile();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->file.channels.size(), 1u);
    ASSERT_TRUE(stored->file.activeLocation.has_value());
    EXPECT_EQ(stored->file.activeLocation->channelID, channelA);
    EXPECT_FALSE(stored->file.activeLocation->viewID.has_value());
    EXPECT_FALSE(manager->storageWriteError());

    content->dismissButton()->click();
    EXPECT_TRUE(content->statusBar()->isHidden());
}

TEST_F(ContentAreaTest, RetryRefreshesTheSelectedChannelWhileItsErrorShows) {
    const ManagerManifest alpha =
        installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    manager->selectChannel(channelA, firstView);
    server.route("/a.json", TestHTTPResponse::withBody(500, "down"));
    EXPECT_TRUE(
        taskErrorOf<ChannelInstallationError>(manager->refreshChannelInForeground(channelA)));
    manager->membershipSyncDidFail(u"The server is unreachable."_s);
    ASSERT_TRUE(content->statusLabel()->text().startsWith(u"Refresh failed."_s));
    ASSERT_TRUE(content->retryButton()->isEnabled());
    serve("/a.json", alpha);
    // Taken just before the click as a baseline. The wait needs both conditions: an empty
    // refreshing set alone could be true before the refresh starts, and a new request alone could
    // be true before it ends.
    const qsizetype asked = server.requests().size();

    // The refresh error is the one shown, so Retry refreshes the Channel, not the sync.
    content->retryButton()->click();

    ASSERT_TRUE(spinEventLoopUntil([&] {
        return server.requests().size() > asked && manager->refreshingChannelIDs().empty();
    }));
    EXPECT_FALSE(manager->foregroundRefreshError(channelA));
    // What is left to show is the sync error.
    EXPECT_FALSE(content->statusBar()->isHidden());
    EXPECT_EQ(content->statusLabel()->text(),
              u"Channel sync couldn\u2019t finish. The server is unreachable."_s);
}

// ---- Seen revisions

TEST_F(ContentAreaTest, ARevisionIsReportedOnlyWhileTheReaderCanSeeIt) {
    const ManagerManifest alpha =
        installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    manager->selectChannel(channelA, firstView);
    ASSERT_TRUE(content->presentedRevision());
    // A revision can be presented while the window was never shown. It does not count as viewed
    // then, so lastViewedRevision stays empty until the window is exposed and active.
    EXPECT_FALSE(content->isVisibleToReader());
    EXPECT_FALSE(installed(channelA)->lastViewedRevision);

    ASSERT_TRUE(showAndExpose(content.get()));
    content->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));

    EXPECT_TRUE(spinEventLoopUntil(
        [&] { return installed(channelA)->lastViewedRevision == alpha.revision; }));
    EXPECT_TRUE(content->isVisibleToReader());

    content->showMinimized();
    EXPECT_FALSE(content->isVisibleToReader());
    content->hide();
    EXPECT_FALSE(content->isVisibleToReader());
}

// ---- Remembered state

TEST_F(ContentAreaTest, StateOfARemovedChannelIsPrunedAtTheNextPresentation) {
    installChannel("/a.json", channelA, u"Alpha"_s,
                   {view(firstView), view(secondView, u"bookmarks"_s)});
    installChannel("/b.json", channelB, u"Beta"_s, {view(firstView)});
    manager->selectChannel(channelA, firstView);
    manager->selectChannel(channelA, secondView);
    FakeInterface* browse = made(ChannelViewKind::browse);
    FakeInterface* bookmarks = made(ChannelViewKind::bookmarks);
    ASSERT_TRUE(browse && bookmarks);
    EXPECT_EQ(bookmarks->pruned.back(), (QSet<QUuid>{channelA, channelB}));
    // Forgets the calls made by the selections above, so that what the list holds later comes from
    // the removal of Beta.
    bookmarks->viewPrunes.clear();

    runTask(manager->removeChannel(channelB));

    // Browse is not the active interface here but gets the new set as well: pruning reaches
    // interfaces that were made earlier and are now hidden.
    EXPECT_EQ(browse->pruned.back(), QSet<QUuid>{channelA});
    EXPECT_EQ(bookmarks->pruned.back(), QSet<QUuid>{channelA});
    // The loop below would pass on an empty list, so this first makes sure that at least one view
    // prune took place.
    ASSERT_FALSE(bookmarks->viewPrunes.empty());
    for (const QUuid& pruned : bookmarks->viewPrunes) {
        EXPECT_EQ(pruned, channelA);
    }
    // Browse answers false to prunesViewState, so it receives the Channel sets but no
    // pruneViewState call.
    EXPECT_TRUE(browse->viewPrunes.empty());
}

} // namespace
} // namespace orrisweave
