#include "app/management/sync/sync_account.h"
#include "app/shell/sync_account_dialog.h"
#include "tests/support/run_task.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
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
