#include "app/shell/reader_instance_channel.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;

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

} // namespace
} // namespace orrisweave
