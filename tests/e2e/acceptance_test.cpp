// The reader as its users meet it: the real `orrisweave` binary started as a process on Qt's
// offscreen platform, in a session bus of the test's own, with a fresh storage folder, talking
// to the HTTPS test server over real TLS on loopback. The test drives it through its scripting
// interface and reads what it stored with the installation library, in eight steps that build
// on each other: first start, subscribing, conditional refresh, a server that asks to wait, a
// restart, kills in the middle of refreshing everything, removal, and subscribing again from
// several scripts at once.

#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tests/core/library/library_test_support.h"
#include "tests/e2e/published_channels.h"
#include "tests/support/https_test_server.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/reader_process.h"
#include "tests/support/reader_scripting_client.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

#ifndef ORRISWEAVE_READER_EXECUTABLE
#error "ORRISWEAVE_READER_EXECUTABLE must name the reader binary"
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave::test_support {
namespace {

// The Accept value of every manifest request, exactly.
const QByteArray manifestAcceptList =
    "application/vnd.veldtwing.channel+json, application/vnd.veldtwing.channel+json; version=8, "
    "application/vnd.veldtwing.channel+json; version=7, "
    "application/vnd.veldtwing.channel+json; version=6, "
    "application/vnd.veldtwing.channel+json; version=5, "
    "application/vnd.veldtwing.channel+json; version=4, "
    "application/vnd.veldtwing.channel+json; version=3, "
    "application/vnd.veldtwing.channel+json; version=2";

const QString failedError = u"org.orrisweave.Reader1.Error.Failed"_s;
const QString refreshUnavailable = u"Refresh is unavailable right now. Try again later."_s;

// A Channel the test server publishes.
struct TestChannel {
    QByteArray path;
    QUuid id;
    QUuid viewID;
    QString name;
};

const TestChannel alpha{"/channels/alpha.json", QUuid(u"a1000000-0000-4000-8000-0000000000a1"_s),
                        QUuid(u"a1000000-0000-4000-8000-00000000a1e1"_s), u"Alpha"_s};
const TestChannel beta{"/channels/beta.json", QUuid(u"b2000000-0000-4000-8000-0000000000b2"_s),
                       QUuid(u"b2000000-0000-4000-8000-00000000b2e1"_s), u"Beta"_s};
const TestChannel gamma{"/channels/gamma.json", QUuid(u"c3000000-0000-4000-8000-0000000000c3"_s),
                        QUuid(u"c3000000-0000-4000-8000-00000000c3e1"_s), u"Gamma"_s};
const TestChannel delta{"/channels/delta.json", QUuid(u"d4000000-0000-4000-8000-0000000000d4"_s),
                        QUuid(u"d4000000-0000-4000-8000-00000000d4e1"_s), u"Delta"_s};

QString uniqueID(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QStringList uniqueIDs(const QList<ScriptedChannel>& channels) {
    QStringList ids;
    for (const ScriptedChannel& channel : channels) {
        ids.append(channel.uniqueID);
    }
    return ids;
}

QStringList uniqueIDs(const std::vector<QUuid>& channelIDs) {
    QStringList ids;
    for (const QUuid& id : channelIDs) {
        ids.append(uniqueID(id));
    }
    return ids;
}

QJsonObject readJSONObject(const QString& path) {
    const std::optional<QByteArray> bytes = readTestFile(path);
    if (!bytes) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return QJsonDocument::fromJson(*bytes).object();
}

// The starter Channels the application ships, in catalog order, as scripting lists them.
QList<ScriptedChannel> shippedStarters() {
    const QDir folder(test_support::sourceTreePath(QStringLiteral("app/management/starter")));
    const QJsonObject catalog = readJSONObject(folder.filePath(u"StarterChannels.json"_s));
    QList<ScriptedChannel> starters;
    for (const QJsonValue entry : catalog.value(u"channels"_s).toArray()) {
        const QJsonObject manifest =
            readJSONObject(folder.filePath(entry[u"manifest"_s].toString()));
        starters.append({entry[u"id"_s].toString().toUpper(),
                         manifest[u"channel"_s][u"name"_s].toString(),
                         entry[u"installURL"_s].toString()});
    }
    return starters;
}

std::vector<QUuid> memberIDs(const ChannelInstallationLibrary& library) {
    std::vector<QUuid> ids;
    for (const ChannelMembership& membership : library.memberships()) {
        ids.push_back(membership.id);
    }
    return ids;
}

std::optional<ChannelMembership> membershipRecord(const ChannelInstallationLibrary& library,
                                                  const QUuid& id) {
    for (const ChannelMembership& record : library.membershipRecords()) {
        if (record.id == id) {
            return record;
        }
    }
    return std::nullopt;
}

class AcceptanceRun : public ::testing::Test {
protected:
    AcceptanceRun() : client(bus.connect(u"acceptance-run"_s)) {}

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QFileInfo(QStringLiteral(ORRISWEAVE_READER_EXECUTABLE)).isExecutable())
            << "no reader at " ORRISWEAVE_READER_EXECUTABLE;
        const QString authority = home.filePath(u"test-authority.pem"_s);
        writeTestFile(authority, TestCertificateAuthority::shared().certificate().toPem());
        ReaderLaunch launch;
        launch.executable = QStringLiteral(ORRISWEAVE_READER_EXECUTABLE);
        launch.busAddress = bus.address();
        launch.storageFolder = storageFolder();
        launch.homeFolder = home.path();
        launch.trustedCertificatesFile = authority;
        reader = std::make_unique<ReaderProcess>(launch);
    }

    void TearDown() override {
        if (reader) {
            reader->kill();
            if (HasFailure()) {
                std::cerr << "---- what the reader wrote ----\n"
                          << reader->output().right(16 * 1024).toStdString() << "\n---- end ----\n";
            }
        }
    }

    QString storageFolder() const { return home.filePath(u"storage"_s); }
    QString storageFile() const { return home.filePath(u"storage/Channels.plist"_s); }

    void startReader() {
        reader->start();
        ASSERT_TRUE(client.waitUntilServing(60s))
            << "the reader did not start serving its scripting interface";
    }

    // Ends the reader the way the desktop ends a session's programs, and waits until its bus
    // name is free again. The reader quits as its menu does, writing the reading state that
    // still waits to be written.
    void quitReader() {
        EXPECT_TRUE(reader->terminate()) << "the reader did not end by itself";
        ASSERT_FALSE(reader->isRunning());
        EXPECT_EQ(reader->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(reader->exitCode(), 0);
        ASSERT_TRUE(client.waitUntilGone(10s));
    }

    void killReader() {
        reader->kill();
        ASSERT_FALSE(reader->isRunning());
        ASSERT_TRUE(client.waitUntilGone(10s));
    }

    // The storage file as a fresh library loads it: throws what loading throws.
    std::unique_ptr<ChannelInstallationLibrary> storedLibrary() const {
        return std::make_unique<ChannelInstallationLibrary>(
            std::make_unique<FileChannelInstallationStorage>(storageFile()), nullptr,
            ChannelManifestDecoder(), [] { return Instant::now(); });
    }

    std::optional<ChannelCache> storedCache(const QUuid& channelID) const {
        const auto library = storedLibrary();
        if (const InstalledChannel* channel = library->file().channel(channelID)) {
            return channel->cache;
        }
        return std::nullopt;
    }

    QList<ScriptedChannel> listedChannels() {
        const ScriptReply reply = client.channels();
        EXPECT_TRUE(reply.succeeded) << ::testing::PrintToString(reply);
        const std::optional<QList<ScriptedChannel>> channels = reply.channelList();
        EXPECT_TRUE(channels) << "Channels did not answer a list of (uniqueID, name, address)";
        return channels.value_or(QList<ScriptedChannel>{});
    }

    ScriptedChannel listing(const TestChannel& channel) const {
        return {uniqueID(channel.id), published.name(channel.path),
                published.address(channel.path)};
    }

    void publish(const TestChannel& channel) {
        published.publish(channel.path, channel.id, channel.viewID, channel.name);
    }

    void subscribe(const TestChannel& channel) {
        publish(channel);
        const ScriptReply reply = client.subscribe(published.address(channel.path));
        ASSERT_TRUE(reply.succeeded) << ::testing::PrintToString(reply);
        EXPECT_EQ(reply.channel(), listing(channel));
    }

    void expectSucceeded(const ScriptReply& reply) {
        EXPECT_TRUE(reply.succeeded) << ::testing::PrintToString(reply);
    }

    // The steps of the run, in order.
    void firstStartInstallsTheStarters();
    void subscribingFetchesTheManifestOnce();
    void refreshingAsksConditionally();
    void aServerThatAsksToWaitIsNotAskedAgainEarly();
    void aRestartRestoresTheReader();
    void killsDuringRefreshingAllLeaveALoadableFile();
    void aRemovedChannelStaysRemoved();
    void subscribingAgainAtOnceSucceedsForEveryCaller();

    QTemporaryDir home;
    PrivateDBusSession bus;
    HTTPSTestServer server;
    PublishedChannels published{server};
    ReaderScriptingClient client;
    std::unique_ptr<ReaderProcess> reader;
};

// 1. The first start installs the starter Channels from what the application ships, without
// the network, and lists them in catalog order. They are then removed: their addresses are on
// the Internet, which nothing in this run may contact.
void AcceptanceRun::firstStartInstallsTheStarters() {
    ASSERT_FALSE(QFile::exists(storageFile()));
    ASSERT_NO_FATAL_FAILURE(startReader());

    const QList<ScriptedChannel> starters = shippedStarters();
    ASSERT_EQ(starters.size(), 2);
    // The starters are stored off the main thread once the window is up: the reader may answer
    // before they are, with nothing listed yet.
    spinEventLoopUntil([&] { return client.channels().channelList() == starters; }, 30s);
    EXPECT_EQ(listedChannels(), starters);
    EXPECT_EQ(server.requestCount(), 0);
    const auto library = storedLibrary();
    EXPECT_EQ(uniqueIDs(memberIDs(*library)), uniqueIDs(starters));
    EXPECT_EQ(library->channels().size(), 2u);
    EXPECT_FALSE(library->needsStarterChannels());

    for (const ScriptedChannel& starter : starters) {
        expectSucceeded(client.remove(starter.uniqueID));
    }
    EXPECT_EQ(listedChannels(), QList<ScriptedChannel>{});
}

// 2. Subscribing by address (with the spaces and newline a script may leave around it) lists
// the Channel; its manifest was fetched once, with the exact Accept list and no entity tag.
void AcceptanceRun::subscribingFetchesTheManifestOnce() {
    publish(alpha);
    const ScriptReply reply = client.subscribe(u"  "_s + published.address(alpha.path) + u" \n"_s);
    ASSERT_TRUE(reply.succeeded) << ::testing::PrintToString(reply);
    EXPECT_EQ(reply.channel(), listing(alpha));
    EXPECT_EQ(listedChannels(), QList<ScriptedChannel>{listing(alpha)});

    const QList<PublishedChannels::Arrival> arrivals = published.arrivals(alpha.path);
    ASSERT_EQ(arrivals.size(), 1);
    EXPECT_EQ(arrivals[0].accept, manifestAcceptList);
    EXPECT_EQ(arrivals[0].ifNoneMatch, std::nullopt);
    EXPECT_EQ(arrivals[0].status, 200);
    ASSERT_EQ(server.lastRequest(alpha.path)->headerCount("Accept"), 1);

    const std::optional<ChannelCache> cache = storedCache(alpha.id);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->bytes, published.manifestBytes(alpha.path));
    EXPECT_EQ(cache->revision, published.revision(alpha.path));
    EXPECT_EQ(cache->entityTag, QString::fromLatin1(published.entityTag(alpha.path)));
}

// 3. A refresh names the stored entity tag; the server's 304 leaves the stored cache as it was.
// Once the publisher has changed the manifest, the next refresh stores the new revision.
void AcceptanceRun::refreshingAsksConditionally() {
    const std::optional<ChannelCache> before = storedCache(alpha.id);
    ASSERT_TRUE(before);
    const QByteArray firstTag = published.entityTag(alpha.path);

    expectSucceeded(client.refresh(uniqueID(alpha.id)));
    QList<PublishedChannels::Arrival> arrivals = published.arrivals(alpha.path);
    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_EQ(arrivals[1].ifNoneMatch, firstTag);
    EXPECT_EQ(arrivals[1].accept, manifestAcceptList);
    EXPECT_EQ(arrivals[1].status, 304);
    EXPECT_EQ(storedCache(alpha.id), before);

    published.publishNewEdition(alpha.path);
    expectSucceeded(client.refresh(uniqueID(alpha.id)));
    arrivals = published.arrivals(alpha.path);
    ASSERT_EQ(arrivals.size(), 3);
    EXPECT_EQ(arrivals[2].ifNoneMatch, firstTag);
    EXPECT_EQ(arrivals[2].status, 200);
    const std::optional<ChannelCache> after = storedCache(alpha.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->revision, published.revision(alpha.path));
    EXPECT_NE(after->revision, before->revision);
    EXPECT_EQ(after->bytes, published.manifestBytes(alpha.path));
    EXPECT_EQ(after->entityTag, QString::fromLatin1(published.entityTag(alpha.path)));
    EXPECT_EQ(listedChannels(), QList<ScriptedChannel>{listing(alpha)});
}

// 4. The server answers 503 with "Retry-After: 2": the refresh fails with the server's status,
// the saved content stays, and the reader sends nothing to the server until the two seconds
// are over (a refresh asked for meanwhile is refused without a request); then it asks again.
void AcceptanceRun::aServerThatAsksToWaitIsNotAskedAgainEarly() {
    constexpr std::chrono::milliseconds wait = 2s;
    const std::optional<ChannelCache> saved = storedCache(alpha.id);
    ASSERT_TRUE(saved);

    published.setUnavailable(alpha.path, int(wait / 1s));
    const ScriptReply failed = client.refresh(uniqueID(alpha.id));
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(failed.errorName, failedError);
    EXPECT_EQ(failed.errorMessage,
              u"The Channel server returned HTTP 503. Check the address and try again."_s);
    QList<PublishedChannels::Arrival> arrivals = published.arrivals();
    ASSERT_FALSE(arrivals.isEmpty());
    ASSERT_EQ(arrivals.back().status, 503);
    const std::chrono::milliseconds unavailableAt = arrivals.back().at;
    EXPECT_EQ(storedCache(alpha.id), saved);
    EXPECT_EQ(listedChannels(), QList<ScriptedChannel>{listing(alpha)});

    // The server would answer now; the reader must not ask it yet.
    published.setAvailable(alpha.path);
    const qsizetype requestsBefore = published.arrivals().size();
    const ScriptReply early = client.refresh(uniqueID(alpha.id));
    const bool askedEarly = published.now() < unavailableAt + wait;
    EXPECT_TRUE(askedEarly) << "the machine was too slow to ask within the wait";
    if (askedEarly) {
        EXPECT_FALSE(early.succeeded) << ::testing::PrintToString(early);
        EXPECT_EQ(early.errorMessage, refreshUnavailable);
    }

    spinEventLoopUntil([&] { return published.now() >= unavailableAt + wait + 250ms; }, 10s);
    expectSucceeded(client.refresh(uniqueID(alpha.id)));
    arrivals = published.arrivals();
    ASSERT_GT(arrivals.size(), requestsBefore);
    for (const PublishedChannels::Arrival& arrival : arrivals) {
        EXPECT_FALSE(arrival.at > unavailableAt && arrival.at < unavailableAt + wait)
            << arrival.path.toStdString() << " was asked " << (arrival.at - unavailableAt).count()
            << " ms after the 503";
    }
    EXPECT_EQ(arrivals.back().path, alpha.path);
    EXPECT_EQ(arrivals.back().status, 304);
    EXPECT_EQ(storedCache(alpha.id), saved);
}

// 5. Quitting and starting again restores the Channels in their order, the Channel being read,
// and the reading location in its view. The location is placed while the reader is stopped,
// as reading would have left it: scripting cannot move inside a view.
void AcceptanceRun::aRestartRestoresTheReader() {
    ASSERT_NO_FATAL_FAILURE(subscribe(beta));
    const QList<ScriptedChannel> channels{listing(alpha), listing(beta)};
    EXPECT_EQ(listedChannels(), channels);
    expectSucceeded(client.show(uniqueID(alpha.id)));
    EXPECT_EQ(client.currentChannel().channelList(), QList<ScriptedChannel>{listing(alpha)});
    // Quitting right after the selection keeps it: the end of the session writes what waits.
    ASSERT_NO_FATAL_FAILURE(quitReader());
    {
        const std::optional<ChannelNavigationLocation> shown = storedLibrary()->activeLocation();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->channelID, alpha.id);
    }

    const ChannelNavigationLocation reading{
        alpha.id,
        alpha.viewID,
        {chainCollectionID(0), chainCollectionID(1)},
        ChannelNavigationSelection::placement(chainPlacementID(1))};
    InstallationFile placed;
    {
        const auto library = storedLibrary();
        library->openView(alpha.id, alpha.viewID);
        library->saveLocation(reading);
        placed = library->file();
    }
    ASSERT_EQ(placed.activeLocation, reading);

    ASSERT_NO_FATAL_FAILURE(startReader());
    EXPECT_EQ(listedChannels(), channels);
    EXPECT_EQ(client.currentChannel().channelList(), QList<ScriptedChannel>{listing(alpha)});
    ASSERT_NO_FATAL_FAILURE(quitReader());

    const auto restored = storedLibrary();
    EXPECT_EQ(uniqueIDs(memberIDs(*restored)), uniqueIDs(channels));
    EXPECT_EQ(restored->activeLocation(), reading);
    const InstalledChannel* channel = restored->file().channel(alpha.id);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->sidebar.lastUsedViewID, alpha.viewID);
    EXPECT_EQ(channel->viewLocations, placed.channel(alpha.id)->viewLocations);
}

// 6. Twenty times: start, refresh all Channels, and kill the reader with SIGKILL while that
// runs, after a different number of manifest requests each time and a few milliseconds more
// (in the middle of fetching, storing or the next request; the last Channel's body stalls, so
// the run is never over). Every start after a kill loads the storage file.
void AcceptanceRun::killsDuringRefreshingAllLeaveALoadableFile() {
    ASSERT_NO_FATAL_FAILURE(startReader());
    ASSERT_NO_FATAL_FAILURE(subscribe(gamma));
    ASSERT_NO_FATAL_FAILURE(subscribe(delta));
    const QStringList expected =
        uniqueIDs(std::vector<QUuid>{alpha.id, beta.id, gamma.id, delta.id});
    ASSERT_EQ(uniqueIDs(listedChannels()), expected);

    published.setNewEditionOnEveryRequest(true);
    published.setStalled(delta.path, true);
    constexpr int kills = 20;
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        if (!reader->isRunning()) {
            ASSERT_NO_FATAL_FAILURE(startReader());
            ASSERT_EQ(uniqueIDs(listedChannels()), expected);
        }
        const qsizetype before = published.arrivals().size();
        const qsizetype requests = 1 + round % 4;
        const QDBusPendingCall refreshAll = client.send(u"RefreshAll"_s);
        ASSERT_TRUE(spinEventLoopUntil(
            [&] { return published.arrivals().size() >= before + requests; }, 30s));
        const auto extra = std::chrono::milliseconds((round * 7) % 30);
        spinEventLoopUntil([] { return false; }, extra);
        EXPECT_FALSE(refreshAll.isFinished()) << "the run was over before the kill";
        ASSERT_NO_FATAL_FAILURE(killReader());

        std::unique_ptr<ChannelInstallationLibrary> library;
        ASSERT_NO_THROW(library = storedLibrary());
        EXPECT_EQ(uniqueIDs(memberIDs(*library)), expected);
        EXPECT_EQ(library->channels().size(), 4u);
    }

    // After the last kill the reader loads the file and refreshes everything to the end.
    published.setNewEditionOnEveryRequest(false);
    published.setStalled(delta.path, false);
    for (const TestChannel& channel : {alpha, beta, gamma, delta}) {
        published.publishNewEdition(channel.path);
    }
    ASSERT_NO_FATAL_FAILURE(startReader());
    EXPECT_EQ(uniqueIDs(listedChannels()), expected);
    expectSucceeded(client.call(u"RefreshAll"_s, {}, 120s));
    for (const TestChannel& channel : {alpha, beta, gamma, delta}) {
        const std::optional<ChannelCache> cache = storedCache(channel.id);
        ASSERT_TRUE(cache);
        EXPECT_EQ(cache->revision, published.revision(channel.path)) << channel.name.toStdString();
    }
}

// 7. A removed Channel is gone after a restart, and its membership record is a removal marker
// (as are those of the removed starters).
void AcceptanceRun::aRemovedChannelStaysRemoved() {
    if (!reader->isRunning()) {
        ASSERT_NO_FATAL_FAILURE(startReader());
    }
    expectSucceeded(client.remove(uniqueID(beta.id)));
    const QStringList remaining = uniqueIDs(std::vector<QUuid>{alpha.id, gamma.id, delta.id});
    EXPECT_EQ(uniqueIDs(listedChannels()), remaining);
    ASSERT_NO_FATAL_FAILURE(quitReader());

    ASSERT_NO_FATAL_FAILURE(startReader());
    EXPECT_EQ(uniqueIDs(listedChannels()), remaining);
    ASSERT_NO_FATAL_FAILURE(quitReader());

    const auto library = storedLibrary();
    EXPECT_EQ(uniqueIDs(memberIDs(*library)), remaining);
    EXPECT_EQ(library->file().channel(beta.id), nullptr);
    const std::optional<ChannelMembership> removed = membershipRecord(*library, beta.id);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->isRemoved);
    for (const ScriptedChannel& starter : shippedStarters()) {
        const std::optional<ChannelMembership> record =
            membershipRecord(*library, QUuid(starter.uniqueID));
        ASSERT_TRUE(record) << starter.name.toStdString();
        EXPECT_TRUE(record->isRemoved) << starter.name.toStdString();
    }
}

// 8. Scripts that subscribe to the removed Channel at the same moment all learn that it is
// followed again, as it is; a text that only begins with its ID removes nothing.
void AcceptanceRun::subscribingAgainAtOnceSucceedsForEveryCaller() {
    ASSERT_NO_FATAL_FAILURE(startReader());
    QList<QDBusPendingCall> calls;
    for (int caller = 0; caller < 4; ++caller) {
        calls.append(client.send(u"Subscribe"_s, {published.address(beta.path)}));
    }
    for (const QDBusPendingCall& call : calls) {
        const ScriptReply reply = ReaderScriptingClient::wait(call, 120s);
        EXPECT_TRUE(reply.succeeded) << ::testing::PrintToString(reply);
        EXPECT_EQ(reply.channel(), listing(beta));
    }
    const QStringList followed =
        uniqueIDs(std::vector<QUuid>{alpha.id, gamma.id, delta.id, beta.id});
    EXPECT_EQ(uniqueIDs(listedChannels()), followed);

    const QString id = uniqueID(beta.id);
    const QString loose[] = {id + u'x', id + u'}', u'{' + id + u"}junk"_s};
    for (const QString& text : loose) {
        const ScriptReply reply = client.remove(text);
        EXPECT_FALSE(reply.succeeded);
        EXPECT_EQ(reply.errorName, u"org.freedesktop.DBus.Error.InvalidArgs"_s);
    }
    EXPECT_EQ(uniqueIDs(listedChannels()), followed);
    ASSERT_NO_FATAL_FAILURE(quitReader());
    const std::optional<ChannelMembership> record = membershipRecord(*storedLibrary(), beta.id);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isRemoved);
}

TEST_F(AcceptanceRun, TheReaderAsItsUsersMeetIt) {
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"1. first start", [this] { firstStartInstallsTheStarters(); }},
        {"2. subscribe", [this] { subscribingFetchesTheManifestOnce(); }},
        {"3. conditional refresh", [this] { refreshingAsksConditionally(); }},
        {"4. Retry-After", [this] { aServerThatAsksToWaitIsNotAskedAgainEarly(); }},
        {"5. restart", [this] { aRestartRestoresTheReader(); }},
        {"6. kills during refresh all", [this] { killsDuringRefreshingAllLeaveALoadableFile(); }},
        {"7. removal", [this] { aRemovedChannelStaysRemoved(); }},
        {"8. subscribing again at once",
         [this] { subscribingAgainAtOnceSucceedsForEveryCaller(); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        QElapsedTimer timer;
        timer.start();
        step();
        std::cout << "[     step ] " << name << " (" << timer.elapsed() << " ms)" << std::endl;
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace orrisweave::test_support
