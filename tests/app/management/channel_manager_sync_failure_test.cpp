#include "app/management/channel_manager.h"
#include "app/management/sync/channel_membership_sync_coordinator.h"
#include "app/management/sync/sync_account.h"
#include "app/management/sync/sync_sign_in_check.h"
#include "app/management/sync/webdav_sync_container.h"
#include "tests/app/management/channel_manager_test_support.h"
#include "tests/app/management/scripted_webdav_server.h"
#include "tests/app/management/sync_account_doubles.h"
#include "tests/support/fake_application.h"
#include "tests/support/run_task.h"
#include "tests/support/webdav_test_server.h"

#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// What goes wrong on the sync server of a reader that is signed in (or signs in just then) and
// follows nothing yet, so that no zone of its is known when the sync fails.
enum class Fault {
    quotaOnWrites,      // every write answered 507, from the first sync after the sign-in on
    refusedCredentials, // every request answered 401, as after a password change on the server
    listingUnavailable, // the listing of the sync folder answered 503
    serverStopped,      // nothing listens on the server's port
};

struct FailureCase {
    const char* name;
    Fault fault;
    // How the window's sync status begins to tell why.
    QString shown;
};

// The manager of a reader whose sync engine runs on its own timing (as the application's does),
// over a real WebDAV server on loopback: the scripted one, which fails on cue, or Apache, which
// can be stopped.
class ChannelManagerSyncFailure : public ManagerTest,
                                  public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        if (GetParam().fault == Fault::serverStopped) {
            if (!WebDAVTestServer::isAvailable()) {
                GTEST_SKIP() << "Apache with mod_dav is not installed";
            }
            apache = std::make_unique<WebDAVTestServer>();
        }
        account = std::make_shared<SyncAccount>(
            std::make_shared<QSettings>(syncFolder.filePath(u"sync.ini"_s), QSettings::IniFormat),
            std::make_shared<MapSecretStore>(),
            std::make_shared<WebDAVSignInCheck>(syncConfiguration()));
        const std::shared_ptr<SyncContainer> container = WebDAVSyncContainer::create(
            account, syncConfiguration(), activatedSyncTiming(), &application);
        makeSyncContainer = [container] { return container; };
        ManagerTest::SetUp();
    }

    void TearDown() override {
        stopMembershipSync();
        ManagerTest::TearDown();
    }

    ChannelTransferConfiguration syncConfiguration() const {
        return apache ? apache->clientConfiguration() : scripted.clientConfiguration();
    }

    void signIn() {
        const QString address = apache ? apache->collectionURL() : scripted.collectionURL();
        const QString userName = apache ? apache->userName() : u"reader"_s;
        const QString password = apache ? apache->password() : u"secret"_s;
        runTask(account->signIn(address, userName, password), std::chrono::seconds(60));
    }

    // The application becomes active: the engine syncs by itself.
    void activate() { Q_EMIT application.applicationStateChanged(Qt::ApplicationActive); }

    void breakServer() {
        switch (GetParam().fault) {
        case Fault::quotaOnWrites:
            scripted.setFault(
                [](const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
                    if (request.method != "PUT" && request.method != "MKCOL") {
                        return std::nullopt;
                    }
                    return TestHTTPResponse::withBody(507, "Insufficient Storage");
                });
            break;
        case Fault::refusedCredentials:
            scripted.setFault([](const RecordedHTTPRequest&) -> std::optional<TestHTTPResponse> {
                TestHTTPResponse refused = TestHTTPResponse::withBody(401, "Unauthorized");
                refused.withHeader("WWW-Authenticate", "Basic realm=\"dav\"");
                return refused;
            });
            break;
        case Fault::listingUnavailable:
            scripted.setFault(
                [](const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
                    if (request.method != "PROPFIND" || request.path != "/dav/") {
                        return std::nullopt;
                    }
                    return TestHTTPResponse::withBody(503, "Service Unavailable");
                });
            break;
        case Fault::serverStopped:
            apache->stop();
            break;
        }
    }

    void mendServer() {
        if (apache) {
            apache->start();
        } else {
            scripted.setFault({});
        }
    }

    ScriptedWebDAVServer scripted;
    std::unique_ptr<WebDAVTestServer> apache;
    QTemporaryDir syncFolder;
    FakeApplication application;
    std::shared_ptr<SyncAccount> account;
};

TEST_P(ChannelManagerSyncFailure, ASyncOfTheEnginesOwnShowsWhyItFailedUntilOneSucceeds) {
    runTask(manager->loadLibrary({}));
    // A full server is met by the very first sync after the sign-in; the other faults by a sync
    // of a reader that synced before.
    const bool failsOnSignIn = GetParam().fault == Fault::quotaOnWrites;
    if (!failsOnSignIn) {
        signIn();
    }
    runTask(manager->startMembershipSync(), std::chrono::seconds(60));
    const std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator = manager->membershipSync();
    ASSERT_NE(coordinator, nullptr);
    ASSERT_EQ(manager->membershipSyncError(), std::nullopt);

    breakServer();
    recorder->clear();
    if (failsOnSignIn) {
        signIn();
    } else {
        activate();
    }
    ASSERT_TRUE(spinEventLoopUntil([&] { return manager->membershipSyncError().has_value(); }))
        << "the failure was not shown";
    const QString shown = *manager->membershipSyncError();
    EXPECT_TRUE(shown.startsWith(GetParam().shown)) << shown.toStdString();
    EXPECT_GE(recorder->count(u"refreshStateDidChange"), 1);

    // The server works again; the next sync (the pause's retry or the next activation) goes
    // through and takes the message away.
    mendServer();
    activate();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !manager->membershipSyncError().has_value(); }))
        << manager->membershipSyncError().value_or(QString()).toStdString();
    EXPECT_EQ(manager->membershipSync(), coordinator);
    EXPECT_TRUE(coordinator->isAccountReady());
    EXPECT_FALSE(coordinator->hasFailed());
}

// Signed out, nothing syncs: the failure shown before is not left standing.
TEST_P(ChannelManagerSyncFailure, SigningOutTakesTheFailureAway) {
    if (GetParam().fault == Fault::quotaOnWrites) {
        GTEST_SKIP() << "the sign-in itself meets this failure; one case of a later one is enough";
    }
    runTask(manager->loadLibrary({}));
    signIn();
    runTask(manager->startMembershipSync(), std::chrono::seconds(60));
    breakServer();
    activate();
    ASSERT_TRUE(spinEventLoopUntil([&] { return manager->membershipSyncError().has_value(); }))
        << "the failure was not shown";

    runTask(account->signOut(), std::chrono::seconds(60));
    EXPECT_TRUE(spinEventLoopUntil([&] { return !manager->membershipSyncError().has_value(); }))
        << manager->membershipSyncError().value_or(QString()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChannelManagerSyncFailure,
    ::testing::Values(
        FailureCase{"QuotaRightAfterSignIn", Fault::quotaOnWrites,
                    u"The sync server has no room left. (HTTP status 507)"_s},
        FailureCase{"PasswordChangedOnTheServer", Fault::refusedCredentials,
                    u"The sync server did not accept the user name and password. "
                    u"(HTTP status 401)"_s},
        FailureCase{"ListingBeforeAnyZoneIsKnown", Fault::listingUnavailable,
                    u"The sync server is not available at the moment. (HTTP status 503)"_s},
        FailureCase{"ServerGone", Fault::serverStopped, u"The sync server cannot be reached."_s}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orrisweave
