#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "tests/core/library/save_loop_versions.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

constexpr int kills = 250;

// Kills a process that saves the storage file in a loop at random moments, hundreds of times,
// and checks after every kill that the file is whole: it loads, and it is exactly one of the
// versions that were written, never older than the one seen before.
TEST(StorageCrashTest, AFileKilledMidSaveAlwaysLoadsAsOneWrittenVersion) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Support/Channels.plist"_s);
    {
        ChannelInstallationLibrary library(std::make_unique<FileChannelInstallationStorage>(path),
                                           nullptr, ChannelManifestDecoder(),
                                           [] { return Instant::now(); });
        InstallationLibraryTesting::persistFile(library, saveLoopVersion(0));
    }
    QRandomGenerator random(1'857);
    int lastVersion = 0;
    int killedMidWay = 0;
    for (int kill = 0; kill < kills; ++kill) {
        QProcess child;
        child.start(QStringLiteral(ORRISWEAVE_LIBRARY_SAVE_LOOP), {path});
        ASSERT_TRUE(child.waitForReadyRead(10'000)) << child.readAllStandardError().toStdString();
        ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready"));
        ::usleep(random.bounded(40'000u));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10'000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << "the save loop stopped by itself: " << child.readAllStandardError().toStdString();

        const std::optional<QByteArray> bytes = FileChannelInstallationStorage(path).load();
        ASSERT_TRUE(bytes.has_value()) << "after kill " << kill;
        const StoredInstallationFile stored = StoredInstallationFile::decodedData(*bytes);
        const std::optional<int> version = saveLoopVersionOf(stored.file);
        ASSERT_TRUE(version.has_value()) << "after kill " << kill;
        ASSERT_TRUE(stored.generation.has_value()) << "after kill " << kill;
        EXPECT_EQ(*bytes, saveLoopVersion(*version).encodedData(*stored.generation))
            << "after kill " << kill;
        EXPECT_GE(*version, lastVersion) << "after kill " << kill;
        EXPECT_NO_THROW(ChannelInstallationLibrary(
            std::make_unique<FileChannelInstallationStorage>(path), nullptr,
            ChannelManifestDecoder(), [] { return Instant::now(); }))
            << "after kill " << kill;
        killedMidWay += *version > lastVersion ? 1 : 0;
        lastVersion = *version;
    }
    // The loop really saved between the kills (how often depends on the machine's speed).
    EXPECT_GT(lastVersion, 0);
    ::testing::Test::RecordProperty("killsAfterASave", killedMidWay);
    ::testing::Test::RecordProperty("versionsWritten", lastVersion);
    // The new file is written unnamed, and each save removes a temporary name that a kill left
    // behind, so at most the last kill's one can be there.
    const QStringList entries =
        QDir(folder.filePath(u"Support"_s))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_LE(entries.size(), 2) << entries.join(u' ').toStdString();
}

constexpr int readingKills = 40;

// When the child said it made each version, in microseconds of the steady clock.
std::map<int, qint64> madeVersions(QProcess& child) {
    std::map<int, qint64> made;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3 && parts[0] == "made") {
            made.emplace(parts[1].toInt(), parts[2].toLongLong());
        }
    }
    return made;
}

// The reading state's version in the library stored at `path`, as a start would load it.
int storedReadingVersion(const QString& path) {
    const ChannelInstallationLibrary library(std::make_unique<FileChannelInstallationStorage>(path),
                                             nullptr, ChannelManifestDecoder(),
                                             [] { return Instant::now(); });
    return readingLoopVersionOf(library.file()).value_or(0);
}

// Waits until the child's reading state newer than `version` has reached the file.
bool waitForWriteBehind(const QString& path, int version) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (storedReadingVersion(path) <= version) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::usleep(20'000);
    }
    return true;
}

qint64 steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Kills a process that clicks through its Channels, so that the library writes its reading state
// behind, at random moments, and checks after every kill that the file loads with every Channel
// and holds a reading state no older than the one seen before, and that at most about the last
// second of reading was lost: the first version lost was made less than that before the kill.
TEST(StorageCrashTest, AFileKilledWhileReadingStateIsWrittenBehindLoadsWithEveryChannel) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Support/Channels.plist"_s);
    const InstallationFile start = readingLoopStart();
    FileChannelInstallationStorage(path).save(start.encodedData());
    QRandomGenerator random(4'201);
    int lastVersion = 0;
    int killedAfterAWrite = 0;
    // About the last second: the half second a burst is gathered for, the write, and the time
    // a busy machine takes to run the writer's thread.
    constexpr qint64 lossAllowed = 1'500'000;
    qint64 longestLoss = 0;
    for (int kill = 0; kill < readingKills; ++kill) {
        QProcess child;
        child.start(QStringLiteral(ORRISWEAVE_LIBRARY_SAVE_LOOP), {path, u"reading"_s});
        ASSERT_TRUE(child.waitForReadyRead(10'000)) << child.readAllStandardError().toStdString();
        ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready"));
        // Every fourth kill comes after a write behind, however slow the machine is today.
        if (kill % 4 == 3) {
            ASSERT_TRUE(waitForWriteBehind(path, lastVersion)) << "after kill " << kill;
        }
        ::usleep(random.bounded(900'000u));
        const qint64 killedAt = steadyMicroseconds();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10'000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << "the loop stopped by itself: " << child.readAllStandardError().toStdString();
        const std::map<int, qint64> made = madeVersions(child);

        std::unique_ptr<ChannelInstallationLibrary> loaded;
        ASSERT_NO_THROW(loaded = std::make_unique<ChannelInstallationLibrary>(
                            std::make_unique<FileChannelInstallationStorage>(path), nullptr,
                            ChannelManifestDecoder(), [] { return Instant::now(); }))
            << "after kill " << kill;
        ASSERT_EQ(loaded->channels().size(), start.channels.size()) << "after kill " << kill;
        for (std::size_t index = 0; index < start.channels.size(); ++index) {
            EXPECT_EQ(loaded->channels()[index].cache, start.channels[index].cache)
                << "after kill " << kill;
        }
        EXPECT_EQ(loaded->file().accountArchives, start.accountArchives) << "after kill " << kill;
        const int version = readingLoopVersionOf(loaded->file()).value_or(0);
        EXPECT_GE(version, lastVersion) << "after kill " << kill;
        // The first told version that the file lacks was made within about a second of the kill.
        if (const auto lost = made.upper_bound(version); lost != made.end()) {
            const qint64 lostMicroseconds = killedAt - lost->second;
            longestLoss = std::max(longestLoss, lostMicroseconds);
            EXPECT_LE(lostMicroseconds, lossAllowed) << "after kill " << kill;
        }
        killedAfterAWrite += version > lastVersion ? 1 : 0;
        lastVersion = version;
    }
    // The reading state really reached the file between the kills.
    EXPECT_GT(killedAfterAWrite, 0);
    ::testing::Test::RecordProperty("killsAfterAWrite", killedAfterAWrite);
    ::testing::Test::RecordProperty("longestLossMicroseconds", int(longestLoss));
}

} // namespace
} // namespace orrisweave
