#include "app/shell/application_updater.h"
#include "app/shell/reader_main_menu.h"
#include "app/shell/reader_sheets.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::HTTPSTestServer;
using test_support::runTask;
using test_support::TestHTTPResponse;

// An Ed25519 key pair made for the test, and signatures by it.
class TestSigningKey {
public:
    TestSigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key_);
        EVP_PKEY_CTX_free(context);
    }
    ~TestSigningKey() { EVP_PKEY_free(key_); }
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    QString publicKeyBase64() const {
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return QString::fromLatin1(raw.toBase64());
    }

    QByteArray signatureBase64(const QByteArray& message) const {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size()));
        EVP_MD_CTX_free(context);
        return signature.toBase64();
    }

private:
    EVP_PKEY* key_ = nullptr;
};

const QString validKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());

TEST(ApplicationUpdaterTest, ConfigurationNeedsAnHTTPSFeedAndA32ByteKey) {
    const struct {
        QString feed;
        QString key;
        bool valid;
    } cases[] = {
        {u"https://updates.example.com/feed.json"_s, validKey, true},
        {u"HTTPS://updates.example.com/feed.json"_s, validKey, true},
        {u"http://updates.example.com/feed.json"_s, validKey, false},
        {u"https://user@updates.example.com/feed.json"_s, validKey, false},
        {u"https://user:secret@updates.example.com/feed.json"_s, validKey, false},
        {u"https:///feed.json"_s, validKey, false},
        {u""_s, validKey, false},
        {u"https://updates.example.com/feed.json"_s,
         QString::fromLatin1(QByteArray(31, 'k').toBase64()), false},
        {u"https://updates.example.com/feed.json"_s,
         QString::fromLatin1(QByteArray(33, 'k').toBase64()), false},
        {u"https://updates.example.com/feed.json"_s, u"not base64!"_s, false},
        {u"https://updates.example.com/feed.json"_s, u""_s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validateUpdaterConfiguration({c.feed, c.key}), c.valid)
            << c.feed.toStdString() << " " << c.key.toStdString();
    }
}

TEST(ApplicationUpdaterTest, TheEnvironmentSwitchesUpdatesOffOnlyForTestsAndTheValueOne) {
    const ApplicationUpdateSettings settings{u"https://updates.example.com/feed.json"_s, validKey};
    const struct {
        QString name;
        QString value;
        bool on;
    } cases[] = {
        {u"XCTestConfigurationFilePath"_s, u""_s, false},
        {u"ORRISWEAVE_DISABLE_APP_UPDATES"_s, u"1"_s, false},
        {u"ORRISWEAVE_DISABLE_APP_UPDATES"_s, u"0"_s, true},
        {u"ORRISWEAVE_DISABLE_APP_UPDATES"_s, u"true"_s, true},
        {u"ORRISWEAVE_DISABLE_APP_UPDATES"_s, u""_s, true},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        environment.insert(c.name, c.value);
        ApplicationUpdater updater(environment, settings, u"1.0.0"_s);
        QMenu menu;
        updater.installUpdateMenuItem(&menu);
        const QAction* item = menu.findChild<QAction*>(u"check-for-app-updates"_s);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->isEnabled(), c.on) << c.name.toStdString() << "=" << c.value.toStdString();
    }
    ApplicationUpdater unconfigured(QProcessEnvironment(), {}, u"1.0.0"_s);
    EXPECT_FALSE(unconfigured.isUpdateItemEnabled());
}

TEST(ApplicationUpdaterTest, TheMenuItemIsAddedOnceAfterTheFirstItem) {
    ApplicationUpdater updater(QProcessEnvironment(), {}, u"1.0.0"_s);
    QMenu empty;
    updater.installUpdateMenuItem(&empty);
    ASSERT_EQ(empty.actions().size(), 1);
    EXPECT_EQ(empty.actions().at(0)->objectName(), u"check-for-app-updates"_s);
    EXPECT_EQ(shownMenuText(empty.actions().at(0)->text()), u"Check for Updates…"_s);

    QMenu menu;
    menu.addAction(u"About Orrisweave"_s);
    menu.addAction(u"Settings…"_s);
    updater.installUpdateMenuItem(&menu);
    updater.installUpdateMenuItem(&menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions().at(1)->objectName(), u"check-for-app-updates"_s);
    EXPECT_FALSE(menu.actions().at(1)->isEnabled());
}

TEST(ApplicationUpdaterTest, AnItemAlreadyInTheMenuIsRetargetedAndEnabledNotDuplicated) {
    ApplicationUpdater updater(QProcessEnvironment(),
                               {u"https://updates.example.com/feed.json"_s, validKey}, u"1.0.0"_s);
    QMenu menu;
    menu.addAction(u"About Orrisweave"_s);
    // Made elsewhere and only added to the menu: the menu is not its parent.
    QAction existing(u"Check for Updates…"_s);
    existing.setObjectName(u"check-for-app-updates"_s);
    existing.setEnabled(false);
    menu.addAction(&existing);

    updater.installUpdateMenuItem(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions().at(1), &existing);
    EXPECT_TRUE(existing.isEnabled());
}

TEST(ApplicationUpdaterTest, VersionsCompareNumberByNumber) {
    EXPECT_TRUE(isNewerVersion(u"1.10.0", u"1.9.9"));
    EXPECT_TRUE(isNewerVersion(u"2", u"1.99"));
    EXPECT_FALSE(isNewerVersion(u"1.0", u"1.0.0"));
    EXPECT_FALSE(isNewerVersion(u"1.0.0", u"1.0.1"));
    EXPECT_FALSE(isNewerVersion(u"1.x", u"1.0"));
    EXPECT_FALSE(isNewerVersion(u"", u"1.0"));
}

class UpdateFeedServerTest : public ::testing::Test {
protected:
    void serve(const QByteArray& feed, const QByteArray& signature) {
        server.route("/feed.json", TestHTTPResponse::withBody(200, feed));
        server.route("/feed.json.sig", TestHTTPResponse::withBody(200, signature));
    }
    HTTPSTestServer server;
    TestSigningKey signingKey;
    const QByteArray feed =
        R"({"version": "1.2.0", "releasePage": "https://orrisweave.example/releases/1.2.0", )"
        R"("notes": "<b>Faster</b> start"})";
};

TEST_F(UpdateFeedServerTest, ASignedNewerFeedIsOfferedAndShownInADialog) {
    serve(feed, signingKey.signatureBase64(feed));
    ApplicationUpdateController updates(
        {server.urlText(u"/feed.json"), signingKey.publicKeyBase64()}, u"1.0.0"_s,
        server.clientConfiguration());
    const std::optional<ApplicationUpdateFeed> release = runTask(updates.fetchNewerRelease());
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, u"1.2.0"_s);
    EXPECT_EQ(release->releasePage.absoluteString(),
              u"https://orrisweave.example/releases/1.2.0"_s);

    QWidget window;
    window.show();
    bool finished = false;
    QObject::connect(&updates, &ApplicationUpdateController::checkFinished,
                     [&finished] { finished = true; });
    updates.checkForUpdates(&window);
    EXPECT_FALSE(updates.canCheckForUpdates());
    test_support::spinEventLoopUntil([&finished] { return finished; });
    auto* dialog = window.findChild<QMessageBox*>(u"app-update-dialog"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), u"Orrisweave 1.2.0 is available."_s);
    EXPECT_EQ(dialog->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_NE(dialog->findChild<QPushButton*>(u"app-update-open-release"_s), nullptr);
    EXPECT_TRUE(updates.canCheckForUpdates());
}

TEST_F(UpdateFeedServerTest, TheOutcomeWaitsForASheetAlreadyUp) {
    const QByteArray same = R"({"version": "1.0.0", "releasePage": "https://o.example/"})";
    serve(same, signingKey.signatureBase64(same));
    ApplicationUpdateController updates(
        {server.urlText(u"/feed.json"), signingKey.publicKeyBase64()}, u"1.0.0"_s,
        server.clientConfiguration());
    QWidget window;
    window.resize(640, 480);
    window.show();
    QMessageBox* first = presentAlert(&window, ReaderAlert{u"First"_s, {}, {}, {}});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->isVisible());

    bool finished = false;
    QObject::connect(&updates, &ApplicationUpdateController::checkFinished,
                     [&finished] { finished = true; });
    updates.checkForUpdates(&window);
    ASSERT_TRUE(test_support::spinEventLoopUntil([&finished] { return finished; }));
    auto* outcome = window.findChild<QMessageBox*>(u"app-update-dialog"_s);
    ASSERT_NE(outcome, nullptr);
    EXPECT_FALSE(outcome->isVisible());
    EXPECT_EQ(attachedSheet(&window), first);

    first->accept();
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return outcome->isVisible(); }));
    EXPECT_EQ(attachedSheet(&window), outcome);
    EXPECT_EQ(outcome->text(), u"Orrisweave is up to date."_s);
}

TEST_F(UpdateFeedServerTest, AFeedWithABadSignatureIsRefusedBeforeItIsRead) {
    const QByteArray other = R"({"version": "9.0.0", "releasePage": "https://evil.example/"})";
    const struct {
        QByteArray body;
        QByteArray signature;
    } cases[] = {
        {other, signingKey.signatureBase64(feed)},
        {feed, TestSigningKey().signatureBase64(feed)},
        {feed, "not a signature"},
        {feed, ""},
    };
    for (const auto& c : cases) {
        serve(c.body, c.signature);
        ApplicationUpdateController updates(
            {server.urlText(u"/feed.json"), signingKey.publicKeyBase64()}, u"1.0.0"_s,
            server.clientConfiguration());
        try {
            runTask(updates.fetchNewerRelease());
            ADD_FAILURE() << "accepted " << c.signature.toStdString();
        } catch (const ApplicationUpdateError& error) {
            EXPECT_EQ(error.code(), ApplicationUpdateError::Code::invalidSignature);
        }
    }
}

TEST_F(UpdateFeedServerTest, ACurrentBuildIsToldItIsUpToDate) {
    const QByteArray same = R"({"version": "1.0.0", "releasePage": "https://o.example/"})";
    serve(same, signingKey.signatureBase64(same));
    ApplicationUpdateController updates(
        {server.urlText(u"/feed.json"), signingKey.publicKeyBase64()}, u"1.0.0"_s,
        server.clientConfiguration());
    EXPECT_FALSE(runTask(updates.fetchNewerRelease()).has_value());
}

TEST_F(UpdateFeedServerTest, TheMenuItemShowsTheOutcomeOverTheReaderWindowNotOverTheMenu) {
    const QByteArray same = R"({"version": "1.0.0", "releasePage": "https://o.example/"})";
    serve(same, signingKey.signatureBase64(same));
    QMainWindow window;
    QMenu* application = window.menuBar()->addMenu(u"Orrisweave"_s);
    application->addAction(u"Sync Account…"_s);
    ApplicationUpdater updater(QProcessEnvironment(),
                               {server.urlText(u"/feed.json"), signingKey.publicKeyBase64()},
                               u"1.0.0"_s, server.clientConfiguration());
    updater.installUpdateMenuItem(application);
    window.show();
    QAction* item = application->actions().at(1);
    ASSERT_EQ(item->objectName(), u"check-for-app-updates"_s);
    ASSERT_TRUE(item->isEnabled());

    item->trigger();
    EXPECT_FALSE(item->isEnabled());
    QMessageBox* dialog = nullptr;
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] {
        dialog = window.findChild<QMessageBox*>(u"app-update-dialog"_s);
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->text(), u"Orrisweave is up to date."_s);
    EXPECT_TRUE(item->isEnabled());
}

} // namespace
} // namespace orrisweave
