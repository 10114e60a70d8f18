#include "core/library/atomic_file.h"
#include "core/library/installation_storage.h"
#include "core/library/linked_file.h"
#include "core/library/prefetched_installation_storage.h"
#include "core/model/described_error.h"
#include "core/model/file_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::readTestFile;
using test_support::writeTestFile;

// GoogleTest builds a new fixture for each test, so each starts with its own empty folder, which
// QTemporaryDir removes when the fixture is destroyed.
class InstallationStorageTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // folder that could not be made.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const QString& relative) const { return folder.filePath(relative); }

    // Hidden is needed to see names that start with a dot, as the temporary files of a save do,
    // and System to see pipes and links whose target is missing. Without them a leftover would go
    // unnoticed. QDir sorts by name, ignoring case, so the expected lists must be written in that
    // order.
    QStringList entries(const QString& relative = u"."_s) const {
        return QDir(path(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
};

// Runs the operation and hands back the FileError it throws, so that a test can look at its codes.
// An exception of another type passes through and fails the test.
template <typename Operation> FileError fileErrorOf(Operation operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error;
    }
    // ADD_FAILURE records the failure without returning, which the fatal macros cannot do in a
    // function that returns a value. The error returned below merely lets the caller go on.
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
    // The sizes lie just below, at and just above 65,536, and at 3,145,735, which is no multiple
    // of it. A size of 0 must load as an optional that holds empty bytes, since an empty optional
    // would mean that there is no file.
    for (const qsizetype size : {0, 1, 65'535, 65'536, 65'537, 3 * 1024 * 1024 + 7}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype index = 0; index < size; ++index) {
            // The first term alone repeats after 256 bytes, so a block read twice or left out
            // could look right. The second term shifts the pattern: the byte at 0 is 0, while at
            // 65,536 the first term wraps to 0 and the second gives 261, stored as 5.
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
    // Were this empty, a load that trusted the reported size and read nothing would pass as well.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(FileChannelInstallationStorage(kernelFile).load(), expected);
}

TEST_F(InstallationStorageTest, SavingTwiceLeavesOnePrivateFileWithTheSecondContent) {
    FileChannelInstallationStorage storage(path(u"Channels.plist"_s));

    // The first content is much longer than the second, so a save that wrote over the old bytes
    // without shortening the file would leave a tail of it.
    storage.save(QByteArray(100'000, 'a'));
    storage.save("second");

    EXPECT_EQ(entries(), QStringList{u"Channels.plist"_s});
    EXPECT_EQ(readTestFile(path(u"Channels.plist"_s)), QByteArray("second"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path(u"Channels.plist"_s)).constData(), &status), 0);
    // The mask drops the file type bits of st_mode. What remains must be reading and writing for
    // the owner, and nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(InstallationStorageTest, AFailedSaveLeavesTheOldFileWholeAndNothingBeside) {
    writeTestFile(path(u"Channels.plist"_s), "old content");
    // A folder where the new file's folder would have to be made.
    writeTestFile(path(u"plain-file"_s), "not a folder");
    // The folder inside makes the one at the file's path non-empty, so a rename cannot put a file
    // in its place.
    QDir(folder.path()).mkpath(u"occupied/Channels.plist/inside"_s);

    const FileError noFolder = fileErrorOf(
        [&] { FileChannelInstallationStorage(path(u"plain-file/Channels.plist"_s)).save("new"); });
    const FileError folderInPlace = fileErrorOf(
        [&] { FileChannelInstallationStorage(path(u"occupied/Channels.plist"_s)).save("new"); });

    EXPECT_EQ(noFolder.code(), FileError::Code::fileWriteInvalidFileName);
    // Just the presence of a system error number is checked, not which one it is.
    EXPECT_NE(folderInPlace.posixCode(), 0);
    EXPECT_EQ(readTestFile(path(u"Channels.plist"_s)), QByteArray("old content"));
    EXPECT_EQ(entries(u"occupied"_s), QStringList{u"Channels.plist"_s});
    // The three are the old file, the plain file and the occupied folder; a temporary file left at
    // the top would be a fourth.
    EXPECT_EQ(entries().size(), 3);
}

TEST_F(InstallationStorageTest, AFileThatIsThereButUnreadableIsAnErrorNotAMissingFile) {
    QDir(folder.path()).mkpath(u"Channels.plist"_s);

    const FileError error =
        fileErrorOf([&] { FileChannelInstallationStorage(path(u"Channels.plist"_s)).load(); });

    EXPECT_EQ(error.code(), FileError::Code::fileReadUnknown);
    // Both a missing parent folder and a missing name inside an existing folder count as no file,
    // unlike the folder above, which exists but cannot be read as one.
    EXPECT_EQ(FileChannelInstallationStorage(path(u"missing/Channels.plist"_s)).load(),
              std::nullopt);
    EXPECT_EQ(FileChannelInstallationStorage(path(u"Channels.plist/inner"_s)).load(), std::nullopt);
}

// A library kept elsewhere through links (on another disk, in a folder another tool keeps in
// step): every save replaces the file at the end of the chain, as it is at that save, in that
// file's folder, and the links stay links.
TEST_F(InstallationStorageTest, SavesGoThroughSymbolicLinksWhichStayLinks) {
    ASSERT_TRUE(QDir(folder.path()).mkpath(u"disk/library"_s));
    // The finished chain runs from storage/Channels.plist to disk/current.plist to
    // disk/library/Channels.plist. The relative link counts from the folder it lies in, not from
    // the working directory. Neither final target exists yet, so the first save has to create it
    // through a dangling link.
    ASSERT_TRUE(QDir(folder.path()).mkpath(u"storage"_s));
    // A relative link to an absolute one, and the reading-state file linked beside it.
    ASSERT_EQ(::symlink("../disk/current.plist",
                        QFile::encodeName(path(u"storage/Channels.plist"_s)).constData()),
              0);
    ASSERT_TRUE(QFile::link(path(u"disk/library/Channels.plist"_s), path(u"disk/current.plist"_s)));
    ASSERT_TRUE(QFile::link(path(u"disk/library/Channels.reading.plist"_s),
                            path(u"storage/Channels.reading.plist"_s)));
    // One path serves both files: the storage derives Channels.reading.plist, in the same folder,
    // from the name Channels.plist.
    FileChannelInstallationStorage storage(path(u"storage/Channels.plist"_s));

    storage.save(QByteArray(100'000, 'a'));
    storage.save("second");
    storage.saveReadingState("reading");

    for (const QString& link : {u"storage/Channels.plist"_s, u"disk/current.plist"_s,
                                u"storage/Channels.reading.plist"_s}) {
        EXPECT_TRUE(QFileInfo(path(link)).isSymLink()) << link.toStdString();
    }
    EXPECT_EQ(readTestFile(path(u"disk/library/Channels.plist"_s)), QByteArray("second"));
    EXPECT_EQ(storage.load(), QByteArray("second"));
    EXPECT_EQ(storage.loadReadingState(), QByteArray("reading"));
    // Both folders are listed, since a temporary file could be left beside the link as well as
    // beside its target.
    EXPECT_EQ(entries(u"storage"_s),
              (QStringList{u"Channels.plist"_s, u"Channels.reading.plist"_s}));
    EXPECT_EQ(entries(u"disk/library"_s),
              (QStringList{u"Channels.plist"_s, u"Channels.reading.plist"_s}));

    // Removed at the target; the link stays for the next save to write through.
    storage.removeReadingState();
    // QFileInfo::exists follows links, so it answers for the target, whereas isSymLink below looks
    // at the link itself and stays true when that leads nowhere.
    EXPECT_FALSE(QFileInfo::exists(path(u"disk/library/Channels.reading.plist"_s)));
    EXPECT_TRUE(QFileInfo(path(u"storage/Channels.reading.plist"_s)).isSymLink());
    EXPECT_EQ(storage.loadReadingState(), std::nullopt);
    storage.saveReadingState("again");
    EXPECT_EQ(readTestFile(path(u"disk/library/Channels.reading.plist"_s)), QByteArray("again"));

    // One that cannot be used is set aside as it is: the link moves, what it leads to stays.
    storage.setReadingStateAside();
    EXPECT_TRUE(QFileInfo(path(u"storage/Channels.reading.set-aside.plist"_s)).isSymLink());
    EXPECT_EQ(readTestFile(path(u"disk/library/Channels.reading.plist"_s)), QByteArray("again"));
    EXPECT_EQ(storage.loadReadingState(), std::nullopt);

    // The link is followed afresh at every save.
    ASSERT_TRUE(QFile::remove(path(u"disk/current.plist"_s)));
    ASSERT_TRUE(QFile::link(path(u"disk/other.plist"_s), path(u"disk/current.plist"_s)));
    storage.save("third");
    EXPECT_EQ(readTestFile(path(u"disk/other.plist"_s)), QByteArray("third"));
    EXPECT_EQ(readTestFile(path(u"disk/library/Channels.plist"_s)), QByteArray("second"));
    EXPECT_TRUE(QFileInfo(path(u"storage/Channels.plist"_s)).isSymLink());
}

// A link into a folder that is not there (a disk that is not mounted) makes no folder there: the
// save fails as unreachable and the link stays as it was. A link to anything but a regular file
// (a device) is never written through: the link itself is replaced, and the device is left alone.
TEST_F(InstallationStorageTest, ALinkIntoAMissingFolderOrToADeviceIsNeverWrittenThrough) {
    const QString target = path(u"unmounted/disk/Channels.plist"_s);
    ASSERT_TRUE(QFile::link(target, path(u"Channels.plist"_s)));

    const std::optional<UnreachableLinkError> error = test_support::errorOf<UnreachableLinkError>(
        [&] { FileChannelInstallationStorage(path(u"Channels.plist"_s)).save("new"); });

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->posixCode(), ENOENT);
    // Checking the topmost missing folder shows that no part of the path was created, not merely
    // that the file is absent.
    EXPECT_FALSE(QFileInfo::exists(path(u"unmounted"_s)));
    EXPECT_EQ(QFileInfo(path(u"Channels.plist"_s)).symLinkTarget(), target);
    EXPECT_EQ(entries(), QStringList{u"Channels.plist"_s});

    // A pipe stands for the device: a test must not risk the machine's own.
    const QString pipe = path(u"pipe"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(pipe, path(u"Channels.reading.plist"_s)));
    FileChannelInstallationStorage storage(path(u"Channels.plist"_s));
    // Opening a pipe for writing normally waits for a reader, and there is none here, so a save
    // that wrote through the link could hang instead of failing.
    storage.saveReadingState("reading");
    EXPECT_FALSE(QFileInfo(path(u"Channels.reading.plist"_s)).isSymLink());
    EXPECT_EQ(storage.loadReadingState(), QByteArray("reading"));
    struct stat status {};
    // This asks about the pipe's own path, to show that it was not replaced by a regular file
    // either.
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(InstallationStorageTest, ASaveRemovesTheTemporaryFilesOfKilledSavesOnly) {
    // This is the one name that must go: the saved file's name between dots, then a suffix of
    // lowercase letters and digits. Those that follow each differ in one respect that must spare
    // them: a hyphen in the suffix, another file's name, or being a link, whose target must
    // survive too.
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
    // The second load shows that the first did not use the bytes up.
    EXPECT_EQ(storage.load(), QByteArray("archived file"));
    EXPECT_EQ(storage.data(), QByteArray("archived file"));
}

TEST(InstallationStorageDeathTest, SavingToAnArchivedStorageStopsTheProgram) {
    // In this style the child process starts the test program afresh and runs up to the death
    // statement, instead of going on from a fork, which is risky once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ArchivedInstallationStorage storage(QByteArray("archived file"));

    EXPECT_DEATH(storage.save("anything"), "archived account file is read-only");
}

// What loadFile gives, as text: the decoded file's Channel names, "none", or the error.
QString loadedFile(ChannelInstallationStorage& storage) {
    // Turns each outcome into text, so that two storages can be compared with one string, errors
    // included. Errors not derived from DescribedError pass through and fail the test.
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
    // The length is given explicitly: eight bytes of binary property list header and two of 0xff.
    // The start looks right, so the failure has to come from decoding what follows.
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
        // The plain storage is asked first, while the file is as the case laid it out, because the
        // save further down changes it.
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
