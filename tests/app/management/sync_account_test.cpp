#include "app/management/sync/keychain_secret_store.h"
#include "app/management/sync/sync_account.h"
#include "app/management/sync/webdav_sync_container.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

class SyncAccountTest : public ::testing::Test {
protected:
    SyncAccountTest()
        : settingsPath(folder.filePath(u"settings.ini"_s)),
          settings(std::make_shared<QSettings>(settingsPath, QSettings::IniFormat)),
          secrets(std::make_shared<InMemorySecretStore>()),
          account(std::make_shared<SyncAccount>(settings, secrets)) {}

    SyncAccountStatus status() {
        const auto container = WebDAVSyncContainer::create(account, {}, manualTiming(), nullptr);
        return runTask(container->accountStatus());
    }

    QTemporaryDir folder;
    QString settingsPath;
    std::shared_ptr<QSettings> settings;
    std::shared_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<SyncAccount> account;
};

TEST_F(SyncAccountTest, KeepsAddressAndUserInTheSettingsAndThePasswordOnlyAsASecret) {
    const QSignalSpy changed(account.get(), &SyncAccount::changed);
    EXPECT_EQ(status(), SyncAccountStatus::noAccount);

    runTask(account->signIn(u" https://cloud.example/remote.php/dav/files/reader "_s, u"reader"_s,
                            u"correct horse"_s));

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings->value(u"sync/collectionURL"_s).toString(),
              u"https://cloud.example/remote.php/dav/files/reader/"_s);
    EXPECT_EQ(settings->value(u"sync/userName"_s).toString(), u"reader"_s);
    EXPECT_EQ(
        secrets->secrets.value(u"reader@https://cloud.example/remote.php/dav/files/reader/"_s),
        u"correct horse"_s);
    settings->sync();
    EXPECT_FALSE(readTestFile(settingsPath).value().contains("horse"));
    EXPECT_EQ(runTask(account->password()), u"correct horse"_s);
    EXPECT_EQ(status(), SyncAccountStatus::available);
}

TEST_F(SyncAccountTest, RefusesAnUnsafeAddressOrUnusableCredentialsAndKeepsWhatWasThere) {
    runTask(account->signIn(u"https://cloud.example/dav/"_s, u"reader"_s, u"secret"_s));
    const struct {
        QString address;
        QString userName;
        QString password;
        SyncAccountError::Reason reason;
    } cases[] = {
        {u"http://cloud.example/dav/"_s, u"other"_s, u"x"_s,
         SyncAccountError::Reason::invalidAddress},
        {u"https://other:pw@cloud.example/dav/"_s, u"other"_s, u"x"_s,
         SyncAccountError::Reason::invalidAddress},
        {u"https://cloud.example/dav/#top"_s, u"other"_s, u"x"_s,
         SyncAccountError::Reason::invalidAddress},
        {u"https://cloud.example/dav/?a=b"_s, u"other"_s, u"x"_s,
         SyncAccountError::Reason::invalidAddress},
        {u"cloud.example/dav/"_s, u"other"_s, u"x"_s, SyncAccountError::Reason::invalidAddress},
        {u"https://cloud.example/dav/"_s, u""_s, u"x"_s, SyncAccountError::Reason::invalidUserName},
        {u"https://cloud.example/dav/"_s, u"a:b"_s, u"x"_s,
         SyncAccountError::Reason::invalidUserName},
        {u"https://cloud.example/dav/"_s, u"other"_s, u""_s,
         SyncAccountError::Reason::emptyPassword},
    };
    for (const auto& test : cases) {
        try {
            runTask(account->signIn(test.address, test.userName, test.password));
            FAIL() << test.address.toStdString();
        } catch (const SyncAccountError& error) {
            EXPECT_EQ(error.reason(), test.reason) << test.address.toStdString();
        }
    }
    EXPECT_EQ(account->configuration(),
              (SyncAccountConfiguration{u"https://cloud.example/dav/"_s, u"reader"_s}));
    EXPECT_EQ(secrets->secrets.size(), 1);

    secrets->failure = SyncSecretStoreError::Reason::accessDenied;
    EXPECT_THROW(runTask(account->signIn(u"https://other.example/dav/"_s, u"reader"_s, u"x"_s)),
                 SyncSecretStoreError);
    EXPECT_EQ(account->configuration()->collectionAddress, u"https://cloud.example/dav/"_s);
}

TEST_F(SyncAccountTest, AnotherAccountReplacesTheFormerOneAndSigningOutForgetsIt) {
    runTask(account->signIn(u"https://cloud.example/dav/"_s, u"reader"_s, u"first"_s));
    runTask(account->signIn(u"https://other.example/dav"_s, u"reader"_s, u"second"_s));
    EXPECT_EQ(account->configuration(),
              (SyncAccountConfiguration{u"https://other.example/dav/"_s, u"reader"_s}));
    EXPECT_EQ(secrets->secrets.keys(), QStringList{u"reader@https://other.example/dav/"_s});

    const QSignalSpy changed(account.get(), &SyncAccount::changed);
    runTask(account->signOut());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(account->configuration(), std::nullopt);
    EXPECT_TRUE(secrets->secrets.isEmpty());
    EXPECT_EQ(status(), SyncAccountStatus::noAccount);
}

TEST(SyncAccountApplication, IsOneObjectWhileItIsHeld) {
    const std::shared_ptr<SyncAccount> first = SyncAccount::application();
    EXPECT_EQ(SyncAccount::application(), first);
    const std::shared_ptr<WebDAVSyncContainer> container = WebDAVSyncContainer::application();
    EXPECT_EQ(container->account(), first);
    EXPECT_EQ(container->activationSource(), QCoreApplication::instance());
    EXPECT_TRUE(container->timing().automatic);
}

TEST_F(SyncAccountTest, TellsTheStatusOfAnAccountThatCannotBeUsed) {
    settings->setValue(u"sync/collectionURL"_s, u"http://cloud.example/dav/"_s);
    settings->setValue(u"sync/userName"_s, u"reader"_s);
    EXPECT_EQ(status(), SyncAccountStatus::restricted);

    settings->setValue(u"sync/collectionURL"_s, u"https://cloud.example/dav/"_s);
    EXPECT_EQ(status(), SyncAccountStatus::noAccount); // no password kept
    secrets->secrets.insert(u"reader@https://cloud.example/dav/"_s, u"secret"_s);
    EXPECT_EQ(status(), SyncAccountStatus::available);
    secrets->failure = SyncSecretStoreError::Reason::unavailable;
    EXPECT_EQ(status(), SyncAccountStatus::couldNotDetermine);
    secrets->failure = SyncSecretStoreError::Reason::accessDenied;
    EXPECT_EQ(status(), SyncAccountStatus::temporarilyUnavailable);
}

// A Secret Service of its own: a private session bus with gnome-keyring-daemon on it, its
// keyring in a temporary home.
class PrivateSecretService {
public:
    PrivateSecretService() {
        const QString busDaemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        const QString keyring = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        if (busDaemon.isEmpty() || keyring.isEmpty() || !home.isValid()) {
            return;
        }
        QProcess bus;
        bus.start(busDaemon,
                  {u"--session"_s, u"--fork"_s, u"--print-address=1"_s, u"--print-pid=1"_s});
        if (!bus.waitForFinished(10000)) {
            return;
        }
        const QStringList lines = QString::fromUtf8(bus.readAllStandardOutput()).split(u'\n');
        if (lines.size() < 2) {
            return;
        }
        address = lines[0].trimmed();
        busPid = lines[1].trimmed().toLongLong();
        QDir(home.path()).mkpath(u"run"_s);
        QFile::setPermissions(home.filePath(u"run"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"run"_s));
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        daemon.setProcessEnvironment(environment);
        daemon.start(keyring, {u"--foreground"_s, u"--components=secrets"_s, u"--unlock"_s});
        if (!daemon.waitForStarted(10000)) {
            return;
        }
        daemon.write("keyring password");
        daemon.closeWriteChannel();
        QDBusConnection connection =
            QDBusConnection::connectToBus(address, u"orrisweave-keyring-test"_s);
        ready = spinEventLoopUntil([&] {
            return connection.isConnected() &&
                   connection.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s);
        });
        QDBusConnection::disconnectFromBus(u"orrisweave-keyring-test"_s);
    }

    ~PrivateSecretService() {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
        if (busPid > 0) {
            ::kill(static_cast<pid_t>(busPid), SIGTERM);
        }
    }

    QTemporaryDir home;
    QString address;
    qint64 busPid = 0;
    QProcess daemon;
    bool ready = false;
};

TEST(KeychainSecretStoreTest, KeepsReplacesAndForgetsSecretsInTheSecretService) {
    PrivateSecretService service;
    if (!service.ready) {
        GTEST_SKIP() << "no Secret Service could be started in a private session bus";
    }
    // QtKeychain and the libraries below it reach the session bus named here when they first
    // connect; nothing in this test program has connected before.
    const QByteArray formerAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", service.address.toUtf8());

    KeychainSecretStore store(u"org.orrisweave.Reader.Test"_s);
    EXPECT_EQ(runTask(store.readSecret(u"reader@https://cloud.example/dav/"_s)), std::nullopt);
    runTask(store.writeSecret(u"reader@https://cloud.example/dav/"_s, u"first"_s));
    runTask(store.writeSecret(u"reader@https://cloud.example/dav/"_s, u"second ü"_s));
    EXPECT_EQ(runTask(store.readSecret(u"reader@https://cloud.example/dav/"_s)), u"second ü"_s);
    // Kept by the keyring daemon, in its own file.
    EXPECT_FALSE(QDir(service.home.filePath(u"data/keyrings"_s)).entryList(QDir::Files).isEmpty());
    runTask(store.deleteSecret(u"reader@https://cloud.example/dav/"_s));
    EXPECT_EQ(runTask(store.readSecret(u"reader@https://cloud.example/dav/"_s)), std::nullopt);
    EXPECT_NO_THROW(runTask(store.deleteSecret(u"reader@https://cloud.example/dav/"_s)));

    // The account keeps its password there and nowhere in its settings.
    QTemporaryDir folder;
    auto settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    SyncAccount account(settings, std::make_shared<KeychainSecretStore>());
    runTask(account.signIn(u"https://cloud.example/dav/"_s, u"reader"_s, u"kept secret"_s));
    EXPECT_EQ(runTask(account.password()), u"kept secret"_s);
    settings->sync();
    EXPECT_FALSE(readTestFile(folder.filePath(u"settings.ini"_s)).value().contains("kept"));
    runTask(account.signOut());
    EXPECT_EQ(runTask(KeychainSecretStore().readSecret(u"reader@https://cloud.example/dav/"_s)),
              std::nullopt);

    qputenv("DBUS_SESSION_BUS_ADDRESS", formerAddress);
}

} // namespace
} // namespace orrisweave
