#include "app/shell/reader_instance_channel.h"
#include "app/shell/reader_window.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/file_path_bytes.h"
#include "tests/app/application/reader_launch.h"
#include "tests/app/application/silent_window_manager.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/reader_process.h"
#include "tests/support/reader_scripting_client.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"
#include "tests/support/unusual_files.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/xvfb_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// The library a reader left in `file`, loaded as the next start loads it.
std::unique_ptr<ChannelInstallationLibrary> storedLibrary(const QString& file) {
    return std::make_unique<ChannelInstallationLibrary>(
        std::make_unique<FileChannelInstallationStorage>(file), nullptr, ChannelManifestDecoder(),
        [] { return Instant::now(); });
}

// The ids of the Channels a library file lists.
QStringList storedIDs(const QString& file) {
    QStringList ids;
    for (const ChannelMembership& membership : storedLibrary(file)->memberships()) {
        ids.append(membership.id.toString(QUuid::WithoutBraces).toUpper());
    }
    return ids;
}

QStringList idsOf(const QList<ScriptedChannel>& channels) {
    QStringList ids;
    for (const ScriptedChannel& channel : channels) {
        ids.append(channel.uniqueID);
    }
    return ids;
}

// Waits until `reader` has ended by itself, as a start that is turned away does, and kills it
// otherwise. True when it ended.
bool endsByItself(ReaderProcess& reader) {
    const bool ended = test_support::spinEventLoopUntil([&] { return !reader.isRunning(); }, 90s);
    reader.kill();
    return ended;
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

// The first reader under a window manager that frames its windows (openbox), on an X display of
// the test's own of `screen`'s size. Each test starts the reader and looks at its window as the
// desktop has it. With ORRISWEAVE_SCREENSHOT_DIRECTORY set, pictures of the whole screen, frames
// included, are saved there to be looked at.
class FramedReaderWindowTest : public ::testing::Test {
protected:
    void start(QSize screen) {
        ASSERT_TRUE(home.isValid());
        display = std::make_unique<test_support::XvfbDisplay>(screen);
        desktop = std::make_unique<test_support::X11Desktop>(display->name());
        reader = std::make_unique<ReaderProcess>(readerLaunchOnDisplay(bus, home, display->name()));
        reader->start();
    }

    void TearDown() override {
        if (HasFailure()) {
            printReaderOutput({reader.get()});
        }
    }

    // The reader's window once the window manager has framed it and shows it.
    std::optional<test_support::X11Desktop::Window> framedWindow() {
        std::optional<test_support::X11Desktop::Window> shown;
        test_support::spinEventLoopUntil(
            [&] {
                const std::optional<QString> id = desktop->windowOf(reader->processID());
                shown = id ? desktop->window(*id) : std::nullopt;
                return shown && shown->viewable && !shown->frame.isNull();
            },
            120s);
        return shown && shown->viewable ? shown : std::nullopt;
    }

    void saveScreenshot(const QString& name) const {
        const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(desktop->saveScreenshot(QDir(folder).filePath(name)));
        }
    }

    QTemporaryDir home;
    test_support::PrivateDBusSession bus;
    ReaderScriptingClient client{bus.connect(u"framed-reader-"_s + QUuid::createUuid().toString())};
    std::unique_ptr<test_support::XvfbDisplay> display;
    std::unique_ptr<test_support::X11Desktop> desktop;
    std::unique_ptr<ReaderProcess> reader;
};

std::string text(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
           std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

struct FramedScreenCase {
    QSize screen;
    // Whether the preferred size fails to fit with its frame, so that the window opens maximised.
    bool maximized;
};

// The window manager says how large its frame is before the window is mapped, and the window
// takes it into account: the title bar with its buttons is on the screen, and so is the rest.
TEST_F(FramedReaderWindowTest, TheFirstWindowLiesOnTheScreenWithItsFrame) {
    const FramedScreenCase screens[] = {
        {{1280, 800}, false},
        // Room for the preferred size, but not for the frame round it.
        {{1100, 740}, true},
        {{900, 700}, true},
        // Smaller than the window's minimum.
        {{640, 480}, true},
    };
    for (const FramedScreenCase& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.screen.width()) + "x" +
                     std::to_string(screen.screen.height()));
        ASSERT_NO_FATAL_FAILURE(start(screen.screen));
        const std::optional<test_support::X11Desktop::Window> shown = framedWindow();
        ASSERT_TRUE(shown) << "no framed window";
        const QRect area = desktop->workArea();
        EXPECT_EQ(area, QRect(QPoint(0, 0), screen.screen));
        EXPECT_TRUE(area.contains(shown->outside()))
            << "frame at " << text(shown->outside()) << " on " << text(area);
        EXPECT_EQ(shown->isMaximized(), screen.maximized) << shown->states.join(u' ').toStdString();
        if (!screen.maximized) {
            EXPECT_EQ(shown->inside.size(), ReaderWindow::preferredSize);
        }
        saveScreenshot(
            u"first-window-%1x%2.png"_s.arg(screen.screen.width()).arg(screen.screen.height()));
        EXPECT_TRUE(reader->terminate(60s));
        reader.reset();
        desktop.reset();
        display.reset();
    }
}

// The user maximises the window as soon as it shows, before the reader has heard anything from
// the window manager about it: the window stays maximised.
TEST_F(FramedReaderWindowTest, TheFirstMaximiseRightAfterStartHolds) {
    ASSERT_NO_FATAL_FAILURE(start(QSize(1280, 800)));
    std::optional<QString> id;
    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] {
            id = desktop->windowOf(reader->processID());
            return id.has_value();
        },
        120s));
    ASSERT_TRUE(desktop->maximize(*id));
    const QRect area = desktop->workArea();
    const auto maximized = [&] {
        const std::optional<test_support::X11Desktop::Window> shown = desktop->window(*id);
        return shown && shown->isMaximized() && shown->outside() == area;
    };
    ASSERT_TRUE(test_support::spinEventLoopUntil(maximized, 120s));
    // The reader answers the bus once it has handled the window manager's resize, and anything it
    // did about it would be under way by then; it is watched a while longer all the same.
    ASSERT_TRUE(client.waitUntilServing(120s));
    EXPECT_TRUE(client.channels().channelList().has_value());
    EXPECT_FALSE(test_support::spinEventLoopUntil([&] { return !maximized(); }, 3s))
        << "the maximise was undone";
    saveScreenshot(u"maximized-1280x800.png"_s);
    EXPECT_TRUE(reader->terminate(60s));
}

// The first reader where nobody tells it the frame round its window, on an X display of the
// test's own of `screen`'s size: under a window manager that offers to tell it and never does, or
// beside the names one that has exited left on the root window.
class UntoldFrameReaderWindowTest : public ::testing::Test {
protected:
    void start(QSize screen, SilentWindowManager::Presence presence) {
        ASSERT_TRUE(home.isValid());
        display = std::make_unique<test_support::XvfbDisplay>(screen);
        manager = std::make_unique<SilentWindowManager>(display->name(), presence);
        reader = std::make_unique<ReaderProcess>(readerLaunchOnDisplay(bus, home, display->name()));
        reader->start();
    }

    void stop() {
        EXPECT_TRUE(reader->terminate(60s));
        reader.reset();
        manager.reset();
        display.reset();
    }

    void TearDown() override {
        if (HasFailure()) {
            printReaderOutput({reader.get()});
        }
    }

    // The reader's window once it is mapped.
    std::optional<SilentWindowManager::Window> mappedWindow() {
        std::optional<SilentWindowManager::Window> shown;
        test_support::spinEventLoopUntil(
            [&] {
                shown = manager->windowOf(reader->processID());
                return shown.has_value();
            },
            120s);
        return shown;
    }

    QTemporaryDir home;
    test_support::PrivateDBusSession bus;
    std::unique_ptr<test_support::XvfbDisplay> display;
    std::unique_ptr<SilentWindowManager> manager;
    std::unique_ptr<ReaderProcess> reader;
};

std::string text(const QSize& size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// The frames measured round a window under the desktops the reader was tried on, taken together:
// kwin's title bar (41 pixels with its Breeze decoration; mutter's is 37, fluxbox's 20) and
// fluxbox's borders and handle.
constexpr QMargins thickestMeasuredFrame{1, 41, 1, 4};

// Fluxbox offers to tell the frame and never does. The window asks once, waits a short while
// only, and then leaves room for a frame: its normal size (the size it is restored to from
// maximised, the one it is mapped at here, where nothing maximises it) and its minimum, so that
// the window manager can put the title bar on the screen.
TEST_F(UntoldFrameReaderWindowTest, AWindowManagerThatNeverTellsTheFrameLeavesRoomForOne) {
    for (const QSize screen : {QSize(800, 600), QSize(900, 700)}) {
        SCOPED_TRACE(text(screen));
        ASSERT_NO_FATAL_FAILURE(start(screen, SilentWindowManager::Presence::running));
        const std::optional<SilentWindowManager::Window> shown = mappedWindow();
        ASSERT_TRUE(shown) << "no window";
        EXPECT_EQ(manager->frameRequests(), 1);
        const QSize room = QRect(QPoint(0, 0), screen).marginsRemoved(thickestMeasuredFrame).size();
        EXPECT_TRUE(room.expandedTo(shown->size) == room)
            << "normal size " << text(shown->size) << " with room for " << text(room);
        EXPECT_FALSE(shown->minimum.isEmpty());
        EXPECT_TRUE(room.expandedTo(shown->minimum) == room)
            << "minimum " << text(shown->minimum) << " with room for " << text(room);
        // The window manager is asked to fit it to the screen.
        EXPECT_TRUE(shown->states.contains(u"MAXIMIZED_VERT"_s) &&
                    shown->states.contains(u"MAXIMIZED_HORZ"_s))
            << shown->states.join(u' ').toStdString();
        ASSERT_NO_FATAL_FAILURE(stop());
    }
}

// A window manager that has exited leaves the root window naming a window that is gone, and
// listing the question about the frame: nobody is there to answer, and the window does not ask.
TEST_F(UntoldFrameReaderWindowTest, AWindowManagerThatHasExitedIsNotAskedAboutTheFrame) {
    ASSERT_NO_FATAL_FAILURE(start(QSize(900, 700), SilentWindowManager::Presence::exited));
    const std::optional<SilentWindowManager::Window> shown = mappedWindow();
    ASSERT_TRUE(shown) << "no window";
    EXPECT_EQ(manager->frameRequests(), 0);
    ASSERT_NO_FATAL_FAILURE(stop());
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
        if (HasFailure()) {
            printReaderOutput({first.get(), second.get()});
        }
    }

    ReaderLaunch launchOn(const test_support::PrivateDBusSession& bus) const {
        return readerLaunch(bus, home.filePath(u"storage"_s), home.path());
    }

    static QList<ScriptedChannel> listed(ReaderScriptingClient& client) {
        return client.channels().channelList().value_or(QList<ScriptedChannel>{});
    }

    // Starts the second reader and waits until it has ended by itself.
    bool secondEnds(const test_support::PrivateDBusSession& bus) {
        return secondEnds(launchOn(bus));
    }

    bool secondEnds(const ReaderLaunch& launch) {
        second = std::make_unique<ReaderProcess>(launch);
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
        EXPECT_EQ(storedIDs(home.filePath(u"storage/Channels.plist"_s)), idsOf(kept));
    }

    // The first reader's library file, once it has written it.
    QString writtenLibrary() const {
        const QString library = home.filePath(u"storage/Channels.plist"_s);
        EXPECT_TRUE(
            test_support::spinEventLoopUntil([&] { return QFileInfo::exists(library); }, 90s));
        return library;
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

// Another storage folder whose library file is a link to the first reader's is the same
// library: its lock lies beside the file the link leads to.
TEST_F(OneReaderPerLibraryTest, ASecondReaderOverAFolderLinkedToTheSameLibraryFileIsRefused) {
    const QString linked = home.filePath(u"linked-storage"_s);
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(writtenLibrary(), QDir(linked).filePath(u"Channels.plist"_s)));
    const test_support::PrivateDBusSession secondBus;
    ASSERT_TRUE(secondEnds(readerLaunch(secondBus, linked, home.path())))
        << "the second reader ran beside the first";
    expectRefusedAndNothingLost();
}

// A backup restored over the library file while the reader runs holds Channels the reader's
// view lacks: the next change keeps it, sets the reader's view aside beside it under a name of
// its own, fails and says so; the reader then takes the restored file up as a start would, and
// later changes are saved to it. A conflict in the next run keeps the first view as well.
TEST_F(OneReaderPerLibraryTest, ALibraryFileRestoredWhileTheReaderRunsIsTakenUpAndTheViewKept) {
    ASSERT_GE(starters.size(), 2);
    const QString library = writtenLibrary();
    const QString setAsideNames[] = {u"Channels.set-aside.plist"_s,
                                     u"Channels.set-aside-2.plist"_s};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        if (run > 0) {
            first->start();
            ASSERT_TRUE(firstClient.waitUntilServing(120s)) << "the reader did not serve again";
        }
        const QList<ScriptedChannel> before = listed(firstClient);
        ASSERT_EQ(before, starters);
        const QString backup = home.filePath(u"backup.plist"_s);
        ASSERT_TRUE(QFile::copy(library, backup));
        const std::optional<QByteArray> restored = test_support::readTestFile(backup);
        ASSERT_TRUE(firstClient.remove(starters[0].uniqueID).succeeded);
        ASSERT_EQ(std::rename(QFile::encodeName(backup).constData(),
                              QFile::encodeName(library).constData()),
                  0);

        const test_support::ScriptReply removed = firstClient.remove(starters[1].uniqueID);
        EXPECT_FALSE(removed.succeeded);
        EXPECT_EQ(test_support::readTestFile(library), restored);
        const QString setAside = home.filePath(u"storage/"_s + setAsideNames[run]);
        EXPECT_EQ(storedIDs(setAside), idsOf(starters.mid(2)));
        const QString said =
            u"Orrisweave’s library file %1 was replaced by another program, so it was kept; "
            u"this reader’s Channels were set aside in %2. Orrisweave goes on with the new "
            u"file."_s.arg(library, setAside);
        EXPECT_TRUE(removed.errorMessage.contains(said)) << ::testing::PrintToString(removed);

        // The restored file is the library now: it lists every starter again, and a change is
        // saved to it.
        EXPECT_TRUE(
            test_support::spinEventLoopUntil([&] { return listed(firstClient) == starters; }, 60s));
        ASSERT_TRUE(firstClient.remove(starters[0].uniqueID).succeeded);
        EXPECT_EQ(storedIDs(library), idsOf(starters.mid(1)));
        EXPECT_EQ(storedIDs(setAside), idsOf(starters.mid(2)));
        ASSERT_TRUE(first->terminate(60s));
        EXPECT_TRUE(QString::fromUtf8(first->output()).contains(said));

        // Back as it was for the next run.
        ASSERT_TRUE(restored.has_value());
        test_support::writeTestFile(library, *restored);
    }
    EXPECT_EQ(storedIDs(home.filePath(u"storage/Channels.set-aside.plist"_s)),
              idsOf(starters.mid(2)));
}

TEST_F(OneReaderPerLibraryTest, AStartBesideAFrozenReaderDoesNotRunASecondOne) {
    ASSERT_EQ(::kill(pid_t(first->processID()), SIGSTOP), 0);
    const bool ended = secondEnds(firstBus);
    ASSERT_EQ(::kill(pid_t(first->processID()), SIGCONT), 0);
    ASSERT_TRUE(ended) << "the second reader ran beside the frozen first";
    expectRefusedAndNothingLost();
}

TEST_F(OneReaderPerLibraryTest, ALockThatCannotBeTakenStopsASecondReaderWhichTouchesNothing) {
    const QString storage = home.filePath(u"storage"_s);
    const QString lockFile = QDir(storage).filePath(u"Orrisweave.lock"_s);
    struct UntakeableLock {
        const char* name;
        // Puts it in place of the lock file.
        std::function<void()> make;
        QString reason;
    };
    const UntakeableLock cases[] = {
        {"a folder in place of the lock file",
         [&] { ASSERT_TRUE(QDir().mkpath(lockFile + u"/inside"_s)); },
         u"Orrisweave.lock is a folder, not a file."_s},
        {"a read-only lock file, as a restore leaves it",
         [&] {
             test_support::writeTestFile(lockFile, "1\n");
             ASSERT_TRUE(QFile::setPermissions(lockFile, QFile::ReadOwner | QFile::ReadGroup |
                                                             QFile::ReadOther));
         },
         u"Orrisweave.lock can\u2019t be opened for writing (permission denied)."_s},
    };
    // The first reader keeps its lock on the file it opened, which is gone from the folder;
    // frozen, it writes nothing while the second one starts.
    ASSERT_EQ(::kill(pid_t(first->processID()), SIGSTOP), 0);
    for (const UntakeableLock& lock : cases) {
        SCOPED_TRACE(lock.name);
        QFile::remove(lockFile);
        QDir(lockFile).removeRecursively();
        lock.make();
        const std::map<QString, QByteArray> before = test_support::folderContents(storage);

        const test_support::PrivateDBusSession secondBus;
        ReaderLaunch launch = launchOn(secondBus);
        launch.withoutFileAccessOverride = true;
        ASSERT_TRUE(secondEnds(launch)) << "the second reader ran beside the first";
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 1);
        const QString message =
            u"Orrisweave can\u2019t lock its library folder %1: %2"_s.arg(storage, lock.reason);
        EXPECT_TRUE(QString::fromUtf8(second->output()).contains(message))
            << "expected: " << message.toStdString();
        EXPECT_EQ(test_support::folderContents(storage), before);
    }
    ASSERT_EQ(::kill(pid_t(first->processID()), SIGCONT), 0);
    EXPECT_EQ(listed(firstClient), starters);
}

// The lock file removed, or renamed over by a tool that keeps folders in step, while the first
// reader runs: the first still holds its storage folder, and a second reader is turned away.
TEST_F(OneReaderPerLibraryTest, ALockFileRemovedOrRenamedOverStillTurnsASecondReaderAway) {
    const QString storage = home.filePath(u"storage"_s);
    const QString lockFile = QDir(storage).filePath(u"Orrisweave.lock"_s);
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"removed", [&] { ASSERT_TRUE(QFile::remove(lockFile)); }},
        {"renamed over",
         [&] {
             const QString copy = QDir(storage).filePath(u".Orrisweave.lock.synced"_s);
             ASSERT_TRUE(QFile::copy(lockFile, copy));
             ASSERT_EQ(std::rename(QFile::encodeName(copy).constData(),
                                   QFile::encodeName(lockFile).constData()),
                       0);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.change();
        const test_support::PrivateDBusSession secondBus;
        ASSERT_TRUE(secondEnds(secondBus)) << "the second reader ran beside the first";
        EXPECT_EQ(second->exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(second->output())
                        .contains(u"Orrisweave is already running for this library"_s));
    }
    EXPECT_EQ(listed(firstClient), starters);
}

// A library in a folder no one may write to, with the lock file an earlier reader left.
class ReadOnlyLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(storage));
        test_support::writeTestFile(QDir(storage).filePath(u"Orrisweave.lock"_s), "1\n");
        for (const QString& path : {QDir(storage).filePath(u"Orrisweave.lock"_s), storage}) {
            ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
        }
        before = test_support::folderContents(storage);
    }

    void TearDown() override {
        QFile::setPermissions(storage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (HasFailure()) {
            printReaderOutput({first.get(), second.get()});
        }
    }

    ReaderLaunch launchOn(const test_support::PrivateDBusSession& bus) const {
        ReaderLaunch launch = readerLaunch(bus, storage, home.path());
        launch.withoutFileAccessOverride = true;
        return launch;
    }

    QTemporaryDir home;
    const QString storage = home.filePath(u"storage"_s);
    std::map<QString, QByteArray> before;
    std::unique_ptr<ReaderProcess> first;
    std::unique_ptr<ReaderProcess> second;
};

TEST_F(ReadOnlyLibraryTest,
       AReaderSaysAtStartThatNothingCanBeSavedAndStillKeepsTheLibraryToItself) {
    const test_support::PrivateDBusSession firstBus;
    ReaderScriptingClient firstClient(firstBus.connect(u"read-only-first-client"_s));
    first = std::make_unique<ReaderProcess>(launchOn(firstBus));
    first->start();
    ASSERT_TRUE(firstClient.waitUntilServing(120s)) << "the reader did not run";
    EXPECT_TRUE(QString::fromUtf8(first->output())
                    .contains(u"This library\u2019s folder is read-only, so changes can\u2019t be "
                              u"saved."_s));

    // The lock file is locked through a descriptor for reading: a second reader still finds it
    // held. No process is named, since none could write its id there.
    const test_support::PrivateDBusSession secondBus;
    second = std::make_unique<ReaderProcess>(launchOn(secondBus));
    second->start();
    const bool ended = test_support::spinEventLoopUntil([&] { return !second->isRunning(); }, 90s);
    second->kill();
    ASSERT_TRUE(ended) << "a second reader ran beside the first";
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second->output())
                    .contains(u"Orrisweave is already running for this library."_s));

    first->terminate(60s);
    EXPECT_EQ(test_support::folderContents(storage), before);
}

// A library file linked to a disk that is not mounted: starting empty would hide the user's
// Channels and, at the first save, replace the link. The start is refused and says why, and
// nothing is made or changed, neither beside the link nor where it points.
TEST(ReaderStartTest, ALibraryFileLinkedToNothingIsRefusedAndNothingIsTouched) {
    const test_support::PrivateDBusSession bus;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString storage = home.filePath(u"storage"_s);
    const QString link = QDir(storage).filePath(u"Channels.plist"_s);
    const QString target = home.filePath(u"unmounted/disk/Channels.plist"_s);
    ASSERT_TRUE(QDir().mkpath(storage));
    ASSERT_TRUE(QFile::link(target, link));
    const std::map<QString, QByteArray> before = test_support::folderContents(storage);

    ReaderProcess reader(readerLaunch(bus, storage, home.path()));
    reader.start();
    const bool ended = test_support::spinEventLoopUntil([&] { return !reader.isRunning(); }, 90s);
    reader.kill();
    ASSERT_TRUE(ended) << "the reader ran over a dangling library file\n"
                       << reader.output().toStdString();

    EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(reader.exitCode(), 1);
    const QString message =
        u"Orrisweave\u2019s library file %1 points to %2, which doesn\u2019t exist."_s.arg(link,
                                                                                           target);
    EXPECT_TRUE(QString::fromUtf8(reader.output()).contains(message))
        << "expected: " << message.toStdString() << "\n"
        << reader.output().toStdString();
    EXPECT_EQ(test_support::folderContents(storage), before);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"unmounted"_s)));
}

// A library of the starter Channels in `folder`, made by a reader that has quit; `starters`
// are its Channels.
void makeStarterLibrary(const test_support::PrivateDBusSession& bus, const QString& folder,
                        const QString& home, QList<ScriptedChannel>& starters) {
    ReaderProcess maker(readerLaunch(bus, folder, home));
    ReaderScriptingClient client(
        bus.connect(u"library-maker-client-"_s + QUuid::createUuid().toString()));
    maker.start();
    ASSERT_TRUE(client.waitUntilServing(120s)) << maker.output().toStdString();
    starters = client.channels().channelList().value_or(QList<ScriptedChannel>{});
    ASSERT_GE(starters.size(), 2);
    ASSERT_TRUE(maker.terminate(60s));
}

// A library file linked into a folder whose name is not UTF-8, as old disks have them: the
// reader opens it, saves into it through the link and takes its lock there.
TEST(ReaderStartTest, ALibraryFileLinkedIntoAFolderNamedInAnotherEncodingOpensAndSaves) {
    const test_support::PrivateDBusSession bus;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QList<ScriptedChannel> starters;
    ASSERT_NO_FATAL_FAILURE(
        makeStarterLibrary(bus, home.filePath(u"disk"_s), home.path(), starters));
    const QByteArray latin1Folder = QFile::encodeName(home.path()) + "/caf\xe9";
    ASSERT_EQ(
        ::rename(QFile::encodeName(home.filePath(u"disk"_s)).constData(), latin1Folder.constData()),
        0);
    // Named back for QTemporaryDir, which cannot remove what it cannot name.
    const auto renamedBack = qScopeGuard([&] {
        ::rename(latin1Folder.constData(), QFile::encodeName(home.filePath(u"disk"_s)).constData());
    });
    const QString storage = home.filePath(u"storage"_s);
    const QString link = QDir(storage).filePath(u"Channels.plist"_s);
    ASSERT_TRUE(QDir().mkpath(storage));
    ASSERT_EQ(::symlink(QByteArray(latin1Folder + "/Channels.plist").constData(),
                        QFile::encodeName(link).constData()),
              0);

    ReaderProcess reader(readerLaunch(bus, storage, home.path()));
    ReaderScriptingClient client(
        bus.connect(u"latin1-library-client-"_s + QUuid::createUuid().toString()));
    reader.start();
    const bool serving = client.waitUntilServing(120s);
    const QList<ScriptedChannel> listed =
        serving ? client.channels().channelList().value_or(QList<ScriptedChannel>{})
                : QList<ScriptedChannel>{};
    const bool removed = serving && client.remove(starters[0].uniqueID).succeeded;
    reader.terminate(60s);
    const std::string output = reader.output().toStdString();
    ASSERT_TRUE(serving) << output;
    EXPECT_EQ(idsOf(listed), idsOf(starters)) << output;
    EXPECT_TRUE(removed) << output;
    EXPECT_EQ(reader.exitCode(), 0) << output;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(storedIDs(link), idsOf(starters.mid(1)));
    EXPECT_EQ(::access(QByteArray(latin1Folder + "/Orrisweave.lock").constData(), F_OK), 0);
    // Nothing went to a folder of the name read as UTF-8.
    EXPECT_NE(
        ::access(QByteArray(QFile::encodeName(home.path()) + "/caf\xef\xbf\xbd").constData(), F_OK),
        0);
}

// A library kept in a folder named in Latin-1, found through each variable that can name it: the
// reader opens that library, saves and locks it there, and makes no folder of the name read as
// UTF-8 (where it would start an empty library).
TEST(ReaderStartTest, ALibraryInAFolderNamedInAnotherEncodingIsFoundThroughEachVariable) {
    const struct {
        const char* variable;
        // The library's folder below the variable's.
        QByteArray below;
    } cases[] = {{"ORRISWEAVE_STORAGE_DIRECTORY", ""}, {"XDG_DATA_HOME", "/org.orrisweave.Reader"}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.variable);
        const test_support::PrivateDBusSession bus;
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QList<ScriptedChannel> starters;
        const QString made = home.filePath(u"made"_s);
        ASSERT_NO_FATAL_FAILURE(makeStarterLibrary(bus, made, home.path(), starters));
        const QByteArray root = QFile::encodeName(home.path());
        const QByteArray latin1 = root + "/jos\xe9";
        const QByteArray folder = latin1 + testCase.below;
        ASSERT_EQ(::mkdir(latin1.constData(), 0700), 0);
        // Named back for QTemporaryDir, which cannot remove what it cannot name.
        const auto renamedBack = qScopeGuard(
            [&] { ::rename(latin1.constData(), QByteArray(root + "/named-back").constData()); });
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), folder.constData()), 0);

        // The shell sets what QProcessEnvironment cannot hold: bytes that are not UTF-8.
        ReaderLaunch launch = readerLaunch(bus, QString(), home.path());
        launch.executable = u"/bin/sh"_s;
        launch.arguments = {u"-c"_s,
                            u"export %1=\"$1$(printf '\\351')\"; exec \"$0\""_s.arg(
                                QString::fromLatin1(testCase.variable)),
                            QStringLiteral(ORRISWEAVE_READER_EXECUTABLE), home.filePath(u"jos"_s)};
        ReaderProcess reader(launch);
        ReaderScriptingClient client(
            bus.connect(u"latin1-variable-client-"_s + QUuid::createUuid().toString()));
        reader.start();
        const bool serving = client.waitUntilServing(120s);
        const bool removed = serving && client.remove(starters[0].uniqueID).succeeded;
        reader.terminate(60s);
        const std::string output = reader.output().toStdString();
        ASSERT_TRUE(serving) << output;
        EXPECT_TRUE(removed) << output;
        EXPECT_EQ(reader.exitCode(), 0) << output;
        EXPECT_EQ(storedIDs(filePathFromBytes(QByteArray(folder + "/Channels.plist"))),
                  idsOf(starters.mid(1)))
            << output;
        EXPECT_EQ(::access(QByteArray(folder + "/Orrisweave.lock").constData(), F_OK), 0);
        EXPECT_NE(::access(QByteArray(root + "/jos\xef\xbf\xbd").constData(), F_OK), 0);
    }
}

// A read-only storage folder whose library file is a link to a writable disk: the saves go to
// the disk, so a change is saved there, and nothing calls the library read-only. The reading
// state, which cannot be kept in a file of its own in that folder, is saved with the library.
TEST(ReaderStartTest, AReadOnlyFolderWhoseLibraryFileIsKeptOnAWritableDiskIsNotCalledReadOnly) {
    const test_support::PrivateDBusSession bus;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString disk = home.filePath(u"disk"_s);
    const QString library = QDir(disk).filePath(u"Channels.plist"_s);
    QList<ScriptedChannel> starters;
    ASSERT_NO_FATAL_FAILURE(makeStarterLibrary(bus, disk, home.path(), starters));
    const QString storage = home.filePath(u"storage"_s);
    ASSERT_TRUE(QDir().mkpath(storage));
    ASSERT_TRUE(QFile::link(library, QDir(storage).filePath(u"Channels.plist"_s)));
    ASSERT_TRUE(QFile::setPermissions(storage, QFile::ReadOwner | QFile::ExeOwner));

    ReaderLaunch launch = readerLaunch(bus, storage, home.path());
    launch.withoutFileAccessOverride = true;
    ReaderProcess reader(launch);
    ReaderScriptingClient client(
        bus.connect(u"linked-library-client-"_s + QUuid::createUuid().toString()));
    reader.start();
    const bool serving = client.waitUntilServing(120s);
    const bool removed = serving && client.remove(starters[0].uniqueID).succeeded;
    const bool shown = removed && client.show(starters[1].uniqueID).succeeded;
    const auto shownIsStored = [&] {
        const std::optional<ChannelNavigationLocation> active =
            storedLibrary(library)->activeLocation();
        return active && active->channelID == QUuid::fromString(starters[1].uniqueID);
    };
    // Stored, or its failure reported: either comes within moments of the change.
    const bool storedBeforeTheQuit =
        shown &&
        test_support::spinEventLoopUntil(
            [&] { return shownIsStored() || reader.output().contains("not be written"); }, 60s) &&
        shownIsStored();
    reader.terminate(60s);
    QFile::setPermissions(storage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string output = reader.output().toStdString();
    ASSERT_TRUE(serving) << output;
    EXPECT_TRUE(removed) << output;
    EXPECT_TRUE(shown) << output;
    EXPECT_TRUE(storedBeforeTheQuit) << output;
    EXPECT_EQ(output.find("not be written"), std::string::npos) << output;
    EXPECT_EQ(reader.exitCode(), 0) << output;
    EXPECT_EQ(output.find("read-only"), std::string::npos) << output;
    EXPECT_TRUE(QFileInfo::exists(QDir(disk).filePath(u"Orrisweave.lock"_s)));
    EXPECT_EQ(storedIDs(library), idsOf(starters.mid(1)));
}

// A library that cannot be read is called so, by name, in the window and on standard error
// (a folder of mode 000 is not "read-only": it cannot be read at all), and a refresh of one or
// of every Channel fails with that reason instead of answering success for nothing done.
TEST(ReaderStartTest, AnUnreadableLibrarySaysWhatCannotBeReadAndRefreshesFailWithTheReason) {
    const QFile::Permissions none;
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const struct {
        const char* name;
        // Whose permissions are taken away: the folder, or the library file in it.
        bool folder;
    } cases[] = {{"a library folder of mode 000", true}, {"a library file of mode 000", false}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const test_support::PrivateDBusSession bus;
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString storage = home.filePath(u"storage"_s);
        const QString file = QDir(storage).filePath(u"Channels.plist"_s);
        ASSERT_TRUE(QDir().mkpath(storage));
        test_support::writeTestFile(file, "bplist00");
        ASSERT_TRUE(QFile::setPermissions(testCase.folder ? storage : file, none));

        ReaderLaunch launch = readerLaunch(bus, storage, home.path());
        launch.withoutFileAccessOverride = true;
        ReaderProcess reader(launch);
        ReaderScriptingClient client(
            bus.connect(u"unreadable-library-client-"_s + QUuid::createUuid().toString()));
        reader.start();
        const bool serving = client.waitUntilServing(120s);
        const test_support::ScriptReply refreshedAll = client.refreshAll();
        const test_support::ScriptReply refreshed =
            client.refresh(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        reader.terminate(60s);
        QFile::setPermissions(storage, ownerOnly);
        QFile::setPermissions(file, ownerOnly);
        ASSERT_TRUE(serving) << reader.output().toStdString();

        const QString output = QString::fromUtf8(reader.output());
        const QString unreadableFile =
            u"Orrisweave\u2019s library file %1 can\u2019t be read (permission denied)."_s.arg(
                file);
        EXPECT_TRUE(output.contains(unreadableFile)) << output.toStdString();
        const QString unreadableFolder =
            u"Orrisweave\u2019s library folder %1 can\u2019t be read (permission denied)."_s.arg(
                storage);
        EXPECT_EQ(output.contains(unreadableFolder), testCase.folder) << output.toStdString();
        EXPECT_FALSE(output.contains(u"read-only"_s)) << output.toStdString();
        for (const test_support::ScriptReply& reply : {refreshedAll, refreshed}) {
            EXPECT_FALSE(reply.succeeded) << ::testing::PrintToString(reply);
            EXPECT_EQ(reply.errorMessage, unreadableFile);
        }
    }
}

// A second reader over a storage folder whose library file is a link, on a session bus of its own,
// while the first runs: it is turned away when the link was pointed to another file since the
// first started, and when the file lies in a folder the user cannot write to, where the first
// could make no lock file.
TEST(ReaderStartTest, ASecondReaderOverALinkedStorageFolderIsTurnedAway) {
    const struct {
        const char* name;
        bool repointed;
        bool readOnlyDisk;
    } cases[] = {{"the link pointed to another file", true, false},
                 {"a library in a folder the user cannot write to", false, true}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const test_support::PrivateDBusSession bus;
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString disk = home.filePath(u"disk"_s);
        const QString library = QDir(disk).filePath(u"Channels.plist"_s);
        QList<ScriptedChannel> starters;
        ASSERT_NO_FATAL_FAILURE(makeStarterLibrary(bus, disk, home.path(), starters));
        ASSERT_TRUE(QFile::remove(QDir(disk).filePath(u"Orrisweave.lock"_s)));
        const QString otherDisk = home.filePath(u"other-disk"_s);
        ASSERT_TRUE(QDir().mkpath(otherDisk));
        ASSERT_TRUE(QFile::copy(library, QDir(otherDisk).filePath(u"Channels.plist"_s)));
        const QString storage = home.filePath(u"storage"_s);
        const QString link = QDir(storage).filePath(u"Channels.plist"_s);
        ASSERT_TRUE(QDir().mkpath(storage));
        ASSERT_TRUE(QFile::link(library, link));
        if (testCase.readOnlyDisk) {
            ASSERT_TRUE(QFile::setPermissions(disk, QFile::ReadOwner | QFile::ExeOwner |
                                                        QFile::ReadGroup | QFile::ExeGroup |
                                                        QFile::ReadOther | QFile::ExeOther));
        }
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(disk, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });

        ReaderLaunch launch = readerLaunch(bus, storage, home.path());
        launch.withoutFileAccessOverride = testCase.readOnlyDisk;
        ReaderProcess first(launch);
        ReaderScriptingClient client(
            bus.connect(u"linked-first-client-"_s + QUuid::createUuid().toString()));
        first.start();
        ASSERT_TRUE(client.waitUntilServing(120s)) << first.output().toStdString();
        if (testCase.repointed) {
            ASSERT_TRUE(QFile::remove(link));
            ASSERT_TRUE(QFile::link(QDir(otherDisk).filePath(u"Channels.plist"_s), link));
        }

        const test_support::PrivateDBusSession secondBus;
        ReaderProcess second(readerLaunch(secondBus, storage, home.path()));
        second.start();
        EXPECT_TRUE(endsByItself(second)) << "the second reader ran beside the first\n"
                                          << second.output().toStdString();
        EXPECT_EQ(second.exitCode(), 1);
        const QString message =
            u"Orrisweave is already running for this library (process %1)."_s.arg(
                first.processID());
        EXPECT_TRUE(QString::fromUtf8(second.output()).contains(message))
            << second.output().toStdString();
        EXPECT_EQ(idsOf(client.channels().channelList().value_or(QList<ScriptedChannel>{})),
                  idsOf(starters));
        EXPECT_TRUE(first.terminate(60s));
        EXPECT_EQ(first.exitCode(), 0) << first.output().toStdString();
    }
}

// A library file with a second name (a hard link, here from the folder it was made in) cannot be
// locked under both: the start is refused, says why, and touches nothing.
TEST(ReaderStartTest, ALibraryFileWithTwoNamesIsRefusedAndNothingIsTouched) {
    const test_support::PrivateDBusSession bus;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString disk = home.filePath(u"disk"_s);
    QList<ScriptedChannel> starters;
    ASSERT_NO_FATAL_FAILURE(makeStarterLibrary(bus, disk, home.path(), starters));
    const QString storage = home.filePath(u"storage"_s);
    ASSERT_TRUE(QDir().mkpath(storage));
    ASSERT_EQ(::link(QFile::encodeName(QDir(disk).filePath(u"Channels.plist"_s)).constData(),
                     QFile::encodeName(QDir(storage).filePath(u"Channels.plist"_s)).constData()),
              0);
    const std::map<QString, QByteArray> before = test_support::folderContents(home.path());

    ReaderProcess reader(readerLaunch(bus, storage, home.path()));
    reader.start();
    ASSERT_TRUE(endsByItself(reader)) << "the reader ran over a library file of two names\n"
                                      << reader.output().toStdString();
    EXPECT_EQ(reader.exitCode(), 1);
    const QString message =
        u"Orrisweave can\u2019t lock its library folder %1: Channels.plist has 2 names (hard "
        u"links), which a save would part. Keep one, and make the others symbolic links to it."_s
            .arg(storage);
    EXPECT_TRUE(QString::fromUtf8(reader.output()).contains(message))
        << "expected: " << message.toStdString() << "\n"
        << reader.output().toStdString();
    EXPECT_EQ(test_support::folderContents(home.path()), before);
}

// Two users of one group who keep their library in a folder of the group (mode 2775), each
// through a link from their own storage folder: while one reader runs the other's is turned
// away, and once it has quit the other's takes the library, in either order.
TEST(ReaderStartTest, TwoUsersOfOneGroupTakeTheirSharedLibraryInTurn) {
    constexpr gid_t group = 4010;
    const ReaderLaunch::User users[] = {{4005, 4005, {group}}, {4006, 4006, {group}}};
    const test_support::PrivateDBusSession bus;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Everyone may pass through to their own folders.
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ExeGroup |
                                                       QFile::ExeOther));
    const QString made = home.filePath(u"made"_s);
    QList<ScriptedChannel> starters;
    ASSERT_NO_FATAL_FAILURE(makeStarterLibrary(bus, made, home.path(), starters));
    const QString shared = home.filePath(u"shared"_s);
    const QString library = QDir(shared).filePath(u"Channels.plist"_s);
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02775), 0);
    ASSERT_TRUE(QFile::copy(QDir(made).filePath(u"Channels.plist"_s), library));
    ASSERT_EQ(::chown(QFile::encodeName(library).constData(), users[0].uid, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(library).constData(), 0664), 0);

    std::vector<ReaderLaunch> launches;
    for (const ReaderLaunch::User& user : users) {
        const QString userHome = home.filePath(u"home-%1"_s.arg(user.uid));
        const QString storage = QDir(userHome).filePath(u"storage"_s);
        ASSERT_TRUE(QDir().mkpath(storage));
        ASSERT_TRUE(QFile::link(library, QDir(storage).filePath(u"Channels.plist"_s)));
        for (const QString& path : {userHome, storage}) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid, user.gid), 0);
        }
        ASSERT_EQ(
            ::lchown(QFile::encodeName(QDir(storage).filePath(u"Channels.plist"_s)).constData(),
                     user.uid, user.gid),
            0);
        // Their own bus is out of reach (it is root's): each start goes by the lock alone.
        ReaderLaunch launch = readerLaunch(bus, storage, userHome);
        launch.user = user;
        launch.extraEnvironment.insert(u"ORRISWEAVE_STARTUP_MARKS"_s, u"1"_s);
        launches.push_back(launch);
    }
    const auto isShown = [](ReaderProcess& reader) {
        return reader.output().contains("orrisweave-startup window-shown");
    };
    for (const auto& [runs, turnedAway] : {std::pair{0, 1}, std::pair{1, 0}}) {
        SCOPED_TRACE(::testing::Message() << "user " << users[runs].uid << " first");
        ReaderProcess running(launches[std::size_t(runs)]);
        running.start();
        ASSERT_TRUE(test_support::spinEventLoopUntil(
            [&] { return isShown(running) || !running.isRunning(); }, 120s));
        ASSERT_TRUE(running.isRunning()) << running.output().toStdString();

        ReaderProcess refused(launches[std::size_t(turnedAway)]);
        refused.start();
        ASSERT_TRUE(endsByItself(refused)) << "both users' readers ran\n"
                                           << refused.output().toStdString();
        EXPECT_TRUE(
            QString::fromUtf8(refused.output())
                .contains(u"Orrisweave is already running for this library (process %1)."_s.arg(
                    running.processID())))
            << refused.output().toStdString();
        EXPECT_TRUE(running.terminate(60s));
        EXPECT_EQ(running.exitCode(), 0) << running.output().toStdString();

        ReaderProcess after(launches[std::size_t(turnedAway)]);
        after.start();
        const bool shown = test_support::spinEventLoopUntil(
            [&] { return isShown(after) || !after.isRunning(); }, 120s);
        const bool ran = shown && after.isRunning();
        EXPECT_TRUE(after.terminate(60s));
        ASSERT_TRUE(ran) << "the other user's reader did not run after the first quit\n"
                         << after.output().toStdString();
        EXPECT_EQ(after.exitCode(), 0) << after.output().toStdString();
    }
    EXPECT_EQ(storedIDs(library), idsOf(starters));
}

// Quitting while a change could not be saved, on a display where the reader could ask about it:
// each signal that asks a program to end (SIGTERM from the desktop, SIGINT from Ctrl+C, SIGHUP
// from a closed terminal) ends it the same way.
class ReaderQuitTest : public ::testing::TestWithParam<int> {
protected:
    // Starts the reader on the display with its starter Channels stored, then puts folders in
    // the places of the storage file and the reading-state file, so that what waits cannot be
    // written, and leaves a change waiting.
    void startWithAnUnsavedChange() {
        ReaderLaunch launch = readerLaunch(bus, home.filePath(u"storage"_s), home.path());
        launch.extraEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        launch.extraEnvironment.insert(u"DISPLAY"_s, display.name());
        reader = std::make_unique<ReaderProcess>(launch);
        client = std::make_unique<ReaderScriptingClient>(bus.connect(u"quit-test-client"_s));
        reader->start();
        ASSERT_TRUE(client->waitUntilServing(120s)) << reader->output().toStdString();
        QList<ScriptedChannel> starters;
        // The starters are stored once the window is up.
        ASSERT_TRUE(test_support::spinEventLoopUntil(
            [&] {
                starters = client->channels().channelList().value_or(QList<ScriptedChannel>{});
                return starters.size() >= 2;
            },
            120s));

        const QString storageFile = QDir(launch.storageFolder).filePath(u"Channels.plist"_s);
        const QString readingState = FileChannelInstallationStorage(storageFile).readingStatePath();
        ASSERT_TRUE(QFile::rename(storageFile, storageFile + u".kept"_s));
        ASSERT_TRUE(QDir().mkpath(storageFile + u"/inside"_s));
        QFile::remove(readingState);
        ASSERT_TRUE(QDir().mkpath(readingState + u"/inside"_s));
        EXPECT_FALSE(client->show(starters.back().uniqueID).succeeded);
    }

    // What the reader says at its end when what waits could not be written.
    static inline const QString lostChangesMessage =
        u"Your latest changes couldn\u2019t be saved and will be lost when Orrisweave quits."_s;

    // What the reader said of the changes it lost, once it is gone.
    void expectItSaidWhatIsLost() {
        const QString output = QString::fromUtf8(reader->output());
        EXPECT_TRUE(output.contains(lostChangesMessage)) << output.toStdString();
        EXPECT_TRUE(output.contains(u"Not saved: what was read and where reading stopped"_s))
            << output.toStdString();
    }

    const test_support::XvfbDisplay display;
    const test_support::PrivateDBusSession bus;
    QTemporaryDir home;
    std::unique_ptr<ReaderProcess> reader;
    std::unique_ptr<ReaderScriptingClient> client;
};

TEST_P(ReaderQuitTest, ASignalWithAnUnsavedChangeEndsAtOnceInAFailureThatSaysWhatIsLost) {
    ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedChange());

    // Generous: it is an end, not a speed, that is asked for.
    ASSERT_TRUE(reader->endWith(GetParam(), 90s)) << "the reader did not end on the signal\n"
                                                  << reader->output().toStdString();
    EXPECT_EQ(reader->exitCode(), 1);
    expectItSaidWhatIsLost();
}

// Ctrl+C pressed again and again while the reader quits: the second comes as soon as the first
// is seen taken (what could not be saved is said), more until the reader is gone. Each is the
// same request: the exit keeps the first one's status and message instead of being cut off by
// the signal's default action.
TEST_P(ReaderQuitTest, MoreSignalsDuringTheQuitAreTheSameRequest) {
    ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedChange());
    const auto pid = pid_t(reader->processID());

    ASSERT_EQ(::kill(pid, GetParam()), 0);
    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] {
            return !reader->isRunning() ||
                   QString::fromUtf8(reader->output()).contains(lostChangesMessage);
        },
        90s))
        << reader->output().toStdString();
    int sent = 1;
    QElapsedTimer sinceLast;
    // Until it has been reaped the process is the reader, at worst a zombie.
    const bool ended = test_support::spinEventLoopUntil(
        [&] {
            if (!reader->isRunning()) {
                return true;
            }
            if (sent == 1 || sinceLast.hasExpired(20)) {
                ::kill(pid, GetParam());
                ++sent;
                sinceLast.start();
            }
            return false;
        },
        90s);
    ASSERT_TRUE(ended) << "the reader did not end\n" << reader->output().toStdString();
    EXPECT_GE(sent, 2);
    EXPECT_EQ(reader->exitStatus(), QProcess::NormalExit) << "ended by signal " << GetParam();
    EXPECT_EQ(reader->exitCode(), 1);
    expectItSaidWhatIsLost();
}

INSTANTIATE_TEST_SUITE_P(EachQuittingSignal, ReaderQuitTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Whether process `pid` has the file at `path` open.
bool hasFileOpen(qint64 pid, const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(u"/proc/%1/fd"_s.arg(pid));
    const QStringList entries =
        descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    return std::any_of(entries.begin(), entries.end(), [&](const QString& entry) {
        return QFileInfo(descriptors.filePath(entry)).symLinkTarget() == canonical;
    });
}

// The state letter of process `pid` ("R", "S", "T" for stopped, ...); empty once it is gone.
QString processState(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the name may hold spaces and parentheses.
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 ? QString() : QString::fromLatin1(line.mid(nameEnd + 2, 1));
}

// A quitting signal that arrives while a huge storage file (2 GiB, sparse here) is being read
// ends the reader: the read is given up between its bounded pieces, instead of going on to the
// end while the process grows by the file's size. The reader is held still (SIGSTOP) as soon as it
// has the file open, so that the signal surely arrives during the read; the largest memory it took
// is the kernel's count for the ended process. How fast it ends is a figure of its own, not a test.
class ReaderLoadingTest : public ::testing::TestWithParam<int> {};

TEST_P(ReaderLoadingTest, ASignalWhileAHugeStorageFileIsReadEndsTheReaderWithoutReadingItAll) {
    const test_support::PrivateDBusSession bus;
    QTemporaryDir home;
    const QString storage = home.filePath(u"storage"_s);
    ASSERT_TRUE(QDir().mkpath(storage));
    const QString storageFile = QDir(storage).filePath(u"Channels.plist"_s);
    constexpr qint64 hugeSize = qint64(2) << 30;
    test_support::writeTestFile(storageFile, QByteArray());
    ASSERT_EQ(::truncate(QFile::encodeName(storageFile).constData(), hugeSize), 0);
    ReaderProcess reader(readerLaunch(bus, storage, home.path()));
    reader.start();
    const qint64 pid = reader.processID();

    ASSERT_TRUE(test_support::spinEventLoopUntil(
        [&] { return !reader.isRunning() || hasFileOpen(pid, storageFile); }, 120s));
    ASSERT_TRUE(reader.isRunning()) << reader.output().toStdString();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return processState(pid) == u"T"_s; }, 60s));
    ASSERT_EQ(::kill(pid_t(pid), GetParam()), 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);

    // Generous: it is an end, not a speed, that is asked for.
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return !reader.isRunning(); }, 90s))
        << "the reader did not end on the signal during its load";
    const QString output = QString::fromUtf8(reader.output());
    EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(reader.exitCode(), 0) << output.toStdString();
    // The largest resident size of the ended children of this test, the reader among them (in
    // KiB): far below the file's size.
    struct rusage children {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(qint64(children.ru_maxrss) * 1024, hugeSize / 2);
    EXPECT_FALSE(output.contains(u"couldn\u2019t be saved"_s)) << output.toStdString();
    // Giving the load up was asked for: nothing went wrong to tell of.
    EXPECT_FALSE(output.contains(u"The operation was cancelled."_s)) << output.toStdString();
    // Nothing was written over what could not be read.
    EXPECT_EQ(QFileInfo(storageFile).size(), hugeSize);
    EXPECT_FALSE(QFileInfo::exists(FileChannelInstallationStorage(storageFile).readingStatePath()));
}

INSTANTIATE_TEST_SUITE_P(EachQuittingSignal, ReaderLoadingTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Whether process `pid` has `signal` in the mask of its status line `field` ("SigIgn",
// "SigCgt": ignored, caught by a handler).
bool hasSignalIn(qint64 pid, const QByteArray& field, int signal) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':'))) {
            bool parsed = false;
            const qulonglong mask = line.mid(field.size() + 1).trimmed().toULongLong(&parsed, 16);
            return parsed && (mask & (qulonglong(1) << (signal - 1))) != 0;
        }
    }
    return false;
}

// A quitting signal the reader was started with ignored, as a shell hands them over (SIGHUP under
// nohup, SIGINT in a script's background job, SIGTERM likewise), stays ignored: the reader goes
// on answering, and the other signals still end it as a request.
class ReaderIgnoredSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(ReaderIgnoredSignalTest, ASignalIgnoredAtTheStartLeavesTheReaderRunning) {
    const test_support::PrivateDBusSession bus;
    QTemporaryDir home;
    ReaderLaunch launch = readerLaunch(bus, home.filePath(u"storage"_s), home.path());
    launch.ignoredSignals = {GetParam()};
    ReaderProcess reader(launch);
    ReaderScriptingClient client(bus.connect(u"ignored-signal-client"_s));
    reader.start();
    ASSERT_TRUE(client.waitUntilServing(120s)) << reader.output().toStdString();

    // Its watcher is in place by then, and took the signal over from nobody.
    EXPECT_TRUE(hasSignalIn(reader.processID(), "SigIgn", GetParam()));
    EXPECT_FALSE(hasSignalIn(reader.processID(), "SigCgt", GetParam()));
    ASSERT_EQ(::kill(pid_t(reader.processID()), GetParam()), 0);
    // The signal is delivered before the reader can answer another call: had it ended the
    // reader, there would be no answer.
    EXPECT_TRUE(client.channels().succeeded) << reader.output().toStdString();
    EXPECT_TRUE(reader.isRunning()) << reader.output().toStdString();

    const int other = GetParam() == SIGTERM ? SIGINT : SIGTERM;
    ASSERT_TRUE(reader.endWith(other, 90s)) << reader.output().toStdString();
    EXPECT_EQ(reader.exitCode(), 0) << reader.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachQuittingSignal, ReaderIgnoredSignalTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// One reader with its starter Channels, on a private session bus, over a storage folder the
// test may prepare before the start.
class ScriptedReaderTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            printReaderOutput({reader.get()});
        }
    }

    QString storageFolder() const { return home.filePath(u"storage"_s); }

    void start() {
        ASSERT_TRUE(home.isValid());
        reader = std::make_unique<ReaderProcess>(readerLaunch(bus, storageFolder(), home.path()));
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
    test_support::placeUnusualFile(QDir(storageFolder()).filePath(u"Channels.reading.plist"_s),
                                   test_support::UnusualFile::pipe);

    ASSERT_NO_FATAL_FAILURE(start());

    EXPECT_GE(starters().size(), 2);
    EXPECT_TRUE(
        QFileInfo::exists(QDir(storageFolder()).filePath(u"Channels.reading.set-aside.plist"_s)));
    EXPECT_TRUE(reader->terminate()) << "SIGTERM did not end the reader";
    EXPECT_TRUE(client.waitUntilGone(30s));
}

} // namespace
} // namespace orrisweave
