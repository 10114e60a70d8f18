/*
 * Tests the sync account from sign-in to sign-out: address and user name go to a settings file,
 * the password goes to a secret store, and the status follows from both. The fixture keeps secrets
 * in memory and accepts any sign-in that reaches the server check, so tests can look into both
 * stores or spoil them on purpose. Another store cancels a sign-in while it writes, to show what
 * is rolled back. The keyring test starts this program again on a session bus of its own, where
 * the child runs the real checks.
 */
#include "app/management/sync/keychain_secret_store.h"
#include "app/management/sync/sync_account.h"
#include "app/management/sync/webdav_sync_container.h"
#include "core/model/task_cancelled_error.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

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
          account(std::make_shared<SyncAccount>(settings, secrets, signInCheck)) {}

    // Makes a new container for each question, so that nothing an earlier one may have remembered
    // takes part in the answer.
    SyncAccountStatus status() {
        const auto container = WebDAVSyncContainer::create(account, {}, manualTiming(), nullptr);
        return runTask(container->accountStatus());
    }

    // Members are initialised in the order they are declared here, whatever the constructor's list
    // says: the folder comes before the path made from it, and settings, secrets and signInCheck
    // before the account that takes them. Keep the account last.
    QTemporaryDir folder;
    QString settingsPath;
    std::shared_ptr<QSettings> settings;
    std::shared_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<AcceptingSignInCheck> signInCheck = std::make_shared<AcceptingSignInCheck>();
    std::shared_ptr<SyncAccount> account;
};

TEST_F(SyncAccountTest, KeepsAddressAndUserInTheSettingsAndThePasswordOnlyAsASecret) {
    const QSignalSpy changed(account.get(), &SyncAccount::changed);
    EXPECT_EQ(status(), SyncAccountStatus::noAccount);

    // The address comes with spaces around it and without a final slash; the settings and the
    // secret's key below hold the tidied form.
    runTask(account->signIn(u" https://cloud.example/remote.php/dav/files/reader "_s, u"reader"_s,
                            u"correct horse"_s));

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings->value(u"sync/collectionURL"_s).toString(),
              u"https://cloud.example/remote.php/dav/files/reader/"_s);
    EXPECT_EQ(settings->value(u"sync/userName"_s).toString(), u"reader"_s);
    // The key is the user name, "@" and the tidied address, so the same user on another server has
    // another secret.
    EXPECT_EQ(
        secrets->secrets.value(u"reader@https://cloud.example/remote.php/dav/files/reader/"_s),
        u"correct horse"_s);
    // QSettings writes to disk with a delay. Without this the file could lack the password merely
    // because nothing had been written yet.
    settings->sync();
    EXPECT_FALSE(readTestFile(settingsPath).value().contains("horse"));
    EXPECT_EQ(runTask(account->password()), u"correct horse"_s);
    EXPECT_EQ(status(), SyncAccountStatus::available);
}

TEST_F(SyncAccountTest, RefusesAnUnsafeAddressOrUnusableCredentialsAndKeepsWhatWasThere) {
    // This is the account that has to survive each refusal below.
    runTask(account->signIn(u"https://cloud.example/dav/"_s, u"reader"_s, u"secret"_s));
    // Each case breaks one rule: no HTTPS, credentials in the address, a fragment, a query, no
    // scheme, then an empty user name, one with a colon, and an empty password. Basic
    // authentication ends the user name at the first colon, so "a:b" could not be told from user
    // "a" with a password beginning with "b".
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
            // Ends the whole test, since an accepted case would have replaced the account that the
            // later checks compare with.
            FAIL() << test.address.toStdString();
        } catch (const SyncAccountError& error) {
            EXPECT_EQ(error.reason(), test.reason) << test.address.toStdString();
        }
    }
    EXPECT_EQ(account->configuration(),
              (SyncAccountConfiguration{u"https://cloud.example/dav/"_s, u"reader"_s}));
    // None of the refused attempts used the name "reader", so a password kept by mistake would
    // show up as a second key.
    EXPECT_EQ(secrets->secrets.size(), 1);

    // Now the input is good and the store refuses. The former address must remain, so the settings
    // may change only once the password has been kept.
    secrets->failure = SyncSecretStoreError::Reason::accessDenied;
    EXPECT_THROW(runTask(account->signIn(u"https://other.example/dav/"_s, u"reader"_s, u"x"_s)),
                 SyncSecretStoreError);
    EXPECT_EQ(account->configuration()->collectionAddress, u"https://cloud.example/dav/"_s);
}

TEST_F(SyncAccountTest, AnotherAccountReplacesTheFormerOneAndSigningOutForgetsIt) {
    runTask(account->signIn(u"https://cloud.example/dav/"_s, u"reader"_s, u"first"_s));
    // Only the server differs, which is enough to make it another account. The address is tidied
    // here too, by adding the final slash.
    runTask(account->signIn(u"https://other.example/dav"_s, u"reader"_s, u"second"_s));
    EXPECT_EQ(account->configuration(),
              (SyncAccountConfiguration{u"https://other.example/dav/"_s, u"reader"_s}));
    // The first password is gone, not just unused: its key named the former address, and no later
    // sign-out would look for it there.
    EXPECT_EQ(secrets->secrets.keys(), QStringList{u"reader@https://other.example/dav/"_s});

    // Made after both sign-ins, so that it counts the signal of the sign-out alone.
    const QSignalSpy changed(account.get(), &SyncAccount::changed);
    runTask(account->signOut());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(account->configuration(), std::nullopt);
    EXPECT_TRUE(secrets->secrets.isEmpty());
    EXPECT_EQ(status(), SyncAccountStatus::noAccount);
}

// A secret store in memory that, as it keeps a password, sees the sign-in given up (its dialog
// closed meanwhile).
class GivingUpSecretStore final : public SyncSecretStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override {
        std::optional<QString> secret;
        if (secrets.contains(key)) {
            secret = secrets.value(key);
        }
        co_return secret;
    }
    QCoro::Task<void> writeSecret(QString key, QString secret) override {
        // Stored before the cancellation, so the account faces a write that has already succeeded
        // and has to undo it.
        secrets.insert(key, secret);
        // The exchange leaves the member null, so one write cancels and later ones do not. Putting
        // the former password back is itself a write and must go through undisturbed.
        if (const TaskCancellationHandle cancellation = std::exchange(cancelsOnWrite, nullptr)) {
            cancellation->cancel();
        }
        co_return;
    }
    QCoro::Task<void> deleteSecret(QString key) override {
        secrets.remove(key);
        co_return;
    }

    QHash<QString, QString> secrets;
    TaskCancellationHandle cancelsOnWrite;
};

// A sign-in given up before the account is kept (the dialog closed while the server was asked,
// or while the password was being kept) keeps nothing, and leaves a former password as it was.
TEST(SyncAccountGivenUp, ASignInGivenUpBeforeTheAccountIsKeptKeepsNothing) {
    const QString address = u"https://cloud.example/dav/"_s;
    const QString key = u"reader@https://cloud.example/dav/"_s;
    // Without an earlier account nothing may remain. With one, "first" has to be back under its
    // key although the store had already replaced it with "second".
    const struct {
        const char* name;
        bool hadAccount;
        bool whileKeepingThePassword;
    } cases[] = {
        {"while the server is asked", false, false},
        {"while the password is kept", false, true},
        {"while a new password of the same account is kept", true, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir folder;
        const auto settings =
            std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
        const auto secrets = std::make_shared<GivingUpSecretStore>();
        const auto account = std::make_shared<SyncAccount>(
            settings, secrets, std::make_shared<AcceptingSignInCheck>());
        // Done before cancelsOnWrite is set, or this first sign-in would be the one given up.
        if (testCase.hadAccount) {
            runTask(account->signIn(address, u"reader"_s, u"first"_s));
        }
        const QSignalSpy changed(account.get(), &SyncAccount::changed);
        const TaskCancellationHandle cancellation = TaskCancellation::create();
        if (testCase.whileKeepingThePassword) {
            secrets->cancelsOnWrite = cancellation;
        } else {
            // Cancelled before the sign-in starts: the accepting check answers at once and leaves
            // no moment in between at which to cancel.
            cancellation->cancel();
        }

        EXPECT_THROW(runTask(account->signIn(address, u"reader"_s, u"second"_s, cancellation)),
                     TaskCancelledError);

        // The spy was made after the earlier sign-in, so zero means that the attempt given up
        // announced nothing, not even a change taken back.
        EXPECT_EQ(changed.count(), 0);
        if (testCase.hadAccount) {
            EXPECT_EQ(account->configuration(), (SyncAccountConfiguration{address, u"reader"_s}));
            EXPECT_EQ(secrets->secrets, (QHash<QString, QString>{{key, u"first"_s}}));
        } else {
            EXPECT_FALSE(account->configuration().has_value());
            EXPECT_TRUE(secrets->secrets.isEmpty());
            settings->sync();
            // Neither the address nor the user name may be left behind, as half an account would
            // be.
            EXPECT_TRUE(settings->allKeys().isEmpty());
        }
    }
}

TEST(SyncAccountApplication, IsOneObjectWhileItIsHeld) {
    // Held to the end of the test: sameness is promised while an owner is alive, and nothing here
    // tests what happens after the last one lets go.
    const std::shared_ptr<SyncAccount> first = SyncAccount::application();
    EXPECT_EQ(SyncAccount::application(), first);
    const std::shared_ptr<WebDAVSyncContainer> container = WebDAVSyncContainer::application();
    EXPECT_EQ(container->account(), first);
    EXPECT_EQ(container->activationSource(), QCoreApplication::instance());
    EXPECT_TRUE(container->timing().automatic);
}

TEST_F(SyncAccountTest, TellsTheStatusOfAnAccountThatCannotBeUsed) {
    // Written past signIn(), which would refuse this address. A settings file can hold it all the
    // same, and the status then has to say that the account is not usable.
    settings->setValue(u"sync/collectionURL"_s, u"http://cloud.example/dav/"_s);
    settings->setValue(u"sync/userName"_s, u"reader"_s);
    EXPECT_EQ(status(), SyncAccountStatus::restricted);

    settings->setValue(u"sync/collectionURL"_s, u"https://cloud.example/dav/"_s);
    EXPECT_EQ(status(), SyncAccountStatus::noAccount); // no password kept
    // Uses the key the account makes from the settings above; with any other spelling the password
    // would not be found.
    secrets->secrets.insert(u"reader@https://cloud.example/dav/"_s, u"secret"_s);
    EXPECT_EQ(status(), SyncAccountStatus::available);
    // The password is still in the store from here on, but cannot be read. That must not be
    // reported as noAccount: an unavailable store leaves the question open, and denied access
    // counts as temporary.
    secrets->failure = SyncSecretStoreError::Reason::unavailable;
    EXPECT_EQ(status(), SyncAccountStatus::couldNotDetermine);
    secrets->failure = SyncSecretStoreError::Reason::accessDenied;
    EXPECT_EQ(status(), SyncAccountStatus::temporarilyUnavailable);
}

// The real Secret Service path runs in a child of this test program, on a session bus of its
// own made by dbus-run-session: the secret libraries keep their bus connection for the life of
// the process and end the process when that bus goes away.
constexpr char keychainChildVariable[] = "ORRISWEAVE_KEYCHAIN_TEST_CHILD";

// gnome-keyring-daemon on the current session bus, its keyring in a temporary home.
class KeyringDaemon {
public:
    // Throws nothing on failure: ready stays false if the daemon does not start or its service
    // does not appear, and the user of this object has to check it first.
    KeyringDaemon() {
        const QString keyring = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        QDir(home.path()).mkpath(u"run"_s);
        // A runtime directory must be open to its owner alone, as the XDG base directory rules
        // ask.
        QFile::setPermissions(home.filePath(u"run"_s),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These three variables lead into the temporary home, which keeps the daemon away from the
        // keyring of whoever runs the tests.
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"run"_s));
        process.setProcessEnvironment(environment);
        process.start(keyring, {u"--foreground"_s, u"--components=secrets"_s, u"--unlock"_s});
        if (!process.waitForStarted(10000)) {
            return;
        }
        // With --unlock the daemon reads the password from its standard input up to the end, so
        // the channel has to be closed after the write.
        process.write("keyring password");
        process.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // A started process is not yet a usable service: the daemon takes its bus name somewhat
        // later, so the name is waited for.
        ready = spinEventLoopUntil([&] {
            return bus.isConnected() &&
                   bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s);
        });
    }

    // Gives the daemon up to five seconds to end before its home is removed.
    ~KeyringDaemon() {
        process.terminate();
        process.waitForFinished(5000);
    }

    // Declared before the process and so destroyed after it: the folder outlasts a daemon that is
    // still running when the destructor above is done.
    QTemporaryDir home;
    QProcess process;
    bool ready = false;
};

void checkSecretServiceStore() {
    // Declared first so that it outlives the stores below, which need the service until their last
    // call.
    KeyringDaemon daemon;
    ASSERT_TRUE(daemon.ready) << "gnome-keyring-daemon did not come up";
    const QString key = u"reader@https://cloud.example/dav/"_s;

    KeychainSecretStore store(u"org.orrisweave.Reader.Test"_s);
    EXPECT_EQ(runTask(store.readSecret(key)), std::nullopt);
    runTask(store.writeSecret(key, u"first"_s));
    // The same key again: the new value replaces the old one instead of standing beside it. The
    // letter outside ASCII shows that the text survives the way there and back.
    runTask(store.writeSecret(key, u"second ü"_s));
    EXPECT_EQ(runTask(store.readSecret(key)), u"second ü"_s);
    // Kept by the keyring daemon, in its own file.
    EXPECT_FALSE(QDir(daemon.home.filePath(u"data/keyrings"_s)).entryList(QDir::Files).isEmpty());
    runTask(store.deleteSecret(key));
    EXPECT_EQ(runTask(store.readSecret(key)), std::nullopt);
    // Nothing is left under this key by now; deleting a missing secret is no error.
    EXPECT_NO_THROW(runTask(store.deleteSecret(key)));

    // The account keeps its password there and nowhere in its settings.
    QTemporaryDir folder;
    auto settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    SyncAccount account(settings, std::make_shared<KeychainSecretStore>(),
                        std::make_shared<AcceptingSignInCheck>());
    runTask(account.signIn(u"https://cloud.example/dav/"_s, u"reader"_s, u"kept secret"_s));
    EXPECT_EQ(runTask(account.password()), u"kept secret"_s);
    settings->sync();
    // "kept" occurs in the password but in neither the address nor the user name, so finding it
    // would mean that the password was written here.
    EXPECT_FALSE(readTestFile(folder.filePath(u"settings.ini"_s)).value().contains("kept"));
    runTask(account.signOut());
    // Asked of a store made without an argument, like the account's own. The store at the top was
    // made with another name, so its empty answer would prove nothing about this one.
    EXPECT_EQ(runTask(KeychainSecretStore().readSecret(key)), std::nullopt);
}

TEST(KeychainSecretStoreTest, KeepsReplacesAndForgetsSecretsInTheSecretService) {
    // Parent and child run this same test, and the variable tells them apart. Without it the child
    // would start a child of its own, and so on.
    if (qEnvironmentVariableIsSet(keychainChildVariable)) {
        checkSecretServiceStore();
        return;
    }
    const QString runner = QStandardPaths::findExecutable(u"dbus-run-session"_s);
    // Missing tools say nothing about the store, so the test is skipped and does not fail.
    if (runner.isEmpty() || QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s).isEmpty()) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is missing";
    }
    // The filter is built from the running test's own names, so the child runs this test alone and
    // renaming it needs no change below.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(keychainChildVariable), u"1"_s);
    // Lets the child start where there is no display.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(environment);
    // Puts both output streams into one text, so a failure reported here shows all that the child
    // printed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The "--" ends the runner's own options; what follows is the program to run and its
    // arguments.
    child.start(runner, {u"--"_s, QCoreApplication::applicationFilePath(),
                         u"--gtest_filter=%1.%2"_s.arg(QString::fromUtf8(test->test_suite_name()),
                                                       QString::fromUtf8(test->name()))});
    // Also false if the runner could not be started. Two minutes leave room for the bus, the
    // daemon and the waits in the child.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, since a run that skipped its test can end with it too. The
    // summary line shows that one test did run and pass.
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test."_s)) << output.toStdString();
}

} // namespace
} // namespace orrisweave
