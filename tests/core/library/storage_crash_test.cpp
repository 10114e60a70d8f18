#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "tests/core/library/save_loop_versions.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
        const InstallationFile file = InstallationFile::decodedData(*bytes);
        const std::optional<int> version = saveLoopVersionOf(file);
        ASSERT_TRUE(version.has_value()) << "after kill " << kill;
        EXPECT_EQ(*bytes, saveLoopVersion(*version).encodedData()) << "after kill " << kill;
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

// Kills a process that clicks through its Channels, so that the library writes its reading state
// behind, at random moments, and checks after every kill that the file loads with every Channel
// and holds a reading state no older than the one seen before.
TEST(StorageCrashTest, AFileKilledWhileReadingStateIsWrittenBehindLoadsWithEveryChannel) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Support/Channels.plist"_s);
    const InstallationFile start = readingLoopStart();
    FileChannelInstallationStorage(path).save(start.encodedData());
    QRandomGenerator random(4'201);
    int lastVersion = 0;
    int killedAfterAWrite = 0;
    for (int kill = 0; kill < readingKills; ++kill) {
        QProcess child;
        child.start(QStringLiteral(ORRISWEAVE_LIBRARY_SAVE_LOOP), {path, u"reading"_s});
        ASSERT_TRUE(child.waitForReadyRead(10'000)) << child.readAllStandardError().toStdString();
        ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready"));
        ::usleep(random.bounded(900'000u));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10'000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << "the loop stopped by itself: " << child.readAllStandardError().toStdString();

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
        killedAfterAWrite += version > lastVersion ? 1 : 0;
        lastVersion = version;
    }
    // The reading state really reached the file between the kills.
    EXPECT_GT(killedAfterAWrite, 0);
    ::testing::Test::RecordProperty("killsAfterAWrite", killedAfterAWrite);
}

} // namespace
} // namespace orrisweave
