#include "app/management/sync/sync_account.h"
#include "app/management/sync/sync_error.h"
#include "app/management/sync/webdav_sync_container.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_main_menu.h"
#include "core/network/installation_error.h"
#include "tests/app/management/sync_account_doubles.h"
#include "tests/app/shell/shell_manager_support.h"
#include "tests/support/fake_application.h"
#include "tests/support/webdav_test_server.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The window's content area over a manager whose Channels sync through a real WebDAV folder, with
// the main menu whose Sync Account… item the status bar uses.
class SyncStatusTest : public ShellManagerTest {
protected:
    void SetUp() override {
        if (!WebDAVTestServer::isAvailable()) {
            GTEST_SKIP() << "Apache with mod_dav is not installed";
        }
        webdav = std::make_unique<WebDAVTestServer>();
        account = std::make_shared<SyncAccount>(
            std::make_shared<QSettings>(syncFolder.filePath(u"sync.ini"_s), QSettings::IniFormat),
            std::make_shared<MapSecretStore>(),
            std::make_shared<WebDAVSignInCheck>(webdav->clientConfiguration()));
        signIn();
        const std::shared_ptr<SyncContainer> container = WebDAVSyncContainer::create(
            account, webdav->clientConfiguration(), syncTiming(), activationSource);
        makeSyncContainer = [container] { return container; };
        ShellManagerTest::SetUp();

        content = new ContentViewController;
        window.setCentralWidget(content);
        management = std::make_unique<ChannelManagementController>(&window);
        buildReaderMainMenu(*window.menuBar(), *management, [this] { ++syncAccountOpened; });
        content->setChannelManager(manager.get());
        window.resize(900, 600);
        ASSERT_TRUE(showAndExpose(&window));
    }

    void TearDown() override {
        // The content area goes before the manager it observes.
        delete content;
        content = nullptr;
        ShellManagerTest::TearDown();
    }

    virtual WebDAVSyncTiming syncTiming() const {
        WebDAVSyncTiming timing;
        timing.automatic = false; // the test says when sync runs
        return timing;
    }

    void signIn() {
        runTask(account->signIn(webdav->collectionURL(), webdav->userName(), webdav->password()),
                std::chrono::seconds(60));
    }

    QPushButton* syncAccountButton() const {
        return findByName<QPushButton>(content, u"channel-sync-account"_s);
    }

    QTemporaryDir syncFolder;
    std::unique_ptr<WebDAVTestServer> webdav;
    std::shared_ptr<SyncAccount> account;
    QMainWindow window;
    ContentViewController* content = nullptr;
    std::unique_ptr<ChannelManagementController> management;
    int syncAccountOpened = 0;
    // What tells the engines that the application became active; none without own timing.
    QObject* activationSource = nullptr;
};

TEST_F(SyncStatusTest, ARefusedSyncShowsWithTheWayToTheAccountUntilSyncWorksAgain) {
    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    runTask(manager->startMembershipSync(), std::chrono::seconds(60));
    runTask(manager->retryMembershipSync(), std::chrono::seconds(60));
    ASSERT_EQ(manager->membershipSyncError(), std::nullopt);
    EXPECT_TRUE(content->statusBar()->isHidden());
    EXPECT_TRUE(syncAccountButton()->isHidden());

    // The password is changed on the server; the next fetch, as the engine's poll makes it, is
    // refused.
    webdav->setPassword(u"changed elsewhere"_s);
    const std::shared_ptr<SyncEngine> engine = manager->membershipSync()->engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_THROW(runTask(engine->fetchChanges(), std::chrono::seconds(60)), SyncError);

    ASSERT_TRUE(spinEventLoopUntil([&] { return !content->statusBar()->isHidden(); }));
    EXPECT_EQ(content->statusLabel()->text(),
              u"Channel sync couldn\u2019t finish. The sync server did not accept the user name "
              u"and password. (HTTP status 401)"_s);
    QPushButton* button = syncAccountButton();
    EXPECT_FALSE(button->isHidden());
    EXPECT_TRUE(button->isVisibleTo(&window));
    EXPECT_EQ(button->text(), u"Sync Account\u2026"_s);
    click(button);
    EXPECT_EQ(syncAccountOpened, 1);

    // Signed in again with the new password, Retry syncs, and the message goes.
    signIn();
    content->retryButton()->click();
    ASSERT_TRUE(spinEventLoopUntil([&] { return content->statusBar()->isHidden(); },
                                   std::chrono::seconds(60)));
    EXPECT_EQ(manager->membershipSyncError(), std::nullopt);
    EXPECT_TRUE(syncAccountButton()->isHidden());
}

TEST_F(SyncStatusTest, OtherFailuresShowNoWayToTheAccount) {
    manager->membershipSyncDidFail(u"The sync server has no room left."_s);
    EXPECT_FALSE(syncAccountButton()->isHidden()) << "a sync failure";

    installChannel("/a.json", channelA, u"Alpha"_s, {view(firstView)});
    manager->selectChannel(channelA, firstView);
    server.route("/a.json", TestHTTPResponse::withBody(500, "down"));
    EXPECT_TRUE(
        taskErrorOf<ChannelInstallationError>(manager->refreshChannelInForeground(channelA)));
    EXPECT_TRUE(content->statusLabel()->text().startsWith(u"Refresh failed."_s));
    EXPECT_TRUE(syncAccountButton()->isHidden()) << "a refresh failure is shown first";
}

// Why the sync of a reader that follows nothing yet (so knows no zone) stopped, and how the
// server comes back.
enum class ServerFault { passwordChangedElsewhere, stopped };

struct ScheduledSyncCase {
    const char* name;
    ServerFault fault;
    QString shown; // how the status bar begins
};

// The same window over a reader whose sync engine works by itself, as the application's does:
// nobody awaits its syncs, and their failures must reach the window all the same.
class ScheduledSyncStatusTest : public SyncStatusTest,
                                public ::testing::WithParamInterface<ScheduledSyncCase> {
protected:
    void SetUp() override {
        activationSource = &application;
        SyncStatusTest::SetUp();
    }

    void TearDown() override {
        stopMembershipSync();
        SyncStatusTest::TearDown();
    }

    WebDAVSyncTiming syncTiming() const override { return activatedSyncTiming(); }

    void activate() { Q_EMIT application.applicationStateChanged(Qt::ApplicationActive); }

    FakeApplication application;
};

TEST_P(ScheduledSyncStatusTest, ShowsWhyTheEnginesOwnSyncFailedWithTheWayToTheAccount) {
    runTask(manager->loadLibrary({}));
    runTask(manager->startMembershipSync(), std::chrono::seconds(60));
    ASSERT_EQ(manager->membershipSyncError(), std::nullopt);
    QWidget* bar = content->statusBar();
    auto* label = findByName<QLabel>(content, u"channel-refresh-status"_s);
    QPushButton* button = syncAccountButton();
    ASSERT_NE(label, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(bar->isHidden());

    if (GetParam().fault == ServerFault::passwordChangedElsewhere) {
        webdav->setPassword(u"changed elsewhere"_s);
    } else {
        webdav->stop();
    }
    activate();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !bar->isHidden(); })) << "nothing was shown";
    EXPECT_TRUE(label->isVisibleTo(&window));
    EXPECT_TRUE(label->text().startsWith(GetParam().shown)) << label->text().toStdString();
    EXPECT_TRUE(button->isVisibleTo(&window));
    click(button);
    EXPECT_EQ(syncAccountOpened, 1);

    // Signed in again with the new password, or the server back: the next sync of the engine
    // (on the sign-in, the activation or the pause's retry) works, and the message goes.
    if (GetParam().fault == ServerFault::passwordChangedElsewhere) {
        signIn();
    } else {
        webdav->start();
    }
    activate();
    ASSERT_TRUE(spinEventLoopUntil([&] { return bar->isHidden(); })) << label->text().toStdString();
    EXPECT_EQ(manager->membershipSyncError(), std::nullopt);
    EXPECT_TRUE(button->isHidden());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScheduledSyncStatusTest,
    ::testing::Values(
        ScheduledSyncCase{"PasswordChangedElsewhere", ServerFault::passwordChangedElsewhere,
                          u"Channel sync couldn\u2019t finish. The sync server did not accept the "
                          u"user name and password. (HTTP status 401)"_s},
        ScheduledSyncCase{
            "ServerStopped", ServerFault::stopped,
            u"Channel sync couldn\u2019t finish. The sync server cannot be reached."_s}),
    [](const ::testing::TestParamInfo<ScheduledSyncCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace orrisweave
