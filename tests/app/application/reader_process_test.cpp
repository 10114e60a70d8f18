#include "app/shell/reader_instance_channel.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/reader_process.h"
#include "tests/support/reader_scripting_client.h"
#include "tests/support/run_task.h"
#include "tests/support/special_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test_support::ReaderLaunch;
using test_support::ReaderProcess;
using test_support::ReaderScriptingClient;
using test_support::ScriptedChannel;

// The reader started as a later process on a private session bus whose name is already owned
// (by this test, standing in for the first reader).
QProcess* startReader(const test_support::PrivateDBusSession& session, const QString& storage,
                      const QStringList& arguments, QObject* parent) {
    auto* process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, session.address());
    environment.insert(u"ORRISWEAVE_STORAGE_DIRECTORY"_s, storage);
    environment.insert(u"ORRISWEAVE_DISABLE_CLOUD_SYNC"_s, u"1"_s);
    environment.insert(u"ORRISWEAVE_DISABLE_APP_UPDATES"_s, u"1"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral(ORRISWEAVE_READER_EXECUTABLE), arguments);
    return process;
}

TEST(ReaderProcessTest, ASecondReaderHandsItsLinkToTheFirstAndExits) {
    test_support::PrivateDBusSession session;
    QTemporaryDir storage;
    ReaderInstanceChannel first(session.connect(u"first-reader"_s));
    ASSERT_EQ(first.claim(), ReaderInstanceChannel::Role::primary);
    QSignalSpy received(&first, &ReaderInstanceChannel::linksReceived);

    const QString link = u"orrisweave://channel?url=https%3A%2F%2Fchannels.example%2Ffeed"_s;
    QObject owner;
    QProcess* second = startReader(session, storage.path(), {link}, &owner);
    const bool done = test_support::spinEventLoopUntil(
        [&] { return received.count() == 1 && second->state() == QProcess::NotRunning; },
        std::chrono::seconds(60));
    if (!done) {
        second->kill();
        second->waitForFinished();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{link});
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
}

TEST(ReaderProcessTest, TheFirstReaderShowsItsWindowAtItsMinimumSizeOrLarger) {
    test_support::PrivateDBusSession session;
    QTemporaryDir storage;
    QTemporaryDir pictures;
    const QString picture = pictures.filePath(u"window.png"_s);
    qputenv("ORRISWEAVE_SCREENSHOT_PATH", QFile::encodeName(picture));
    QObject owner;
    QProcess* reader = startReader(session, storage.path(), {}, &owner);
    qunsetenv("ORRISWEAVE_SCREENSHOT_PATH");
    const bool done = test_support::spinEventLoopUntil(
        [&] { return reader->state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    if (!done) {
        reader->kill();
        reader->waitForFinished();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(reader->exitCode(), 0);
    const QImage image(picture);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 820);
    EXPECT_GE(image.height(), 540);
}

// Two readers of one library, as two login sessions of one user start them: the first runs with
// its starter Channels; each test starts a second one beside it.
class OneReaderPerLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        first = std::make_unique<ReaderProcess>(launchOn(firstBus));
        first->start();
        ASSERT_TRUE(firstClient.waitUntilServing(120s)) << "the first reader did not serve";
        starters = listed(firstClient);
        ASSERT_FALSE(starters.isEmpty());
    }

    void TearDown() override {
        if (first && first->isRunning()) {
            ::kill(pid_t(first->processID()), SIGCONT);
        }
        for (ReaderProcess* reader : {first.get(), second.get()}) {
            if (reader != nullptr && HasFailure()) {
                std::cerr << "---- what a reader wrote ----\n"
                          << reader->output().right(8 * 1024).toStdString() << "\n";
            }
        }
    }

    ReaderLaunch launchOn(const test_support::PrivateDBusSession& bus) const {
        ReaderLaunch launch;
        launch.executable = QStringLiteral(ORRISWEAVE_READER_EXECUTABLE);
        launch.busAddress = bus.address();
        launch.storageFolder = home.filePath(u"storage"_s);
        launch.homeFolder = home.path();
        return launch;
    }

    static QList<ScriptedChannel> listed(ReaderScriptingClient& client) {
        return client.channels().channelList().value_or(QList<ScriptedChannel>{});
    }

    // Starts the second reader and waits until it has ended by itself.
    bool secondEnds(const test_support::PrivateDBusSession& bus) {
        second = std::make_unique<ReaderProcess>(launchOn(bus));
        second->start();
        const bool ended =
            test_support::spinEventLoopUntil([&] { return !second->isRunning(); }, 90s);
        second->kill();
        return ended;
    }

    // The second reader said who holds the library and failed, leaving the first one serving
    // and writing; what the first wrote stays written.
    void expectRefusedAndNothingLost() {
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(second->exitCode(), 0);
        const QString message =
            u"Orrisweave is already running for this library (process %1)."_s.arg(
                first->processID());
        EXPECT_TRUE(QString::fromUtf8(second->output()).contains(message));

        const QString removed = starters.front().uniqueID;
        ASSERT_TRUE(firstClient.remove(removed).succeeded);
        const QList<ScriptedChannel> kept = starters.mid(1);
        EXPECT_EQ(listed(firstClient), kept);
        ASSERT_TRUE(first->terminate());
        EXPECT_EQ(first->exitCode(), 0);
        const ChannelInstallationLibrary stored(std::make_unique<FileChannelInstallationStorage>(
                                                    home.filePath(u"storage/Channels.plist"_s)),
                                                nullptr, ChannelManifestDecoder(),
                                                [] { return Instant::now(); });
        QStringList storedIDs;
        for (const ChannelMembership& membership : stored.memberships()) {
            storedIDs.append(membership.id.toString(QUuid::WithoutBraces).toUpper());
        }
        QStringList keptIDs;
        for (const ScriptedChannel& channel : kept) {
            keptIDs.append(channel.uniqueID);
        }
        EXPECT_EQ(storedIDs, keptIDs);
    }

    QTemporaryDir home;
    test_support::PrivateDBusSession firstBus;
    // Named afresh for each test: a name already used would give back the last test's
    // connection, to a bus that is gone.
    ReaderScriptingClient firstClient{
        firstBus.connect(u"first-reader-client-"_s + QUuid::createUuid().toString())};
    std::unique_ptr<ReaderProcess> first;
    std::unique_ptr<ReaderProcess> second;
    QList<ScriptedChannel> starters;
};

TEST_F(OneReaderPerLibraryTest, ASecondReaderOnItsOwnSessionBusSaysWhoHoldsTheLibraryAndEnds) {
    const test_support::PrivateDBusSession secondBus;
    ASSERT_TRUE(secondEnds(secondBus)) << "the second reader ran beside the first";
    expectRefusedAndNothingLost();
}

TEST_F(OneReaderPerLibraryTest, AStartBesideAFrozenReaderDoesNotRunASecondOne) {
    ASSERT_EQ(::kill(pid_t(first->processID()), SIGSTOP), 0);
    const bool ended = secondEnds(firstBus);
    ASSERT_EQ(::kill(pid_t(first->processID()), SIGCONT), 0);
    ASSERT_TRUE(ended) << "the second reader ran beside the frozen first";
    expectRefusedAndNothingLost();
}

// One reader with its starter Channels, on a private session bus, over a storage folder the
// test may prepare before the start.
class ScriptedReaderTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (reader && HasFailure()) {
            std::cerr << "---- what the reader wrote ----\n"
                      << reader->output().right(8 * 1024).toStdString() << "\n";
        }
    }

    QString storageFolder() const { return home.filePath(u"storage"_s); }

    void start() {
        ASSERT_TRUE(home.isValid());
        ReaderLaunch launch;
        launch.executable = QStringLiteral(ORRISWEAVE_READER_EXECUTABLE);
        launch.busAddress = bus.address();
        launch.storageFolder = storageFolder();
        launch.homeFolder = home.path();
        reader = std::make_unique<ReaderProcess>(launch);
        reader->start();
        ASSERT_TRUE(client.waitUntilServing(120s)) << "the reader did not serve";
    }

    // The starter Channels, once stored: that happens after the window is up.
    QList<ScriptedChannel> starters() {
        QList<ScriptedChannel> listed;
        test_support::spinEventLoopUntil(
            [&] {
                listed = client.channels().channelList().value_or(QList<ScriptedChannel>{});
                return listed.size() >= 2;
            },
            120s);
        return listed;
    }

    QTemporaryDir home;
    test_support::PrivateDBusSession bus;
    ReaderScriptingClient client{bus.connect(u"reader-client-"_s + QUuid::createUuid().toString())};
    std::unique_ptr<ReaderProcess> reader;
};

// Showing the Channel already shown has nothing to store: it answers success, and the reader
// lives on to answer the next call.
TEST_F(ScriptedReaderTest, ShowingAChannelAgainAnswersEachTimeAndTheReaderLivesOn) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QList<ScriptedChannel> listed = starters();
    ASSERT_GE(listed.size(), 2);
    const struct {
        const char* name;
        QList<int> shown;
    } sequences[] = {{"AA", {0, 0}}, {"ABB", {0, 1, 1}}, {"ABA", {0, 1, 0}}};
    for (const auto& sequence : sequences) {
        for (qsizetype step = 0; step < sequence.shown.size(); ++step) {
            SCOPED_TRACE(::testing::Message() << sequence.name << ", call " << step + 1);
            const ScriptedChannel& channel = listed.at(sequence.shown.at(step));
            const test_support::ScriptReply reply = client.show(channel.uniqueID);
            ASSERT_TRUE(reply.succeeded) << ::testing::PrintToString(reply);
            ASSERT_TRUE(reader->isRunning());
            EXPECT_EQ(client.currentChannel().channelList(), QList<ScriptedChannel>{channel});
        }
    }
    EXPECT_TRUE(reader->terminate());
    EXPECT_EQ(reader->exitCode(), 0);
}

// A pipe in the reading-state file's place is set aside: the reader starts, answers, and ends
// when asked to, giving its bus name up.
TEST_F(ScriptedReaderTest, APipeInPlaceOfTheReadingStateNeitherHoldsTheStartNorTheEnd) {
    ASSERT_TRUE(QDir().mkpath(storageFolder()));
    test_support::placeSpecialFile(QDir(storageFolder()).filePath(u"Channels.reading.plist"_s),
                                   test_support::SpecialFile::pipe);

    ASSERT_NO_FATAL_FAILURE(start());

    EXPECT_GE(starters().size(), 2);
    EXPECT_TRUE(
        QFileInfo::exists(QDir(storageFolder()).filePath(u"Channels.reading.set-aside.plist"_s)));
    EXPECT_TRUE(reader->terminate()) << "SIGTERM did not end the reader";
    EXPECT_TRUE(client.waitUntilGone(30s));
}

} // namespace
} // namespace orrisweave
