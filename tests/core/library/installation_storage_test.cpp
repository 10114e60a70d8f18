#include "core/library/atomic_file.h"
#include "core/library/installation_storage.h"
#include "core/library/prefetched_installation_storage.h"
#include "core/model/described_error.h"
#include "core/model/file_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::readTestFile;
using test_support::writeTestFile;

class InstallationStorageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const QString& relative) const { return folder.filePath(relative); }

    QStringList entries(const QString& relative = u"."_s) const {
        return QDir(path(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
};

template <typename Operation> FileError fileErrorOf(Operation operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error;
    }
    ADD_FAILURE() << "no FileError";
    return FileError(FileError::Code::fileReadUnknown, {});
}

TEST_F(InstallationStorageTest, LoadsNothingBeforeTheFirstSaveAndCreatesMissingFolders) {
    FileChannelInstallationStorage storage(path(u"support/nested/Channels.plist"_s));

    EXPECT_EQ(storage.load(), std::nullopt);
    storage.save("first");

    EXPECT_EQ(storage.filePath(), path(u"support/nested/Channels.plist"_s));
    EXPECT_EQ(storage.load(), QByteArray("first"));
    EXPECT_EQ(entries(u"support/nested"_s), QStringList{u"Channels.plist"_s});
}

TEST_F(InstallationStorageTest, LoadsWholeFilesOfEverySizeAndFilesThatTellNoSize) {
    FileChannelInstallationStorage storage(path(u"Channels.plist"_s));
    for (const qsizetype size : {0, 1, 65'535, 65'536, 65'537, 3 * 1024 * 1024 + 7}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype index = 0; index < size; ++index) {
            bytes[index] = char(index * 7 + index / 251);
        }
        storage.save(bytes);
        EXPECT_EQ(storage.load(), bytes) << size;
    }
    // A kernel file reports a size of 0 but has contents.
    const QString kernelFile = u"/proc/self/cmdline"_s;
    QFile file(kernelFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(FileChannelInstallationStorage(kernelFile).load(), expected);
}

TEST_F(InstallationStorageTest, SavingTwiceLeavesOnePrivateFileWithTheSecondContent) {
    FileChannelInstallationStorage storage(path(u"Channels.plist"_s));

    storage.save(QByteArray(100'000, 'a'));
    storage.save("second");

    EXPECT_EQ(entries(), QStringList{u"Channels.plist"_s});
    EXPECT_EQ(readTestFile(path(u"Channels.plist"_s)), QByteArray("second"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path(u"Channels.plist"_s)).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(InstallationStorageTest, AFailedSaveLeavesTheOldFileWholeAndNothingBeside) {
    writeTestFile(path(u"Channels.plist"_s), "old content");
    // A folder where the new file's folder would have to be made.
    writeTestFile(path(u"plain-file"_s), "not a folder");
    QDir(folder.path()).mkpath(u"occupied/Channels.plist/inside"_s);

    const FileError noFolder = fileErrorOf(
        [&] { FileChannelInstallationStorage(path(u"plain-file/Channels.plist"_s)).save("new"); });
    const FileError folderInPlace = fileErrorOf(
        [&] { FileChannelInstallationStorage(path(u"occupied/Channels.plist"_s)).save("new"); });

    EXPECT_EQ(noFolder.code(), FileError::Code::fileWriteInvalidFileName);
    EXPECT_NE(folderInPlace.posixCode(), 0);
    EXPECT_EQ(readTestFile(path(u"Channels.plist"_s)), QByteArray("old content"));
    EXPECT_EQ(entries(u"occupied"_s), QStringList{u"Channels.plist"_s});
    EXPECT_EQ(entries().size(), 3);
}

TEST_F(InstallationStorageTest, AFileThatIsThereButUnreadableIsAnErrorNotAMissingFile) {
    QDir(folder.path()).mkpath(u"Channels.plist"_s);

    const FileError error =
        fileErrorOf([&] { FileChannelInstallationStorage(path(u"Channels.plist"_s)).load(); });

    EXPECT_EQ(error.code(), FileError::Code::fileReadUnknown);
    EXPECT_EQ(FileChannelInstallationStorage(path(u"missing/Channels.plist"_s)).load(),
              std::nullopt);
    EXPECT_EQ(FileChannelInstallationStorage(path(u"Channels.plist/inner"_s)).load(), std::nullopt);
}

TEST_F(InstallationStorageTest, ReplacesAtomicallyBesideASymbolicLinkWithoutFollowingIt) {
    writeTestFile(path(u"target"_s), "target content");
    ASSERT_TRUE(QFile::link(path(u"target"_s), path(u"Channels.plist"_s)));

    replaceFileAtomically(path(u"Channels.plist"_s), "replaced");

    EXPECT_FALSE(QFileInfo(path(u"Channels.plist"_s)).isSymLink());
    EXPECT_EQ(readTestFile(path(u"Channels.plist"_s)), QByteArray("replaced"));
    EXPECT_EQ(readTestFile(path(u"target"_s)), QByteArray("target content"));
}

TEST_F(InstallationStorageTest, ASaveRemovesTheTemporaryFilesOfKilledSavesOnly) {
    writeTestFile(path(u".Channels.plist.3lk1ztrb9meuo"_s), "left by a killed save");
    writeTestFile(path(u".Channels.plist.keep-me"_s), "not a temporary name");
    writeTestFile(path(u".Other.plist.3lk1ztrb9meuo"_s), "another file's");
    writeTestFile(path(u"target"_s), "target content");
    ASSERT_TRUE(QFile::link(path(u"target"_s), path(u".Channels.plist.symlink0"_s)));

    replaceFileAtomically(path(u"Channels.plist"_s), "saved");

    EXPECT_EQ(entries(),
              (QStringList{u".Channels.plist.keep-me"_s, u".Channels.plist.symlink0"_s,
                           u".Other.plist.3lk1ztrb9meuo"_s, u"Channels.plist"_s, u"target"_s}));
    EXPECT_EQ(readTestFile(path(u"target"_s)), QByteArray("target content"));
}

TEST_F(InstallationStorageTest, ArchivedStorageAnswersTheSameBytesEveryTime) {
    const ArchivedInstallationStorage storage(QByteArray("archived file"));

    EXPECT_EQ(storage.load(), QByteArray("archived file"));
    EXPECT_EQ(storage.load(), QByteArray("archived file"));
    EXPECT_EQ(storage.data(), QByteArray("archived file"));
}

TEST(InstallationStorageDeathTest, SavingToAnArchivedStorageStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ArchivedInstallationStorage storage(QByteArray("archived file"));

    EXPECT_DEATH(storage.save("anything"), "archived account file is read-only");
}

// What loadFile gives, as text: the decoded file's Channel names, "none", or the error.
QString loadedFile(ChannelInstallationStorage& storage) {
    try {
        const std::optional<StoredInstallationFile> file = storage.loadFile();
        if (!file) {
            return u"none"_s;
        }
        QStringList names;
        for (const InstalledChannel& channel : file->file.channels) {
            names << channel.name;
        }
        return u"channels: "_s + names.join(u", "_s);
    } catch (const DescribedError& error) {
        return u"error: "_s + error.errorDescription();
    }
}

TEST_F(InstallationStorageTest, APrefetchedFileLoadsAsTheFileDoesAndOnlyOnce) {
    const QByteArray stored =
        test_support::fileWith({test_support::installedChannel({test_support::firstID,
                                                                test_support::firstRevision,
                                                                u"First"_s,
                                                                {test_support::readingView}},
                                                               u"https://first.example.com/c"_s)})
            .encodedData();
    const QByteArray hostile("bplist00\xff\xff", 10);
    struct Case {
        const char* name;
        // The file's bytes, none for no file, or a folder in its place.
        std::optional<QByteArray> bytes;
        bool folder = false;
    };
    const Case cases[] = {
        {"no file", std::nullopt},
        {"a storage file", stored},
        {"bytes that are no storage file", hostile},
        {"a folder in the file's place", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const QString file = path(QString::fromUtf8(c.name) + u".plist"_s);
        if (c.bytes) {
            writeTestFile(file, *c.bytes);
        }
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(file));
        }
        FileChannelInstallationStorage plain(file);
        const QString expected = loadedFile(plain);

        PrefetchedInstallationStorage prefetched(file);
        EXPECT_EQ(loadedFile(prefetched), expected) << c.name;
        // Later loads read the file as it is then.
        if (!c.folder) {
            prefetched.save(stored);
            EXPECT_EQ(loadedFile(prefetched), u"channels: First"_s) << c.name;
            EXPECT_EQ(prefetched.load(), stored) << c.name;
        }
    }
}

} // namespace
} // namespace orrisweave
