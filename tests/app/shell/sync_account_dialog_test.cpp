#include "app/management/sync/sync_account.h"
#include "app/shell/sync_account_dialog.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

class MapSecretStore final : public SyncSecretStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override {
        std::optional<QString> secret;
        if (secrets.contains(key)) {
            secret = secrets.value(key);
        }
        co_return secret;
    }
    QCoro::Task<void> writeSecret(QString key, QString secret) override {
        secrets.insert(key, secret);
        co_return;
    }
    QCoro::Task<void> deleteSecret(QString key) override {
        secrets.remove(key);
        co_return;
    }

    QHash<QString, QString> secrets;
};

// A secret service that keeps nothing, failing as the desktop's service does.
class FailingSecretStore final : public SyncSecretStore {
public:
    explicit FailingSecretStore(SyncSecretStoreError error) : error_(std::move(error)) {}

    QCoro::Task<std::optional<QString>> readSecret(QString) override {
        throw error_;
        co_return std::nullopt;
    }
    QCoro::Task<void> writeSecret(QString, QString) override {
        throw error_;
        co_return;
    }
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
        QSignalSpy finished(&dialog, &SyncAccountDialog::finishedWork);
        action();
        ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return finished.count() == 1; }));
    }

    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    std::shared_ptr<MapSecretStore> secrets = std::make_shared<MapSecretStore>();
    std::shared_ptr<SyncAccount> account = std::make_shared<SyncAccount>(settings, secrets);
    SyncAccountDialog dialog{account};
};

TEST_F(SyncAccountDialogTest, SigningInKeepsTheAccountAndThePasswordOnlyInTheSecretStore) {
    EXPECT_EQ(dialog.statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(dialog.signOutButton()->isEnabled());
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
    dialog.addressField()->setText(u"https://cloud.example/dav"_s);
    dialog.userNameField()->setText(u"reader"_s);
    dialog.passwordField()->setText(u"s3cret"_s);
    finish([&] { dialog.signInButton()->click(); });

    const std::optional<SyncAccountConfiguration> configuration = account->configuration();
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->collectionAddress, u"https://cloud.example/dav/");
    EXPECT_EQ(configuration->userName, u"reader");
    EXPECT_EQ(secrets->secrets.value(configuration->secretKey()), u"s3cret");
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    EXPECT_TRUE(dialog.signOutButton()->isEnabled());
    EXPECT_FALSE(dialog.statusLabel()->text().contains(u"s3cret"));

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
    finish([&] { dialog.signIn(); });
    EXPECT_FALSE(account->configuration().has_value());
    EXPECT_TRUE(secrets->secrets.isEmpty());
    EXPECT_EQ(dialog.statusLabel()->text(),
              SyncAccountError(SyncAccountError::Reason::invalidAddress).errorDescription());
    EXPECT_TRUE(dialog.signInButton()->isEnabled());
}

TEST_F(SyncAccountDialogTest, SaysSoWhileTheServerIsKnownNotToCheckForConcurrentChanges) {
    QLabel* warning = dialog.findChild<QLabel*>(u"sync-concurrency-warning"_s);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->textFormat(), Qt::PlainText);
    EXPECT_EQ(warning->text(), u"This server does not check for concurrent changes; edits made on "
                               u"two computers at once may overwrite each other."_s);
    EXPECT_TRUE(warning->isHidden()) << "not known yet";
    account->setServerChecksConcurrentChanges(false);
    EXPECT_FALSE(warning->isHidden());
    account->setServerChecksConcurrentChanges(true);
    EXPECT_TRUE(warning->isHidden());

    // Another account's server is not known yet.
    account->setServerChecksConcurrentChanges(false);
    dialog.addressField()->setText(u"https://cloud.example/other/"_s);
    dialog.userNameField()->setText(u"reader"_s);
    dialog.passwordField()->setText(u"s3cret"_s);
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
    auto secrets = std::make_shared<FailingSecretStore>(
        SyncSecretStoreError::fromServiceFailure(missingCollection));
    auto account = std::make_shared<SyncAccount>(settings, secrets);
    SyncAccountDialog dialog(account);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QList<QLineEdit*> fields{dialog.addressField(), dialog.userNameField(),
                                   dialog.passwordField()};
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
    QApplication::processEvents();

    const QString status = dialog.statusLabel()->text();
    EXPECT_TRUE(status.startsWith(u"The password could not be kept in the desktop's keyring"_s))
        << status.toStdString();
    EXPECT_TRUE(status.contains(u"no keyring"_s)) << status.toStdString();
    EXPECT_FALSE(status.contains(u"/org/freedesktop"_s)) << status.toStdString();
    EXPECT_FALSE(account->configuration().has_value());
    // What was typed stays for another try.
    EXPECT_EQ(dialog.passwordField()->text(), u"s3cret"_s);
    EXPECT_EQ(dialog.userNameField()->text(), u"reader"_s);
    EXPECT_EQ(dialog.addressField()->text(), u"https://cloud.example/dav"_s);

    // The message takes more lines; the dialog grows for them and the fields keep their height.
    QLabel* label = dialog.statusLabel();
    ASSERT_GT(label->heightForWidth(label->width()), label->fontMetrics().height() * 2 - 1);
    EXPECT_GT(dialog.height(), heightBefore);
    for (QLineEdit* field : fields) {
        EXPECT_EQ(field->height(), fieldHeight);
    }
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_TRUE(dialog.rect().contains(QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size())));
}

TEST(SyncAccountDialogKeyring, TellsAMissingKeyringFromOtherServiceFailures) {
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
        EXPECT_EQ(error.plainReason().contains(c.detail), c.showsDetail);
    }
}

} // namespace
} // namespace orrisweave
