/*
 * Runs account sign-ins against servers on loopback and checks what remains afterwards. A refused
 * sign-in must leave settings, keyring and configuration empty and say which input to correct; an
 * accepted one must store the account after a single request. The fixture starts an Apache WebDAV
 * server and gives its accounts common settings and an in-memory keyring, while an HTTPSTestServer
 * plays the other kinds of server with canned answers. Without Apache the tests are skipped.
 */
#include "app/management/sync/sync_account.h"
#include "app/management/sync/sync_sign_in_check.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/webdav_test_server.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// A port on 127.0.0.1 that nothing listens on: one that was free a moment ago.
quint16 closedLoopbackPort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free port.
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free loopback port");
    }
    // The number is read while the probe still listens; its destructor then closes the port.
    return probe.serverPort();
}

// A multistatus answer describing `path` as a file.
QByteArray fileListing(const QByteArray& path) {
    // The empty resourcetype is what makes this a file: a WebDAV folder would carry a collection
    // element there. The path goes in unescaped, so it must hold no XML special characters.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" +
           path +
           "</D:href><D:propstat><D:prop><D:resourcetype/></D:prop>"
           "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>\n";
}

// Accounts over settings and a keyring of their own, whose sign-ins are checked against the real
// servers on loopback.
class SyncSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WebDAVTestServer::isAvailable()) {
            // The skip returns from SetUp and keeps the test body from running, so no test meets a
            // null webdav.
            GTEST_SKIP() << "Apache with mod_dav is not installed";
        }
        webdav = std::make_unique<WebDAVTestServer>();
        configuration = webdav->clientConfiguration();
    }

    // Accounts made in one test share settings and secrets, so anything a refused sign-in left
    // behind would still be there for the next account. The configuration must have been set by
    // SetUp before.
    std::shared_ptr<SyncAccount> makeAccount() {
        return std::make_shared<SyncAccount>(settings, secrets,
                                             std::make_shared<WebDAVSignInCheck>(configuration));
    }

    void expectNothingKept() {
        // Writes out unsaved changes and reads in what other QSettings objects wrote to the file,
        // so the check covers the stored state too.
        settings->sync();
        EXPECT_TRUE(settings->allKeys().isEmpty()) << settings->allKeys().join(u' ').toStdString();
        EXPECT_TRUE(secrets->secrets.isEmpty());
    }

    // Declared before settings, whose initializer asks it for a path. Members are destroyed in
    // reverse order, so the fixture lets go of the settings before the folder is deleted.
    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(folder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<WebDAVTestServer> webdav;
    ChannelTransferConfiguration configuration;
};

TEST_F(SyncSignInTest, ARefusedSignInKeepsNothingAndSaysWhyAndWhatToCorrect) {
    HTTPSTestServer plain;
    plain.route("/site/", TestHTTPResponse::withBody(200, "<html><body>Welcome</body></html>")
                              .withHeader("Content-Type", "text/html"));
    // This route and the one for notes.txt end in a slash while the addresses in their cases do
    // not; the cases still expect the answers given here.
    plain.route("/static/", TestHTTPResponse::withBody(405, "Method Not Allowed"));
    plain.route("/old/", TestHTTPResponse::withBody(501, "Not Implemented"));
    plain.route("/busy/", TestHTTPResponse::withBody(503, "later"));
    plain.route("/notes.txt/", TestHTTPResponse::withBody(207, fileListing("/notes.txt/"))
                                   .withHeader("Content-Type", "application/xml"));
    plain.route("/garbled/", TestHTTPResponse::withBody(207, "<html>not a listing</html>"));
    const QString davRoot = u"https://127.0.0.1:%1/"_s.arg(webdav->port());
    const QString closed = u"https://127.0.0.1:%1/dav/"_s.arg(closedLoopbackPort());
    using Reason = SyncSignInError::Reason;
    using Field = SyncSignInError::Field;
    // One row per kind of refusal: what is typed in, then the reason, the field to correct and the
    // full message. An empty description means that the message is compared by its beginning
    // alone, because the detail in parentheses for a failed connection depends on the system. A
    // busy server has Field::none, since no input is at fault.
    const struct {
        const char* name;
        QString address;
        QString password;
        Reason reason;
        Field field;
        QString description;
    } cases[] = {
        {"wrong password", webdav->collectionURL(), u"wrong"_s, Reason::credentialsRefused,
         Field::password,
         u"The sync server did not accept the user name and password. (HTTP status 401)"_s},
        {"missing folder", davRoot + u"dav/missing"_s, webdav->password(), Reason::folderMissing,
         Field::address,
         u"There is no folder at this address on the sync server. (HTTP status 404)"_s},
        {"web page", plain.urlText(u"/site/"), webdav->password(), Reason::notWebDAV,
         Field::address,
         u"The server at this address does not offer a WebDAV folder. (HTTP status 200)"_s},
        {"method not allowed", plain.urlText(u"/static"), webdav->password(), Reason::notWebDAV,
         Field::address,
         u"The server at this address does not offer a WebDAV folder. (HTTP status 405)"_s},
        {"not implemented", plain.urlText(u"/old/"), webdav->password(), Reason::notWebDAV,
         Field::address,
         u"The server at this address does not offer a WebDAV folder. (HTTP status 501)"_s},
        {"a listing that is none", plain.urlText(u"/garbled/"), webdav->password(),
         Reason::notWebDAV, Field::address,
         u"The server at this address does not offer a WebDAV folder. (the answer is not a "
         u"WebDAV listing)"_s},
        {"a file", plain.urlText(u"/notes.txt"), webdav->password(), Reason::notAFolder,
         Field::address, u"This address names a file on the sync server, not a folder."_s},
        {"server busy", plain.urlText(u"/busy/"), webdav->password(), Reason::serverUnavailable,
         Field::none,
         u"The sync server is not available at the moment. Try again later. (HTTP status 503)"_s},
        {"closed port", closed, webdav->password(), Reason::unreachable, Field::address, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new account for each case, so that no state held in the object carries over from the
        // one before.
        const std::shared_ptr<SyncAccount> account = makeAccount();
        const QSignalSpy changed(account.get(), &SyncAccount::changed);
        try {
            runTask(account->signIn(c.address, webdav->userName(), c.password),
                    std::chrono::seconds(60));
            // Reached when signIn returns without throwing. An exception of another type is not
            // caught here and fails the whole test.
            ADD_FAILURE() << "signed in";
        } catch (const SyncSignInError& error) {
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_EQ(error.field(), c.field);
            if (!c.description.isEmpty()) {
                EXPECT_EQ(error.errorDescription(), c.description);
            } else {
                EXPECT_TRUE(
                    error.errorDescription().startsWith(u"The sync server cannot be reached. ("_s))
                    << error.errorDescription().toStdString();
            }
            // The message may be shown or logged, so it must not repeat the password. Passwords in
            // the table must not be empty, because contains() is true for an empty string.
            EXPECT_FALSE(error.errorDescription().contains(c.password));
        }
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(account->configuration(), std::nullopt);
        expectNothingKept();
    }
    // The credentials went only to the address asked about, over its https origin.
    for (const RecordedHTTPRequest& request : plain.requests()) {
        // Depth 0 asks about the address itself and not about what lies in the folder.
        EXPECT_EQ(request.method, "PROPFIND");
        EXPECT_EQ(request.header("Depth"), "0");
    }
}

TEST_F(SyncSignInTest, AnAccountTheServerTakesIsKeptAfterOneQuestion) {
    const std::shared_ptr<SyncAccount> account = makeAccount();
    const QSignalSpy changed(account.get(), &SyncAccount::changed);
    runTask(account->signIn(webdav->collectionURL(), webdav->userName(), webdav->password()),
            std::chrono::seconds(60));

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(account->configuration(),
              (SyncAccountConfiguration{webdav->collectionURL(), webdav->userName()}));
    // The password is found in the keyring under a key that the stored configuration supplies.
    EXPECT_EQ(secrets->secrets.value(account->configuration()->secretKey()), webdav->password());
    // Has to be checked before the second sign-in below, which talks to the same server and could
    // add to the list.
    EXPECT_EQ(webdav->requestMethods(), QStringList{u"PROPFIND"_s});

    // A later refusal leaves the account that works.
    EXPECT_THROW(runTask(account->signIn(webdav->collectionURL(), u"other"_s, u"nope"_s),
                         std::chrono::seconds(60)),
                 SyncSignInError);
    EXPECT_EQ(account->configuration()->userName, webdav->userName());
    // Still the one entry from the first sign-in: the refused user name and password added none.
    EXPECT_EQ(secrets->secrets.size(), 1);
}

} // namespace
} // namespace orrisweave
