/*
 * Takes the sync account dialog from typed fields to a finished sign-in or sign-out, and checks
 * what is left in the settings, in the secret store and on screen. A SyncAccount joins an INI file
 * in a temporary folder, a secret store double and a sign-in check, and the dialog works on that
 * account. The work is asynchronous, so tests wait for finishedWork before they look at results.
 * The sign-in check is either a double or the WebDAV one, which asks a local server, in one case
 * through a proxy that can hold connections. Tests that need the server are skipped where it is
 * not installed.
 */
#include "app/management/sync/sync_account.h"
#include "app/shell/sync_account_dialog.h"
#include "tests/app/management/sync_account_doubles.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/run_task.h"
#include "tests/support/webdav_test_server.h"
#include "tests/support/widgets/accessibility_events.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

using test_support::MapSecretStore;

// A secret service that keeps nothing, failing as the desktop's service does.
class FailingSecretStore final : public SyncSecretStore {
public:
    explicit FailingSecretStore(SyncSecretStoreError error) : error_(std::move(error)) {}

    QCoro::Task<std::optional<QString>> readSecret(QString) override {
        // The co_return that is never reached makes this a coroutine. Without it the exception
        // would leave the call itself; with it the task keeps the exception and throws it where it
        // is awaited.
        throw error_;
        co_return std::nullopt;
    }
    QCoro::Task<void> writeSecret(QString, QString) override {
        throw error_;
        co_return;
    }
    // Deleting succeeds, so a failure seen by a test comes from reading or writing.
    QCoro::Task<void> deleteSecret(QString) override { co_return; }

private:
    SyncSecretStoreError error_;
};

// What the desktop's secret service answers when its "login" keyring does not exist.
const QString missingCollection =
    u"Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d"_s;

class SyncAccountDialogTest : public ::testing::Test {
protected:
    // Runs the dialog's work started by `action` to its end.
    void finish(const std::function<void()>& action) {
        // The spy is connected before the action runs, so work that ends inside the action is
        // counted too.
        QSignalSpy finished(&dialog, &SyncAccountDialog::finishedWork);
        action();
        ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return finished.count() == 1; }));
    }

    // The order of these members matters. The folder must exist before the settings path is taken,
    // and the account before the dialog. Destruction runs the other way, so the dialog goes first
    // and the folder is removed last.
    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    std::shared_ptr<MapSecretStore> secrets = std::make_shared<MapSecretStore>();
    std::shared_ptr<SyncAccount> account = std::make_shared<SyncAccount>(
        settings, secrets, std::make_shared<test_support::AcceptingSignInCheck>());
    SyncAccountDialog dialog{account};
};

TEST_F(SyncAccountDialogTest, SigningInKeepsTheAccountAndThePasswordOnlyInTheSecretStore) {
    EXPECT_EQ(dialog.statusLabel()->textFormat(), Qt::PlainText);
    // No account is kept yet, so there is nothing to sign out of.
    EXPECT_FALSE(dialog.signOutButton()->isEnabled());
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
    dialog.addressField()->setText(u"https://cloud.example/dav"_s);
    dialog.userNameField()->setText(u"reader"_s);
    dialog.passwordField()->setText(u"s3cret"_s);
    finish([&] { dialog.signInButton()->click(); });

    const std::optional<SyncAccountConfiguration> configuration = account->configuration();
    ASSERT_TRUE(configuration.has_value());
    // The address was typed without a final slash and is kept with one: an ending of /dav becomes
    // /dav/.
    EXPECT_EQ(configuration->collectionAddress, u"https://cloud.example/dav/");
    EXPECT_EQ(configuration->userName, u"reader");
    // The password is looked up under the key that the kept configuration gives, so storing it
    // under any other key fails here.
    EXPECT_EQ(secrets->secrets.value(configuration->secretKey()), u"s3cret");
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    EXPECT_TRUE(dialog.signOutButton()->isEnabled());
    EXPECT_FALSE(dialog.statusLabel()->text().contains(u"s3cret"));

    // Signing out has to undo both halves, the settings and the secret; a password left behind
    // would keep the map from being empty.
    finish([&] { dialog.signOutButton()->click(); });
    EXPECT_FALSE(account->configuration().has_value());
    EXPECT_TRUE(secrets->secrets.isEmpty());
    EXPECT_FALSE(dialog.signOutButton()->isEnabled());
    EXPECT_TRUE(dialog.addressField()->text().isEmpty());
}

TEST_F(SyncAccountDialogTest, AnAddressThatIsNotHTTPSIsRefusedAndNothingIsKept) {
    dialog.addressField()->setText(u"http://cloud.example/dav/"_s);
    dialog.userNameField()->setText(u"reader"_s);
    dialog.passwordField()->setText(u"s3cret"_s);
    // A refusal has to emit finishedWork as well, or this wait would run into its timeout.
    finish([&] { dialog.signIn(); });
    EXPECT_FALSE(account->configuration().has_value());
    EXPECT_TRUE(secrets->secrets.isEmpty());
    // The expected text comes from the error class, so new wording does not break the test, but
    // another reason does.
    EXPECT_EQ(dialog.statusLabel()->text(),
              SyncAccountError(SyncAccountError::Reason::invalidAddress).errorDescription());
    // The button has to come back after a refusal so that a corrected address can be tried.
    EXPECT_TRUE(dialog.signInButton()->isEnabled());
}

TEST_F(SyncAccountDialogTest, SaysSoWhileTheServerIsKnownNotToCheckForConcurrentChanges) {
    QLabel* warning = dialog.findChild<QLabel*>(u"sync-concurrency-warning"_s);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->textFormat(), Qt::PlainText);
    EXPECT_EQ(warning->text(), u"This server does not check for concurrent changes; edits made on "
                               u"two computers at once may overwrite each other."_s);
    EXPECT_TRUE(warning->isHidden()) << "not known yet";
    // Three states lie behind the warning: not known, checks and does not check. Only the last
    // shows it. No event loop runs between the call and the check, so the dialog has to follow the
    // change at once.
    account->setServerChecksConcurrentChanges(false);
    EXPECT_FALSE(warning->isHidden());
    account->setServerChecksConcurrentChanges(true);
    EXPECT_TRUE(warning->isHidden());

    // Another account's server is not known yet.
    account->setServerChecksConcurrentChanges(false);
    dialog.addressField()->setText(u"https://cloud.example/other/"_s);
    dialog.userNameField()->setText(u"reader"_s);
    dialog.passwordField()->setText(u"s3cret"_s);
    // The warning was switched on again just before this, so it can only be the sign-in that hides
    // it.
    finish([&] { dialog.signIn(); });
    EXPECT_TRUE(warning->isHidden());
}

} // namespace
} // namespace orrisweave

namespace orrisweave {
namespace {

TEST(SyncAccountDialogKeyring, AKeyringFailureIsSaidPlainlyKeepsWhatWasTypedAndGrowsTheDialog) {
    QTemporaryDir folder;
    auto settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    // The raw service message is sorted into a reason here, and the resulting error is thrown when
    // the sign-in tries to store the password.
    auto secrets = std::make_shared<FailingSecretStore>(
        SyncSecretStoreError::fromServiceFailure(missingCollection));
    auto account = std::make_shared<SyncAccount>(
        settings, secrets, std::make_shared<test_support::AcceptingSignInCheck>());
    SyncAccountDialog dialog(account);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QList<QLineEdit*> fields{dialog.addressField(), dialog.userNameField(),
                                   dialog.passwordField()};
    // A layout short of room squeezes its fields below their size hint, so the hint is the height
    // to hold before and after the message.
    const int fieldHeight = dialog.addressField()->sizeHint().height();
    for (QLineEdit* field : fields) {
        ASSERT_EQ(field->height(), fieldHeight);
    }
    const int heightBefore = dialog.height();

    dialog.addressField()->setText(u"https://cloud.example/dav"_s);
    dialog.userNameField()->setText(u"reader"_s);
    dialog.passwordField()->setText(u"s3cret"_s);
    QSignalSpy finished(&dialog, &SyncAccountDialog::finishedWork);
    dialog.signInButton()->click();
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return finished.count() == 1; }));
    // Layout requests are posted events, so the dialog may only get its new size in a further turn
    // of the loop after the work has finished.
    QApplication::processEvents();

    const QString status = dialog.statusLabel()->text();
    EXPECT_TRUE(status.startsWith(u"The password could not be kept in the desktop's keyring"_s))
        << status.toStdString();
    EXPECT_TRUE(status.contains(u"no keyring"_s)) << status.toStdString();
    // The object path from the service's own message means nothing to a reader and must not reach
    // the label.
    EXPECT_FALSE(status.contains(u"/org/freedesktop"_s)) << status.toStdString();
    // An account whose password could not be stored must not be kept, or it would have an address
    // and a user name but no password.
    EXPECT_FALSE(account->configuration().has_value());
    // What was typed stays for another try.
    EXPECT_EQ(dialog.passwordField()->text(), u"s3cret"_s);
    EXPECT_EQ(dialog.userNameField()->text(), u"reader"_s);
    EXPECT_EQ(dialog.addressField()->text(), u"https://cloud.example/dav"_s);

    // The message takes more lines; the dialog grows for them and the fields keep their height.
    QLabel* label = dialog.statusLabel();
    // Makes sure the text wraps, or the growth below would prove nothing. With a line height of 17
    // the limit is 33: two lines at 34 pass, one line at 17 does not.
    ASSERT_GT(label->heightForWidth(label->width()), label->fontMetrics().height() * 2 - 1);
    EXPECT_GT(dialog.height(), heightBefore);
    for (QLineEdit* field : fields) {
        EXPECT_EQ(field->height(), fieldHeight);
    }
    // The wrapped text needs this height at the width the label really has; anything less would
    // cut off lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // The label's corner is mapped into the dialog's coordinates, so a label that reaches past the
    // dialog's edge fails.
    EXPECT_TRUE(dialog.rect().contains(QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size())));
}

TEST(SyncAccountDialogKeyring, TellsAMissingKeyringFromOtherServiceFailures) {
    // Two different object paths, the login collection and the default alias, both mean a missing
    // keyring, and its plain text leaves the raw detail out. Any other failure keeps the detail,
    // so the reader sees what the service answered.
    const struct {
        const char* name;
        QString detail;
        SyncSecretStoreError::Reason reason;
        bool showsDetail;
    } cases[] = {
        {"no login collection", missingCollection, SyncSecretStoreError::Reason::noKeyring, false},
        {"no default alias",
         u"Object does not exist at path \u201c/org/freedesktop/secrets/aliases/default\u201d"_s,
         SyncSecretStoreError::Reason::noKeyring, false},
        {"another failure", u"Timeout was reached"_s, SyncSecretStoreError::Reason::failed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SyncSecretStoreError error = SyncSecretStoreError::fromServiceFailure(c.detail);
        EXPECT_EQ(error.reason(), c.reason);
        // Comparing with the flag checks both directions: the detail must be there for other
        // failures and absent for a missing keyring.
        EXPECT_EQ(error.plainReason().contains(c.detail), c.showsDetail);
    }
}

// The dialog over an account whose sign-ins are checked by the real WebDAV server on loopback.
class SyncAccountDialogServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip comes before anything is built. A skip in SetUp also keeps the test body from
        // running, so the null pointers below are not used.
        if (!test_support::WebDAVTestServer::isAvailable()) {
            GTEST_SKIP() << "Apache with mod_dav is not installed";
        }
        webdav = std::make_unique<test_support::WebDAVTestServer>();
        account = std::make_shared<SyncAccount>(
            settings, secrets, std::make_shared<WebDAVSignInCheck>(webdav->clientConfiguration()));
        dialog = std::make_unique<SyncAccountDialog>(account);
        ASSERT_TRUE(test_support::showAndExpose(dialog.get()));
        // QApplication has a focus widget only while one of its windows is active, and the tests
        // send keys to the focused widget.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    QLineEdit* field(const QString& name) const {
        return test_support::findByName<QLineEdit>(dialog.get(), name);
    }

    // Presses Return where the focus is, as a person would, and waits for the sign-in it starts.
    void pressReturn() {
        QSignalSpy finished(dialog.get(), &SyncAccountDialog::finishedWork);
        // The key goes to whichever widget has the focus and not to a named one, so a refusal that
        // left the focus in the wrong place would show in the next sign-in.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Return);
        ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return finished.count() == 1; },
                                                     std::chrono::seconds(60)));
        // Handles what the result has posted, before the caller looks at focus and text.
        QApplication::processEvents();
    }

    QString status() const {
        return test_support::findByName<QLabel>(dialog.get(), u"sync-status"_s)->text();
    }

    void expectNothingKept() {
        // Writes out pending changes first, so the keys below reflect the file and not only what
        // is in memory.
        settings->sync();
        EXPECT_TRUE(settings->allKeys().isEmpty()) << settings->allKeys().join(u' ').toStdString();
        EXPECT_TRUE(secrets->secrets.isEmpty());
        EXPECT_FALSE(account->configuration().has_value());
    }

    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    std::shared_ptr<MapSecretStore> secrets = std::make_shared<MapSecretStore>();
    std::unique_ptr<test_support::WebDAVTestServer> webdav;
    std::shared_ptr<SyncAccount> account;
    // Declared after the account and the server, so it is destroyed before them.
    std::unique_ptr<SyncAccountDialog> dialog;
};

TEST_F(SyncAccountDialogServerTest, ARefusalKeepsWhatWasTypedAndTheFocusOnTheFieldToCorrect) {
    QLineEdit* address = field(u"sync-address"_s);
    QLineEdit* userName = field(u"sync-user-name"_s);
    QLineEdit* password = field(u"sync-password"_s);
    const QString missing = u"https://127.0.0.1:%1/dav/missing/"_s.arg(webdav->port());
    address->setFocus();
    QTest::keyClicks(address, missing);
    QTest::keyClick(address, Qt::Key_Tab);
    QTest::keyClicks(userName, webdav->userName());
    QTest::keyClick(userName, Qt::Key_Tab);
    // Two Tab presses have to lead from the address over the user name to the password.
    ASSERT_EQ(QApplication::focusWidget(), password);
    QTest::keyClicks(password, webdav->password());

    // A folder that is not there: the address is to be corrected.
    pressReturn();
    // The server itself answers here: the folder in the address does not exist, which gives status
    // 404 before the password matters to the message.
    EXPECT_EQ(status(),
              u"There is no folder at this address on the sync server. (HTTP status 404)"_s);
    expectNothingKept();
    EXPECT_EQ(QApplication::focusWidget(), address);
    EXPECT_EQ(address->selectedText(), missing);
    EXPECT_EQ(password->text(), webdav->password());

    // Typing replaces the selected address; a wrong password is to be corrected next.
    QTest::keyClicks(address, webdav->collectionURL());
    // setText does not move the focus, which stays on the address. The focus found on the password
    // later is therefore the work of the refusal.
    password->setText(u"wrong"_s);
    // Created after the first refusal, so it records the second one alone, and a single alert
    // means that the message was announced once.
    test_support::AccessibilityEventRecorder announcements;
    pressReturn();
    EXPECT_EQ(status(), u"The sync server did not accept the user name and password. (HTTP "
                        u"status 401)"_s);
    expectNothingKept();
    EXPECT_EQ(password->text(), u"wrong"_s);
    EXPECT_EQ(QApplication::focusWidget(), password);
    // Said, not only shown: the message describes the field to correct, and is announced.
    EXPECT_EQ(password->accessibleDescription(), status());
    // The address was the field to correct in the first refusal; a description from then must not
    // linger.
    EXPECT_TRUE(address->accessibleDescription().isEmpty());
    const auto alerts = announcements.eventsOf(QAccessible::Alert);
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts.front().name, status());
    EXPECT_TRUE(
        test_support::findByName<QPushButton>(dialog.get(), u"sync-sign-in"_s)->isDefault());

    // Return signs in again (not Close): with the right password the account is kept.
    QTest::keyClicks(password, webdav->password());
    // The right password was typed without clearing the field, so this sign-in succeeds only if
    // the refusal had selected the rejected text.
    pressReturn();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(status(), u"Signed in. Channels will sync with this account."_s);
    // The extra parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(account->configuration(),
              (SyncAccountConfiguration{webdav->collectionURL(), webdav->userName()}));
    EXPECT_EQ(secrets->secrets.value(account->configuration()->secretKey()), webdav->password());
    EXPECT_TRUE(password->text().isEmpty());
}

// Closing the dialog while the server has not answered yet gives the sign-in up: the request
// is abandoned, and the account is not kept, even though the server would have taken it. The
// server is reached through a proxy that holds the connection until the test lets it through.
TEST(SyncAccountDialogClosing, ClosingWhileTheServerIsAskedGivesTheSignInUpAndKeepsNothing) {
    if (!test_support::WebDAVTestServer::isAvailable()) {
        GTEST_SKIP() << "Apache with mod_dav is not installed";
    }
    test_support::WebDAVTestServer webdav;
    test_support::ConnectTestProxy proxy(webdav.port());
    ChannelTransferConfiguration transfer = webdav.clientConfiguration();
    transfer.proxy = proxy.networkProxy();
    QTemporaryDir folder;
    const auto settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    const auto secrets = std::make_shared<MapSecretStore>();
    const auto account = std::make_shared<SyncAccount>(
        settings, secrets, std::make_shared<WebDAVSignInCheck>(transfer));
    // Counts from before the first sign-in, so a change announced by the abandoned one would be
    // seen.
    QSignalSpy changed(account.get(), &SyncAccount::changed);
    SyncAccountDialog dialog(account);
    ASSERT_TRUE(test_support::showAndExpose(&dialog));
    // The default https port, which the proxy tunnels to the server.
    const QString address = u"https://127.0.0.1/dav/"_s;
    dialog.addressField()->setText(address);
    dialog.userNameField()->setText(webdav.userName());
    dialog.passwordField()->setText(webdav.password());
    QSignalSpy finished(&dialog, &SyncAccountDialog::finishedWork);

    // Held before the click; otherwise the connection could go through and the sign-in finish
    // before the dialog is closed.
    proxy.holdConnections();
    dialog.signInButton()->click();
    // One requested authority shows that the client has reached the proxy and is waiting there, so
    // the close below falls in the middle of the work and not before it.
    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] { return proxy.requestedAuthorities().size() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(dialog.isWorking());
    test_support::findByName<QPushButton>(&dialog, u"sync-close"_s)->click();
    EXPECT_FALSE(dialog.isVisible());
    // Let through only after the close, when a request that had not been given up could still
    // reach the server. The wait covers both the end of the dialog's work and the end of the
    // tunnels, so the checks below do not run too early to notice one.
    proxy.releaseConnections();
    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] { return finished.count() == 1 && proxy.openTunnelCount() == 0; },
        std::chrono::seconds(60)));

    settings->sync();
    EXPECT_TRUE(settings->allKeys().isEmpty()) << settings->allKeys().join(u' ').toStdString();
    EXPECT_TRUE(secrets->secrets.isEmpty());
    EXPECT_FALSE(account->configuration().has_value());
    EXPECT_EQ(changed.count(), 0);
    // A PROPFIND seen by the server would mean that the sign-in had gone on asking after the
    // close.
    EXPECT_FALSE(webdav.requestMethods().contains(u"PROPFIND"_s));
    EXPECT_FALSE(dialog.isWorking());

    // The same sign-in, left to finish, is taken: the way through the proxy works.
    ASSERT_TRUE(test_support::showAndExpose(&dialog));
    // The fields are filled again, so this part does not depend on whether closing the dialog
    // cleared them.
    dialog.addressField()->setText(address);
    dialog.userNameField()->setText(webdav.userName());
    dialog.passwordField()->setText(webdav.password());
    dialog.signInButton()->click();
    // The spy still holds the signal of the abandoned sign-in, so the second one brings the count
    // to 2.
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return finished.count() == 2; },
                                                 std::chrono::seconds(60)));
    EXPECT_EQ(account->configuration(), (SyncAccountConfiguration{address, webdav.userName()}))
        << dialog.statusLabel()->text().toStdString();
    // The single change belongs to this sign-in; the count was still 0 after the abandoned one.
    EXPECT_EQ(changed.count(), 1);
}

// The room QLineEdit gives its text: the style's contents rectangle less the text margins and
// the two pixels it keeps on either side.
int textRoom(const QLineEdit* edit) {
    // The option is filled by hand because QLineEdit's own initStyleOption is protected. The frame
    // width has to be set before the style is asked, since the contents rectangle depends on it.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // Contents 300 pixels wide with text margins of 5 on each side leave 300 - 10 - 4 = 286 for
    // the text.
    return contents.marginsRemoved(edit->textMargins()).width() - 4;
}

TEST(SyncAccountDialogLayout, TheExampleAddressShowsWholeInAnyFontSize) {
    QTemporaryDir folder;
    auto settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    SyncAccountDialog dialog(
        std::make_shared<SyncAccount>(settings, std::make_shared<MapSecretStore>(),
                                      std::make_shared<test_support::AcceptingSignInCheck>()));
    ASSERT_TRUE(test_support::showAndExpose(&dialog));
    auto* address = test_support::findByName<QLineEdit>(&dialog, u"sync-address"_s);
    const QString placeholder = address->placeholderText();
    // An empty placeholder has no width and would fit any field, so its ending is checked first.
    ASSERT_TRUE(placeholder.endsWith(u"/Orrisweave/"_s));
    for (const qreal scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        // Each round starts from the application's font, so the factors do not build on one
        // another.
        QFont font = QApplication::font();
        // A font sized in pixels reports a point size of -1, so the size that is really set gets
        // scaled: 13 pixels times 1.5 is 19.5, rounded to 20.
        if (font.pointSizeF() > 0) {
            font.setPointSizeF(font.pointSizeF() * scale);
        } else {
            font.setPixelSize(qRound(font.pixelSize() * scale));
        }
        dialog.setFont(font);
        // Gives the dialog the size it asks for with the new font. The address field has to ask
        // for enough width itself, as nothing here widens it.
        dialog.adjustSize();
        QApplication::processEvents();
        EXPECT_GE(textRoom(address), address->fontMetrics().horizontalAdvance(placeholder))
            << address->width();
    }
}

} // namespace
} // namespace orrisweave
