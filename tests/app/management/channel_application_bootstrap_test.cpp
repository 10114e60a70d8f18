/*
 * Tests what happens to the Channel library when the application starts: installing the starters
 * on a first run, re-adding the addresses of a legacy storage file, and starting membership sync.
 * A test builds a bootstrap around the fixture's manager, calls start() and waits for isLoading()
 * to clear; a migration goes on after that point and has a flag of its own. Outcomes are read from
 * the manager, the recorded alerts and the storage folder. A second run is imitated by dropping
 * the manager and creating it again on the same folder, so the file to be read must be in place
 * before that.
 */
#include "app/management/bundled_starter_channels.h"
#include "app/management/channel_application_bootstrap.h"
#include "core/library/installation_file.h"
#include "core/library/property_list.h"
#include "core/network/installation_error.h"
#include "tests/app/management/channel_manager_test_support.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/test_files.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;
using Environment = ChannelApplicationBootstrap::Environment;

// Collects the warnings written while it lives.
class WarningCapture {
public:
    // Qt takes a plain function as its message handler, so the lambda cannot capture this and
    // reaches the list through a static pointer. That allows one capture at a time. The pointer is
    // set before the handler is installed, since a message may arrive at once. Messages of other
    // types are dropped while the capture lives.
    WarningCapture() {
        sink = &lines;
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type == QtWarningMsg) {
                    sink->append(message);
                }
            });
    }
    ~WarningCapture() {
        // The old handler returns first; clearing the pointer before that would leave a moment in
        // which a warning is appended through null.
        qInstallMessageHandler(previous_);
        sink = nullptr;
    }
    // The static pointer refers to the lines of this very object, and a copy's destructor would
    // restore the handler a second time.
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    QStringList lines;

private:
    static inline QStringList* sink = nullptr;
    QtMessageHandler previous_;
};

// The sync service of an account that is not signed in, counting how often sync asked for the
// account; each answer may be held back for a while, as a server would.
class CountingSyncContainer final : public SyncContainer {
public:
    // Builds a real WebDAV container over an account that is never signed in, with its settings in
    // a temporary folder and its secrets in memory, so nothing of the user's own is touched.
    CountingSyncContainer() {
        auto settings =
            std::make_shared<QSettings>(folder_.filePath(u"sync.ini"_s), QSettings::IniFormat);
        auto account =
            std::make_shared<SyncAccount>(settings, std::make_shared<InMemorySecretStore>(),
                                          std::make_shared<AcceptingSignInCheck>());
        engines_ = WebDAVSyncContainer::create(account, {}, manualTiming(), nullptr);
    }

    QCoro::Task<SyncAccountStatus> accountStatus() override {
        // Counted before the delay, so a request that is still held back is already visible to the
        // test.
        ++statusRequests;
        if (delay.count() > 0) {
            co_await QCoro::sleepFor(delay);
        }
        QCoro::Task<SyncAccountStatus> status = engines_->accountStatus();
        co_return co_await std::move(status);
    }
    QCoro::Task<QString> userRecordName() override { return engines_->userRecordName(); }
    std::shared_ptr<SyncEngine>
    makeEngine(std::optional<SyncEngineStateSerialization> stateSerialization,
               std::weak_ptr<SyncEngineDelegate> delegate) override {
        return engines_->makeEngine(std::move(stateSerialization), std::move(delegate));
    }

    int statusRequests = 0;
    std::chrono::milliseconds delay{0};

private:
    // Declared before the engines, so the folder with the settings file is removed only after they
    // are gone.
    QTemporaryDir folder_;
    std::shared_ptr<WebDAVSyncContainer> engines_;
};

class ChannelApplicationBootstrapTest : public ManagerTest {
protected:
    void SetUp() override {
        std::shared_ptr<CountingSyncContainer> shared = container;
        // Set before the base SetUp runs, so that the manager made there gets this container. The
        // lambda returns the same object each time, which keeps one running count even when a test
        // creates the manager again.
        makeSyncContainer = [shared] { return shared; };
        ManagerTest::SetUp();
    }

    std::unique_ptr<ChannelApplicationBootstrap>
    makeBootstrap(ChannelApplicationBootstrap::StarterLoader loader, Environment environment = {}) {
        return std::make_unique<ChannelApplicationBootstrap>(
            *manager, &alerts, std::move(environment), std::move(loader));
    }

    // Starts the bootstrap and waits until its loading has ended (the starters are written off
    // the main thread).
    static void startLoaded(ChannelApplicationBootstrap& bootstrap) {
        bootstrap.start();
        EXPECT_TRUE(spinEventLoopUntil([&] { return !bootstrap.isLoading(); }));
    }

    // The count tells whether the bootstrap took the run for a first run, as only then are the
    // starters loaded. The lambda captures the fixture, so it must not be called after the test
    // has ended.
    ChannelApplicationBootstrap::StarterLoader countingLoader() {
        return [this] {
            ++loaderCalls;
            return BundledStarterChannels::load();
        };
    }

    // A storage file in the legacy form: a bare list of Channels.
    void writeLegacyFile(const std::vector<ChannelURL>& addresses) {
        std::vector<KeyedValue> entries;
        for (const ChannelURL& address : addresses) {
            // Each entry gets a new id and the placeholder name "Saved". Names such as "Alpha" in
            // the tests can therefore only come from the manifest fetched again.
            entries.push_back(LegacyChannel{QUuid::createUuid(), u"Saved"_s, address}.encode());
        }
        writeTestFile(folder.filePath(u"Channels.plist"_s),
                      PropertyListSerialization::binaryData(KeyedValue::array(entries)));
        // The manager made in SetUp is dropped and a new one created after the file is written, so
        // that the library opens on the legacy list. Pointers to the earlier manager are no longer
        // valid after this call.
        manager.reset();
        createManager();
    }

    std::shared_ptr<CountingSyncContainer> container = std::make_shared<CountingSyncContainer>();
    int loaderCalls = 0;
};

std::vector<QString> namesOf(const std::vector<Channel>& channels) {
    std::vector<QString> names;
    for (const Channel& channel : channels) {
        names.push_back(channel.name);
    }
    return names;
}

TEST_F(ChannelApplicationBootstrapTest, AFirstRunInstallsTheStartersOfflineInCatalogOrder) {
    const std::vector<StarterChannel> starters = BundledStarterChannels::load();
    const auto bootstrap = makeBootstrap(countingLoader());

    startLoaded(*bootstrap);

    EXPECT_TRUE(bootstrap->hasStarted());
    ASSERT_EQ(manager->channels().size(), starters.size());
    // Comparing index by index checks the catalog's order as well as its contents.
    for (std::size_t index = 0; index < starters.size(); ++index) {
        EXPECT_EQ(manager->channels()[index].id, starters[index].id());
        EXPECT_EQ(manager->channels()[index].url, starters[index].installURL());
        EXPECT_TRUE(manager->isChannelInstalled(starters[index].id()));
    }
    EXPECT_EQ(namesOf(manager->channels()),
              (std::vector<QString>{u"Reader's Companion"_s, u"Coastal Almanac"_s}));
    // The first starter is selected, so the sidebar does not open without a selection.
    EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(starters[0].id()));
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing was fetched";
    EXPECT_FALSE(bootstrap->hasMigrationTask());
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_TRUE(QFile::exists(folder.filePath(u"Channels.plist"_s)));

    // A second start of the same bootstrap does nothing.
    startLoaded(*bootstrap);
    EXPECT_EQ(loaderCalls, 1);
}

// Offline, a starter's refresh fails with the refresh error of any Channel and the shipped
// content stays. Every transfer goes to a proxy port where nothing listens, so the starter's
// public name is never looked up.
TEST_F(ChannelApplicationBootstrapTest, AStarterRefreshedOfflineShowsTheErrorAndKeepsItsContent) {
    // Listening and closing again yields a port number that was free a moment ago, so connecting
    // to it is refused quickly instead of running into a timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    ChannelTransferConfiguration offline = server.clientConfiguration();
    offline.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, closedPort);
    // The client has to be replaced before the manager is created again, because a manager that
    // already exists would go on with the earlier one.
    client = std::make_shared<GatedHTTPClient>(
        std::make_shared<URLSessionChannelHTTPClient>(offline, ChannelClientLimits::standard()));
    manager.reset();
    createManager();
    // The bootstrap is a temporary that is destroyed at the end of this line. That is fine here,
    // as startLoaded() returns only after the loading has ended.
    startLoaded(*makeBootstrap(countingLoader()));
    const QUuid starter = BundledStarterChannels::load().front().id();
    // Held so that the comparison after the failed refresh shows the same snapshot to be still on
    // display.
    const ChannelSnapshotPtr shipped = manager->library()->displayedSnapshot(starter);
    ASSERT_TRUE(shipped);

    // The refresh throws to its caller and also leaves its error with the manager, which the next
    // expectations look up.
    EXPECT_ANY_THROW(
        runTask(manager->refreshChannelInForeground(starter), std::chrono::seconds(30)));

    EXPECT_TRUE(manager->foregroundRefreshError(starter));
    EXPECT_TRUE(manager->refreshErrors().contains(starter));
    EXPECT_TRUE(manager->isChannelInstalled(starter));
    EXPECT_EQ(manager->library()->displayedSnapshot(starter), shipped);
    EXPECT_EQ(manager->channels().size(), 2u);
}

TEST_F(ChannelApplicationBootstrapTest, ASecondRunInstallsNoStarters) {
    startLoaded(*makeBootstrap(countingLoader()));
    ASSERT_EQ(loaderCalls, 1);
    // Removes one starter so that the second run could be caught putting it back.
    runTask(manager->removeChannel(manager->channels().front().id));
    const std::vector<Channel> kept = manager->channels();

    manager.reset();
    createManager();
    const auto bootstrap = makeBootstrap(countingLoader());
    startLoaded(*bootstrap);

    // Still the single call of the first run: the saved library is enough to show that this is not
    // a new one.
    EXPECT_EQ(loaderCalls, 1);
    EXPECT_EQ(manager->channels(), kept) << "a removed starter does not come back";
}

TEST_F(ChannelApplicationBootstrapTest, AFailedStartIsShownOnceAndNeverRepeated) {
    int calls = 0;
    // The loader throws in place of returning starters, which takes the bootstrap down its error
    // path without any catalog file.
    const auto bootstrap = makeBootstrap([&calls]() -> std::vector<StarterChannel> {
        ++calls;
        throw BundledStarterChannels::CatalogError::unsupportedVersion(2);
    });

    startLoaded(*bootstrap);
    // The second start must neither call the loader nor show the alert again, so both counts below
    // stay at one.
    startLoaded(*bootstrap);

    EXPECT_EQ(calls, 1);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].messageText, u"Unsupported Starter Channels catalog version: 2."_s);
    EXPECT_EQ(alerts.alerts[0].buttons, QStringList{u"OK"_s});
    EXPECT_FALSE(bootstrap->hasMigrationTask());
    EXPECT_TRUE(manager->channels().empty());
}

TEST_F(ChannelApplicationBootstrapTest, AFailedStartWithoutAWindowWritesTheLogLine) {
    // With no window there is nothing to attach an alert to, and the error goes to the log as a
    // warning instead.
    alerts.window = false;
    const auto bootstrap = makeBootstrap([]() -> std::vector<StarterChannel> {
        throw BundledStarterChannels::CatalogError::missingResources();
    });
    WarningCapture warnings;

    startLoaded(*bootstrap);

    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_TRUE(warnings.lines.contains(
        u"Channel installation error: The bundled Starter Channels catalog is missing."_s))
        << warnings.lines.join(u'\n').toStdString();
}

// A catalog whose entry names the shipped manifest of one Channel under another id.
TEST_F(ChannelApplicationBootstrapTest, AStarterWhoseIdDiffersFromItsManifestFailsTheStart) {
    const std::vector<StarterChannel> shipped = BundledStarterChannels::load();
    QTemporaryDir resources;
    // Copies the shipped manifest out of the Qt resources unchanged, so the id inside it is still
    // that of the first starter.
    QFile::copy(u":/starter/readers-companion.json"_s,
                QDir(resources.path()).filePath(u"companion.json"_s));
    // A random id differs from the one in the manifest, and that mismatch is what the start has to
    // refuse.
    const QUuid claimed = QUuid::createUuid();
    writeTestFile(QDir(resources.path()).filePath(u"StarterChannels.json"_s),
                  R"({"version": 1, "channels": [{"id": ")" + uuidText(claimed).toUtf8() +
                      R"(", "installURL": "https://orrisweave.org/starters/guide/channel.json", )"
                      R"("manifest": "companion.json", )"
                      R"("contentType": "application/vnd.veldtwing.channel+json; version=9"}]})");
    const QString path = resources.path();
    const auto bootstrap = makeBootstrap([path] { return BundledStarterChannels::load(path); });

    startLoaded(*bootstrap);

    ASSERT_EQ(alerts.alerts.size(), 1u);
    // The error names both ids, first the one the catalog claimed, then the one found in the
    // manifest.
    EXPECT_EQ(
        alerts.alerts[0].messageText,
        ChannelInstallationError::identityChanged(claimed, shipped[0].id()).errorDescription());
    EXPECT_TRUE(manager->channels().empty());
    // A failed first run leaves no trace: nothing is saved and the library still asks for its
    // starters, so a later run is a first run again.
    EXPECT_TRUE(manager->library()->needsStarterChannels());
    EXPECT_FALSE(QFile::exists(folder.filePath(u"Channels.plist"_s)));
}

TEST_F(ChannelApplicationBootstrapTest, SavedAddressesAreReAddedInOrderAndFailuresListedOnce) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s));
    serve("/c.json", browseManifest(channelC, u"Gamma"_s));
    // No route is set up for this address, so the server answers 404. It stands between two good
    // ones to show that a failure does not stop the addresses after it.
    const ChannelURL missing = server.url(u"/missing.json");
    writeLegacyFile({server.url(u"/a.json"), missing, server.url(u"/c.json")});
    std::vector<std::size_t> listedAtEachChange;
    // Registered after the legacy file is written, because that step replaces the manager whose
    // posts are observed here.
    NotificationCenter::defaultCenter().observe(
        QString(ChannelManager::channelsDidChangeNotification), manager.get(), recorder.get(),
        [&](const Notification&) { listedAtEachChange.push_back(manager->channels().size()); });
    const auto bootstrap = makeBootstrap(countingLoader());

    startLoaded(*bootstrap);
    // Loading has ended, but the addresses are still being fetched; the two phases are reported
    // separately.
    ASSERT_TRUE(bootstrap->isMigrating());
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return !alerts.alerts.empty(); }, std::chrono::seconds(30)));

    EXPECT_EQ(loaderCalls, 0) << "a legacy file is no first run";
    EXPECT_EQ(namesOf(manager->channels()), (std::vector<QString>{u"Alpha"_s, u"Gamma"_s}));
    // Once for the loaded library, then after each re-added Channel.
    EXPECT_EQ(listedAtEachChange, (std::vector<std::size_t>{0, 1, 2}));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].messageText, u"Some Saved Channels Need Attention"_s);
    // The text has the failed address, a colon and the reason, followed by the advice on how to
    // retry.
    EXPECT_EQ(alerts.alerts[0].informativeText,
              missing.absoluteString() + u": "_s +
                  ChannelInstallationError::httpStatus(404).errorDescription() +
                  u"\n\nThese saved addresses have been kept. Add an address again to retry, or "_s
                  u"restart Orrisweave."_s);
    EXPECT_EQ(alerts.alerts[0].buttons, QStringList{u"OK"_s});
    // The two addresses that were added are off the pending list; the failed one stays on it.
    EXPECT_EQ(manager->library()->pendingLegacyChannelURLs(), std::vector<ChannelURL>{missing});

    // The migration ends once the sheet is dismissed.
    spinEventLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(bootstrap->isMigrating());
    alerts.answerLast(0);
    EXPECT_TRUE(spinEventLoopUntil([&] { return !bootstrap->isMigrating(); }));
}

TEST_F(ChannelApplicationBootstrapTest, AFailedReAddWithTheWindowClosedShowsAndLogsNothing) {
    writeLegacyFile({server.url(u"/missing.json")});
    // Unlike a failed first run, which logs its error when no window is there, a failed re-add
    // stays quiet. The address is not lost by this, as it remains in the library.
    alerts.window = false;
    WarningCapture warnings;
    const auto bootstrap = makeBootstrap(countingLoader());

    startLoaded(*bootstrap);
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return !bootstrap->isMigrating(); }, std::chrono::seconds(30)));

    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_TRUE(warnings.lines.isEmpty()) << warnings.lines.join(u'\n').toStdString();
}

TEST_F(ChannelApplicationBootstrapTest, TheMigrationGoesOnWhenTheBootstrapIsReleased) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s));
    writeLegacyFile({server.url(u"/a.json")});
    auto bootstrap = makeBootstrap(countingLoader());
    startLoaded(*bootstrap);
    // Released while the address may still be in flight. The work has to finish without the
    // bootstrap, so the migration must not reach back into it.
    bootstrap.reset();

    EXPECT_TRUE(spinEventLoopUntil([&] { return manager->channels().size() == 1; },
                                   std::chrono::seconds(30)));
}

// A main window that is a QObject: once it is destroyed, nothing is shown on it.
class WindowPresenter final : public QObject, public ChannelManagerAlertPresenting {
public:
    // The counter belongs to the test and is held by reference, so it can still be read once the
    // window has been destroyed.
    explicit WindowPresenter(int& shown) : shown_(shown) {}
    bool hasWindow() const override { return true; }
    bool hasAttachedSheet() const override { return false; }
    void presentAlert(const ChannelManagerAlert&, std::function<void(int)>) override { ++shown_; }

private:
    int& shown_;
};

TEST_F(ChannelApplicationBootstrapTest, AWindowDestroyedDuringTheMigrationIsNotShownAnything) {
    writeLegacyFile({server.url(u"/missing.json")});
    int shown = 0;
    auto window = std::make_unique<WindowPresenter>(shown);
    const auto bootstrap = std::make_unique<ChannelApplicationBootstrap>(
        *manager, window.get(), Environment{}, countingLoader());

    startLoaded(*bootstrap);
    ASSERT_TRUE(bootstrap->isMigrating());
    // The migration is still running at this point, so its failure would be presented after the
    // window has gone. The count of zero shows that the bootstrap notices this and does not call a
    // destroyed presenter.
    window.reset();
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return !bootstrap->isMigrating(); }, std::chrono::seconds(30)));
    EXPECT_EQ(shown, 0);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// The flag syncs is the expected outcome for the given environment.
struct GatingCase {
    const char* name;
    Environment environment;
    bool syncs;
};

class BootstrapSyncGatingTest : public ChannelApplicationBootstrapTest,
                                public ::testing::WithParamInterface<GatingCase> {};

TEST_P(BootstrapSyncGatingTest, SyncStartsOnlyWhenNoVariableTurnsItOff) {
    const auto bootstrap = makeBootstrap(countingLoader(), GetParam().environment);
    startLoaded(*bootstrap);

    bootstrap->startMembershipSync();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !bootstrap->isStartingMembershipSync(); }));

    // The static check has to agree with what startMembershipSync() did under the same
    // environment.
    EXPECT_EQ(ChannelApplicationBootstrap::isMembershipSyncDisabled(GetParam().environment),
              !GetParam().syncs);
    // When sync is off, it stops before the account is asked, so there is no coordinator and no
    // request. When it is on, exactly one request is made.
    if (GetParam().syncs) {
        ASSERT_NE(manager->membershipSync(), nullptr);
        EXPECT_NE(manager->membershipSync()->engine(), nullptr);
        EXPECT_EQ(container->statusRequests, 1);
    } else {
        EXPECT_EQ(manager->membershipSync(), nullptr);
        EXPECT_EQ(container->statusRequests, 0);
    }
}

// The variables follow two rules. XCTestConfigurationFilePath and ORRISWEAVE_STORAGE_DIRECTORY
// turn sync off by being present, even without a value. ORRISWEAVE_DISABLE_CLOUD_SYNC does so only
// when its value is "1"; "0", "true" and no value leave sync on. Names must match in case.
INSTANTIATE_TEST_SUITE_P(
    Environments, BootstrapSyncGatingTest,
    ::testing::Values(
        GatingCase{"NoVariables", {}, true},
        GatingCase{"TestRun",
                   {{u"XCTestConfigurationFilePath"_s, u"/tmp/x.xctestconfiguration"_s}},
                   false},
        GatingCase{"TestRunEmpty", {{u"XCTestConfigurationFilePath"_s, QString()}}, false},
        GatingCase{"StorageDirectory", {{u"ORRISWEAVE_STORAGE_DIRECTORY"_s, u"/tmp/s"_s}}, false},
        GatingCase{
            "StorageDirectoryEmpty", {{u"ORRISWEAVE_STORAGE_DIRECTORY"_s, QString()}}, false},
        GatingCase{"DisabledWithOne", {{u"ORRISWEAVE_DISABLE_CLOUD_SYNC"_s, u"1"_s}}, false},
        GatingCase{"DisabledWithZero", {{u"ORRISWEAVE_DISABLE_CLOUD_SYNC"_s, u"0"_s}}, true},
        GatingCase{"DisabledEmpty", {{u"ORRISWEAVE_DISABLE_CLOUD_SYNC"_s, QString()}}, true},
        GatingCase{"DisabledWithTrue", {{u"ORRISWEAVE_DISABLE_CLOUD_SYNC"_s, u"true"_s}}, true},
        GatingCase{"NamesAreCaseSensitive", {{u"orrisweave_disable_cloud_sync"_s, u"1"_s}}, true}),
    [](const ::testing::TestParamInfo<GatingCase>& info) { return info.param.name; });

TEST_F(ChannelApplicationBootstrapTest, ASecondSyncStartWhileTheFirstRunsStartsNothing) {
    // Holds the account's answer back for 100 ms, so the first start is still running when the
    // second call is made.
    container->delay = std::chrono::milliseconds(100);
    const auto bootstrap = makeBootstrap(countingLoader());
    startLoaded(*bootstrap);

    bootstrap->startMembershipSync();
    bootstrap->startMembershipSync();
    EXPECT_TRUE(bootstrap->isStartingMembershipSync());
    ASSERT_TRUE(spinEventLoopUntil([&] { return !bootstrap->isStartingMembershipSync(); }));
    // One request for two calls: the second returned without doing anything.
    EXPECT_EQ(container->statusRequests, 1);
    ASSERT_NE(manager->membershipSync(), nullptr);
    EXPECT_NE(manager->membershipSync()->engine(), nullptr);

    // A finished start may run again (the coordinator then keeps its healthy engine).
    const std::shared_ptr<SyncEngine> engine = manager->membershipSync()->engine();
    bootstrap->startMembershipSync();
    EXPECT_TRUE(spinEventLoopUntil([&] { return !bootstrap->isStartingMembershipSync(); }));
    EXPECT_EQ(manager->membershipSync()->engine(), engine);
}

TEST_F(ChannelApplicationBootstrapTest, TheApplicationsLoaderAndEnvironmentAreTheRealOnes) {
    // The first pair of parentheses fetches the loader, the second runs it.
    EXPECT_EQ(ChannelApplicationBootstrap::bundledStarterLoader()().size(),
              BundledStarterChannels::load().size());
    const Environment environment = ChannelApplicationBootstrap::processEnvironment();
    // The fixture redirects the storage folder, and ctest marks the test run.
    const auto storage = environment.find(u"ORRISWEAVE_STORAGE_DIRECTORY"_s);
    // Stops the test here if the variable is not set, since the next line dereferences the
    // iterator.
    ASSERT_NE(storage, environment.end());
    EXPECT_EQ(storage->second, folder.path());
    EXPECT_TRUE(ChannelApplicationBootstrap::isMembershipSyncDisabled(environment));
}

} // namespace
} // namespace orrisweave
