#include "app/shell/reader_instance_channel.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/reader_process.h"
#include "tests/support/reader_scripting_client.h"
#include "tests/support/run_task.h"

#include <QFile>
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
    if (!environment.value(u"QT_QPA_PLATFORM"_s).startsWith(u"offscreen"_s)) {
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    }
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

// The offscreen platform's screen, `width` by `height`, described in a file of `folder`; the
// platform name that puts the reader on it.
QString offscreenPlatformWithScreen(const QTemporaryDir& folder, int width, int height) {
    const QString path = folder.filePath(u"screen.json"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1,)"
                              R"( "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96,)"
                              R"( "dpr": 1}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    return u"offscreen:configfile="_s + path;
}

struct ScreenCase {
    QSize screen;
    // The window's smallest and largest inside on it.
    QSize smallest;
    QSize largest;
};

// The picture the reader takes of its window shows the window's inside, whose size is what the
// screen must hold.
TEST(ReaderProcessTest, TheFirstReaderShowsItsWindowWithinTheScreenAndAtLeastAtItsMinimum) {
    const std::vector<ScreenCase> cases = {
        {{900, 700}, {820, 540}, {900, 700}},
        {{2560, 1440}, {1100, 720}, {1100, 720}},
        {{1280, 800}, {1100, 720}, {1100, 720}},
        // Smaller than the window's minimum: the window fits it anyway.
        {{640, 480}, {600, 440}, {640, 480}},
    };
    for (const ScreenCase& screen : cases) {
        SCOPED_TRACE(std::to_string(screen.screen.width()) + "x" +
                     std::to_string(screen.screen.height()));
        test_support::PrivateDBusSession session;
        QTemporaryDir storage;
        QTemporaryDir pictures;
        const QString picture = pictures.filePath(u"window.png"_s);
        qputenv("ORRISWEAVE_SCREENSHOT_PATH", QFile::encodeName(picture));
        qputenv("QT_QPA_PLATFORM",
                offscreenPlatformWithScreen(pictures, screen.screen.width(), screen.screen.height())
                    .toUtf8());
        QObject owner;
        QProcess* reader = startReader(session, storage.path(), {}, &owner);
        qunsetenv("ORRISWEAVE_SCREENSHOT_PATH");
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
        EXPECT_GE(image.width(), screen.smallest.width());
        EXPECT_GE(image.height(), screen.smallest.height());
        EXPECT_LE(image.width(), screen.largest.width());
        EXPECT_LE(image.height(), screen.largest.height());
    }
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

} // namespace
} // namespace orrisweave
