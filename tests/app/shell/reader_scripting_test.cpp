#include "app/shell/reader_instance_channel.h"
#include "app/shell/reader_scripting.h"
#include "app/shell/reader_sheets.h"
#include "core/library/installation_storage.h"
#include "core/model/file_error.h"
#include "tests/app/management/channel_manager_test_support.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/private_dbus_session.h"

#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

const QString failed = u"org.orrisweave.Reader1.Error.Failed"_s;
const QString invalidArgs = u"org.freedesktop.DBus.Error.InvalidArgs"_s;
const QString addressMessage =
    u"Enter a valid HTTPS Channel address without credentials or a fragment."_s;
const QString sheetMessage =
    u"Dismiss the reader\u2019s open dialog before changing its selection."_s;

// The test server under the name "x.example", reached through the CONNECT test proxy, so that
// scripts subscribe to ordinary public addresses while every byte stays on this machine.
const TestIdentity& exampleIdentity() {
    static const TestIdentity identity =
        TestCertificateAuthority::shared().issueServerIdentity({u"x.example"_s}, {});
    return identity;
}

class ReaderScriptingTest : public ::testing::Test {
protected:
    ReaderScriptingTest()
        : storage_("ORRISWEAVE_STORAGE_DIRECTORY", QFile::encodeName(folder.path())),
          server(TestCertificateAuthority::shared(), exampleIdentity(), QHostAddress::LocalHost),
          proxy(server.port()) {}

    void SetUp() override {
        ChannelTransferConfiguration transfer;
        transfer.additionalTrustedCertificates = {TestCertificateAuthority::shared().certificate()};
        transfer.proxy = proxy.networkProxy();
        client = std::make_shared<GatedHTTPClient>(std::make_shared<URLSessionChannelHTTPClient>(
            transfer, ChannelClientLimits::standard()));
        ChannelManager::Configuration configuration;
        configuration.transfer = transfer;
        configuration.makeLibrary = fileLibraryFactory(client);
        manager = std::make_unique<ChannelManager>(std::move(configuration));
        window.show();
        scripting = std::make_unique<ReaderScripting>(manager.get(), &window);
        ASSERT_EQ(instance.claim(), ReaderInstanceChannel::Role::primary);
        ASSERT_TRUE(scripting->publish(instance));
    }

    void TearDown() override {
        client->interruptAll();
        scripting.reset();
        manager.reset();
        spinEventLoopUntil([] { return false; }, std::chrono::milliseconds(10));
    }

    void serve(const QByteArray& path, const QUuid& channelID, const QString& name) {
        TestHTTPResponse response =
            TestHTTPResponse::withBody(200, browseManifest(channelID, name).bytes());
        response.withHeader("Content-Type", managerContentType.toUtf8());
        server.route(path, response);
    }

    void install(const QString& address) {
        runTask(manager->installChannel(test_support::address(address)), std::chrono::seconds(30));
    }

    // Sends the call as another process on the session would, without waiting for its answer.
    QDBusPendingCall start(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            ReaderInstanceChannel::serviceName, ReaderScripting::objectPath,
            ReaderScripting::interfaceName, method);
        message.setArguments(arguments);
        return script.asyncCall(message, 60000);
    }

    QDBusMessage call(const QString& method, const QVariantList& arguments = {}) {
        QDBusPendingCall pending = start(method, arguments);
        EXPECT_TRUE(
            spinEventLoopUntil([&] { return pending.isFinished(); }, std::chrono::seconds(30)))
            << method.toStdString();
        return pending.reply();
    }

    static QList<OWScriptChannel> channelsOf(const QDBusMessage& reply) {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.signature(), u"a(sss)"_s);
        if (reply.arguments().size() != 1) {
            return {};
        }
        return qdbus_cast<QList<OWScriptChannel>>(reply.arguments().at(0));
    }

    static void expectError(const QDBusMessage& reply, const QString& name,
                            const QString& message) {
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), name);
        EXPECT_EQ(reply.errorMessage(), message);
    }

    QTemporaryDir folder;

private:
    ScopedEnvironmentVariable storage_;

protected:
    HTTPSTestServer server;
    ConnectTestProxy proxy;
    std::shared_ptr<GatedHTTPClient> client;
    std::unique_ptr<ChannelManager> manager;
    QMainWindow window;
    std::unique_ptr<ReaderScripting> scripting;
    PrivateDBusSession session;
    // Connection names are unique in the process, and each test has a bus of its own.
    QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ReaderInstanceChannel instance{session.connect(u"reader-"_s + suffix)};
    QDBusConnection script = session.connect(u"script-"_s + suffix);
};

TEST_F(ReaderScriptingTest, TheInterfaceOffersTheEightCommandsWithTheirSignaturesAndNoMore) {
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        ReaderInstanceChannel::serviceName, ReaderScripting::objectPath,
        u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s);
    QDBusPendingCall pending = script.asyncCall(introspect);
    ASSERT_TRUE(spinEventLoopUntil([&] { return pending.isFinished(); }));
    const QString xml = pending.reply().arguments().value(0).toString();
    const qsizetype start = xml.indexOf(u"<interface name=\"org.orrisweave.Reader1\">"_s);
    ASSERT_GE(start, 0) << xml.toStdString();
    const QString interface = xml.mid(start, xml.indexOf(u"</interface>"_s, start) - start);

    QStringList methods;
    static const QRegularExpression methodPattern(u"<method name=\"([A-Za-z]+)\">"_s);
    for (const QRegularExpressionMatch& match : methodPattern.globalMatch(interface)) {
        methods.append(match.captured(1));
    }
    EXPECT_EQ(methods,
              (QStringList{u"Channels"_s, u"CurrentChannel"_s, u"Show"_s, u"Remove"_s, u"Refresh"_s,
                           u"BrowseChannels"_s, u"Subscribe"_s, u"RefreshAll"_s}));
    EXPECT_FALSE(interface.contains(u"<property"_s));
    EXPECT_FALSE(interface.contains(u"<signal"_s));
    for (const QString& argument : {u"<arg type=\"a(sss)\" direction=\"out\"/>"_s,
                                    u"<arg type=\"(sss)\" direction=\"out\"/>"_s,
                                    u"<arg name=\"address\" type=\"s\" direction=\"in\"/>"_s,
                                    u"<arg name=\"uniqueID\" type=\"s\" direction=\"in\"/>"_s}) {
        EXPECT_TRUE(interface.contains(argument)) << argument.toStdString();
    }
}

TEST_F(ReaderScriptingTest, SubscribeTrimsTheAddressInstallsTheChannelAndAnswersIt) {
    serve("/", channelA, u"Alpha"_s);
    const QDBusMessage reply = call(u"Subscribe"_s, {u" https://x.example/ \n"_s});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.signature(), u"(sss)"_s);
    const auto channel = qdbus_cast<OWScriptChannel>(reply.arguments().at(0));
    EXPECT_EQ(channel.uniqueID, uuidText(channelA));
    EXPECT_EQ(channel.name, u"Alpha"_s);
    EXPECT_EQ(channel.address, u"https://x.example/"_s);
    EXPECT_EQ(proxy.requestedAuthorities(), QStringList{u"x.example:443"_s});
    ASSERT_EQ(manager->channels().size(), 1U);
    EXPECT_EQ(manager->channels().front().id, channelA);
}

TEST_F(ReaderScriptingTest, SubscribeRefusesAddressesThePolicyRefusesBeforeAskingTheLibrary) {
    for (const QString& address :
         {u"http://x.example/"_s, u"https://user@x.example/"_s, u"https://user:secret@x.example/"_s,
          u"https://x.example/#top"_s, u"https://x.example/#"_s, u"https:///path"_s, u"x.example"_s,
          u""_s}) {
        expectError(call(u"Subscribe"_s, {address}), invalidArgs, addressMessage);
    }
    EXPECT_TRUE(proxy.requestedAuthorities().isEmpty());

    // Without a library a good address is accepted first, and then fails.
    scripting.reset();
    scripting = std::make_unique<ReaderScripting>(nullptr, nullptr);
    ASSERT_TRUE(scripting->publish(instance));
    expectError(call(u"Subscribe"_s, {u"http://x.example/"_s}), invalidArgs, addressMessage);
    expectError(call(u"Subscribe"_s, {u"https://x.example/"_s}), failed,
                u"The Channel library is unavailable."_s);
}

TEST_F(ReaderScriptingTest, WithoutTheReaderOrLibraryCommandsSayWhatIsMissing) {
    scripting.reset();
    scripting = std::make_unique<ReaderScripting>(manager.get(), nullptr);
    ASSERT_TRUE(scripting->publish(instance));
    const QString someID = uuidText(channelA);
    expectError(call(u"Show"_s, {someID}), failed, u"The Orrisweave reader is unavailable."_s);
    expectError(call(u"BrowseChannels"_s), failed, u"The Orrisweave reader is unavailable."_s);

    scripting.reset();
    scripting = std::make_unique<ReaderScripting>(nullptr, &window);
    ASSERT_TRUE(scripting->publish(instance));
    for (const QString& method : {u"Remove"_s, u"Refresh"_s}) {
        expectError(call(method, {someID}), failed, u"The Channel library is unavailable."_s);
    }
    expectError(call(u"RefreshAll"_s), failed, u"The Channel library is unavailable."_s);
    EXPECT_TRUE(channelsOf(call(u"Channels"_s)).isEmpty());
    EXPECT_TRUE(channelsOf(call(u"CurrentChannel"_s)).isEmpty());
}

TEST_F(ReaderScriptingTest, ChannelsFollowTheSidebarOrderAndCurrentChannelTheReadingLocation) {
    EXPECT_TRUE(channelsOf(call(u"Channels"_s)).isEmpty());
    serve("/a", channelA, u"Alpha"_s);
    serve("/b", channelB, u"Beta"_s);
    install(u"https://x.example/a"_s);
    install(u"https://x.example/b"_s);

    const OWScriptChannel alpha{channelA, uuidText(channelA), u"Alpha"_s, u"https://x.example/a"_s};
    const OWScriptChannel beta{channelB, uuidText(channelB), u"Beta"_s, u"https://x.example/b"_s};
    EXPECT_EQ(channelsOf(call(u"Channels"_s)), (QList<OWScriptChannel>{alpha, beta}));
    runTask(manager->library()->reorderChannels({channelB, channelA}));
    EXPECT_EQ(channelsOf(call(u"Channels"_s)), (QList<OWScriptChannel>{beta, alpha}));

    // The last installed Channel was selected; the directory reads no Channel.
    EXPECT_EQ(channelsOf(call(u"CurrentChannel"_s)), QList<OWScriptChannel>{beta});
    manager->setSidebarSelection(ChannelSidebarSelection::directory());
    EXPECT_TRUE(channelsOf(call(u"CurrentChannel"_s)).isEmpty());
}

TEST_F(ReaderScriptingTest, ShowRemoveAndBrowseActOnTheManager) {
    serve("/a", channelA, u"Alpha"_s);
    serve("/b", channelB, u"Beta"_s);
    install(u"https://x.example/a"_s);
    install(u"https://x.example/b"_s);
    window.showMinimized();

    const QDBusMessage shown = call(u"Show"_s, {uuidText(channelA).toLower()});
    EXPECT_EQ(shown.type(), QDBusMessage::ReplyMessage) << shown.errorMessage().toStdString();
    EXPECT_EQ(manager->sidebarSelection()->channelID(), channelA);
    EXPECT_FALSE(window.isMinimized());

    EXPECT_EQ(call(u"BrowseChannels"_s).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(manager->isShowingDirectory());

    EXPECT_EQ(call(u"Remove"_s, {uuidText(channelA)}).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(manager->channels().size(), 1U);
    EXPECT_EQ(manager->channels().front().id, channelB);

    // A copy kept from before names a Channel that is gone; text that is no id names none.
    for (const QString& method : {u"Show"_s, u"Remove"_s, u"Refresh"_s}) {
        expectError(call(method, {uuidText(channelA)}), failed,
                    u"This Channel is no longer installed."_s);
        expectError(call(method, {u"Alpha"_s}), invalidArgs,
                    u"Enter the unique ID of a followed Channel."_s);
    }
}

// A unique ID is a UUID and nothing else: braces around it are the one other form read. Text that
// only begins with a followed Channel's ID names no Channel, and nothing is done to it.
TEST_F(ReaderScriptingTest, OnlyAWholeUniqueIDNamesAChannel) {
    serve("/a", channelA, u"Alpha"_s);
    install(u"https://x.example/a"_s);
    const QString id = uuidText(channelA);

    const QString accepted[] = {id, id.toLower(), u'{' + id + u'}', u'{' + id.toLower() + u'}'};
    for (const QString& text : accepted) {
        SCOPED_TRACE(text.toStdString());
        const QDBusMessage shown = call(u"Show"_s, {text});
        EXPECT_EQ(shown.type(), QDBusMessage::ReplyMessage) << shown.errorMessage().toStdString();
    }

    const QString refused[] = {
        id + u'x',
        id + u'}',
        u'{' + id + u"}junk"_s,
        id + QString(10'000, u'0'),
        u'{' + id,
        u'(' + id + u')',
        u' ' + id,
        id + u'\n',
        u"urn:uuid:"_s + id,
        QString(id).remove(u'-'),
        id.left(35),
        QString(),
        u"{}"_s,
    };
    for (const QString& text : refused) {
        SCOPED_TRACE(text.left(60).toStdString());
        for (const QString& method : {u"Remove"_s, u"Show"_s, u"Refresh"_s}) {
            expectError(call(method, {text}), invalidArgs,
                        u"Enter the unique ID of a followed Channel."_s);
        }
    }
    ASSERT_EQ(manager->channels().size(), 1U);
    EXPECT_EQ(manager->channels().front().id, channelA);
    EXPECT_EQ(proxy.requestedAuthorities().size(), 1);
}

TEST_F(ReaderScriptingTest, ShowAnswersSuccessOnlyOnceTheSelectionIsOnDisk) {
    serve("/a", channelA, u"Alpha"_s);
    serve("/b", channelB, u"Beta"_s);
    install(u"https://x.example/a"_s);
    install(u"https://x.example/b"_s);
    // A folder with something in it where the reading state is written: nothing can go there.
    const QString readingState =
        FileChannelInstallationStorage(installationStorageFilePath()).readingStatePath();
    QFile::remove(readingState);
    ASSERT_TRUE(QDir().mkpath(readingState + u"/inside"_s));

    expectError(call(u"Show"_s, {uuidText(channelA)}), failed,
                FileError(FileError::Code::fileWriteInvalidFileName, {}).errorDescription());
    // Shown all the same, and the window says that it is not saved.
    EXPECT_EQ(manager->sidebarSelection()->channelID(), channelA);
    EXPECT_TRUE(spinEventLoopUntil([&] { return manager->storageWriteError().has_value(); },
                                   std::chrono::seconds(30)));

    ASSERT_TRUE(QDir(readingState).removeRecursively());
    const QDBusMessage shown = call(u"Show"_s, {uuidText(channelB)});
    EXPECT_EQ(shown.type(), QDBusMessage::ReplyMessage) << shown.errorMessage().toStdString();
    EXPECT_EQ(ChannelInstallationLibrary(
                  std::make_unique<FileChannelInstallationStorage>(installationStorageFilePath()),
                  nullptr, ChannelManifestDecoder(), [] { return Instant::now(); })
                  .activeLocation()
                  ->channelID,
              channelB);
}

TEST_F(ReaderScriptingTest, AnOpenSheetStopsShowAndBrowseAndChangesNothing) {
    serve("/a", channelA, u"Alpha"_s);
    install(u"https://x.example/a"_s);
    manager->setSidebarSelection(ChannelSidebarSelection::welcome());
    QMessageBox* sheet = presentAlert(&window, {.messageText = u"Add Channel"_s});
    ASSERT_TRUE(spinEventLoopUntil([this] { return hasAttachedSheet(&window); }));

    expectError(call(u"Show"_s, {uuidText(channelA)}), failed, sheetMessage);
    expectError(call(u"BrowseChannels"_s), failed, sheetMessage);
    EXPECT_TRUE(manager->isShowingWelcome());

    sheet->close();
    ASSERT_TRUE(spinEventLoopUntil([this] { return !hasAttachedSheet(&window); }));
    EXPECT_EQ(call(u"BrowseChannels"_s).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(manager->isShowingDirectory());
}

TEST_F(ReaderScriptingTest, RefreshAnswersOnlyWhenTheRefreshHasEnded) {
    serve("/a", channelA, u"Alpha"_s);
    install(u"https://x.example/a"_s);
    client->holdResponses();

    QDBusPendingCall refresh = start(u"Refresh"_s, {uuidText(channelA)});
    ASSERT_TRUE(spinEventLoopUntil([this] { return client->heldCount() == 1; }));
    EXPECT_FALSE(refresh.isFinished());
    EXPECT_TRUE(manager->refreshingChannelIDs().contains(channelA));

    client->release(0);
    ASSERT_TRUE(spinEventLoopUntil([&] { return refresh.isFinished(); }));
    EXPECT_EQ(refresh.reply().type(), QDBusMessage::ReplyMessage)
        << refresh.reply().errorMessage().toStdString();
    EXPECT_TRUE(manager->refreshingChannelIDs().isEmpty());
}

TEST_F(ReaderScriptingTest, RefreshAllAnswersWhenAllHaveEndedAndRefusesARefreshMeanwhile) {
    serve("/a", channelA, u"Alpha"_s);
    serve("/b", channelB, u"Beta"_s);
    install(u"https://x.example/a"_s);
    install(u"https://x.example/b"_s);
    server.route("/b", TestHTTPResponse::withBody(500, "down"));
    client->holdResponses();

    QDBusPendingCall all = start(u"RefreshAll"_s);
    ASSERT_TRUE(spinEventLoopUntil([this] { return client->heldCount() == 1; }));
    expectError(call(u"Refresh"_s, {uuidText(channelA)}), failed,
                u"Refresh is unavailable right now. Try again later."_s);
    EXPECT_FALSE(all.isFinished());

    // Each Channel's response is let through in turn; the answer comes after the last one.
    std::size_t released = 0;
    while (!all.isFinished()) {
        EXPECT_LT(released, 2U);
        client->release(released++);
        ASSERT_TRUE(
            spinEventLoopUntil([&] { return all.isFinished() || client->heldCount() > released; }));
    }
    EXPECT_GE(released, 1U);
    const QDBusMessage reply = all.reply();
    EXPECT_EQ(reply.errorName(), failed);
    EXPECT_TRUE(
        reply.errorMessage().startsWith(u"Some Channels could not be refreshed.\n\nBeta: "_s))
        << reply.errorMessage().toStdString();
    EXPECT_FALSE(reply.errorMessage().contains(u"Alpha"_s));
}

TEST_F(ReaderScriptingTest, CallersRunningAsAnotherUserAreRefused) {
    serve("/a", channelA, u"Alpha"_s);
    install(u"https://x.example/a"_s);
    scripting->setAcceptedCallerUid(static_cast<uint>(getuid()) + 1);
    const QString refused = u"Scripting is accepted only from the same user."_s;
    const QString denied = u"org.freedesktop.DBus.Error.AccessDenied"_s;
    expectError(call(u"Channels"_s), denied, refused);
    expectError(call(u"CurrentChannel"_s), denied, refused);
    expectError(call(u"Remove"_s, {uuidText(channelA)}), denied, refused);
    expectError(call(u"Subscribe"_s, {u"https://x.example/b"_s}), denied, refused);
    expectError(call(u"BrowseChannels"_s), denied, refused);
    EXPECT_EQ(manager->channels().size(), 1U);
    EXPECT_FALSE(manager->isShowingDirectory());
    EXPECT_EQ(proxy.requestedAuthorities().size(), 1);
}

} // namespace
} // namespace orrisweave
