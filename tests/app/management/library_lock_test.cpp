#include "app/management/library_lock.h"
#include "core/model/file_path_bytes.h"
#include "tests/support/file_access_override.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using State = StorageFolderLock::State;

// A storage folder whose library file is a link to a file on a "disk" folder beside it.
class LinkedLibraryLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        for (const QString& folder : {storage, disk, otherDisk}) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        test_support::writeTestFile(library, "library");
        test_support::writeTestFile(QDir(otherDisk).filePath(u"Channels.plist"_s), "copy");
        ASSERT_TRUE(QFile::link(library, link));
    }

    QString lockFileIn(const QString& folder) const {
        return QDir(folder).filePath(StorageFolderLock::fileName.toString());
    }

    QTemporaryDir home;
    const QString storage = home.filePath(u"storage"_s);
    const QString disk = home.filePath(u"disk"_s);
    const QString otherDisk = home.filePath(u"other-disk"_s);
    const QString library = QDir(disk).filePath(u"Channels.plist"_s);
    const QString link = QDir(storage).filePath(u"Channels.plist"_s);
};

// Whatever happens to the lock files and the link between two starts over one storage folder,
// the second start finds the first: the folders themselves are locked, and no one puts another
// folder in the place of one that holds files.
TEST_F(LinkedLibraryLockTest, ASecondStartOverTheSameFolderFindsTheFirstWhateverHappenedMeanwhile) {
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"nothing", [] {}},
        {"the link pointed to another file",
         [&] {
             ASSERT_TRUE(QFile::remove(link));
             ASSERT_TRUE(QFile::link(QDir(otherDisk).filePath(u"Channels.plist"_s), link));
         }},
        {"the lock files removed",
         [&] {
             ASSERT_TRUE(QFile::remove(lockFileIn(storage)));
             ASSERT_TRUE(QFile::remove(lockFileIn(disk)));
         }},
        {"the lock files renamed over, as a tool that keeps folders in step does",
         [&] {
             for (const QString& folder : {storage, disk}) {
                 const QString copy = QDir(folder).filePath(u".sync-copy"_s);
                 ASSERT_TRUE(QFile::copy(lockFileIn(folder), copy));
                 ASSERT_EQ(std::rename(filePathBytes(copy).constData(),
                                       filePathBytes(lockFileIn(folder)).constData()),
                           0);
             }
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const LibraryLock first(link);
        ASSERT_EQ(first.state(), State::held);
        EXPECT_TRUE(QFile::exists(lockFileIn(storage)));
        EXPECT_TRUE(QFile::exists(lockFileIn(disk)));
        change.change();

        const LibraryLock second(link);
        EXPECT_EQ(second.state(), State::heldElsewhere);
        EXPECT_TRUE(second.alreadyRunningMessage().startsWith(
            u"Orrisweave is already running for this library"_s));
        // Over another folder linked to the same file as well.
        const QString otherStorage = home.filePath(u"other-storage"_s);
        ASSERT_TRUE(QDir().mkpath(otherStorage));
        const QString otherLink = QDir(otherStorage).filePath(u"Channels.plist"_s);
        QFile::remove(otherLink);
        ASSERT_TRUE(QFile::link(library, otherLink));
        EXPECT_EQ(LibraryLock(otherLink).state(), State::heldElsewhere);

        QFile::remove(link);
        ASSERT_TRUE(QFile::link(library, link));
    }
    EXPECT_EQ(LibraryLock(link).state(), State::held);
}

// Twenty starts at once over two storage folders linked to one library file: exactly one holds
// it, and every other is turned away (none refused, none let through).
TEST_F(LinkedLibraryLockTest, OfManyStartsAtOnceOverLinkedFoldersExactlyOneHoldsTheLibrary) {
    const QString otherStorage = home.filePath(u"other-storage"_s);
    ASSERT_TRUE(QDir().mkpath(otherStorage));
    const QString otherLink = QDir(otherStorage).filePath(u"Channels.plist"_s);
    ASSERT_TRUE(QFile::link(library, otherLink));
    constexpr int starts = 20;
    std::vector<std::unique_ptr<LibraryLock>> locks(starts);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int index = 0; index < starts; ++index) {
        threads.emplace_back([&, index] {
            ++ready;
            while (ready.load() < starts) {
                std::this_thread::yield();
            }
            locks[std::size_t(index)] =
                std::make_unique<LibraryLock>(index % 2 == 0 ? link : otherLink);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int held = 0;
    for (const std::unique_ptr<LibraryLock>& lock : locks) {
        held += lock->state() == State::held ? 1 : 0;
        EXPECT_TRUE(lock->state() == State::held || lock->state() == State::heldElsewhere)
            << lock->refusalMessage().toStdString();
    }
    EXPECT_EQ(held, 1);
}

// A link into a folder this user cannot write to (root's, mode 0755): the library there is read
// and never saved, but the storage folder is still the user's, and the reading state is written
// there: a second reader over it is turned away.
TEST_F(LinkedLibraryLockTest, ALibraryInAFolderThatCannotBeWrittenIsStillLockedInTheStorageFolder) {
    ASSERT_TRUE(QFile::setPermissions(disk, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther));
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(disk, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const std::map<QString, QByteArray> before = test_support::folderContents(disk);
    const test_support::WithoutFileAccessOverride bound;
    ASSERT_TRUE(bound.isBound());

    const LibraryLock first(link);
    EXPECT_EQ(first.state(), State::held);
    EXPECT_TRUE(first.isFolderReadOnly());
    const LibraryLock second(link);
    EXPECT_EQ(second.state(), State::heldElsewhere);
    EXPECT_EQ(second.alreadyRunningMessage(),
              u"Orrisweave is already running for this library (process %1)."_s.arg(::getpid()));
    EXPECT_EQ(test_support::folderContents(disk), before);
}

// A library file with a second name (a hard link from another storage folder) cannot be locked
// for both: the start is refused, says why, and makes nothing.
TEST_F(LinkedLibraryLockTest, ALibraryFileWithMoreThanOneNameIsRefused) {
    const QString secondName = QDir(otherDisk).filePath(u"Library.plist"_s);
    ASSERT_EQ(::link(filePathBytes(library).constData(), filePathBytes(secondName).constData()), 0);
    const QString plain = QDir(otherDisk).filePath(u"Channels.plist"_s);
    ASSERT_TRUE(QFile::remove(plain));
    ASSERT_EQ(::link(filePathBytes(library).constData(), filePathBytes(plain).constData()), 0);
    const std::map<QString, QByteArray> before = test_support::folderContents(home.path());

    for (const QString& path : {link, plain}) {
        SCOPED_TRACE(path.toStdString());
        const LibraryLock lock(path);
        EXPECT_EQ(lock.state(), State::refused);
        EXPECT_EQ(lock.refusalMessage(),
                  u"Orrisweave can\u2019t lock its library folder %1: Channels.plist has 3 names "
                  u"(hard links), which a save would part. Keep one, and make the others "
                  u"symbolic links to it."_s.arg(path == link ? disk : otherDisk));
    }
    EXPECT_EQ(test_support::folderContents(home.path()), before);
}

// The lock files follow the library file's access, so that each user who may write a library
// shared with a group may take its lock after another has quit; lock files made before keep
// following it.
TEST_F(LinkedLibraryLockTest, TheLockFilesFollowTheLibraryFilesModeAndGroup) {
    constexpr gid_t sharedGroup = 4010;
    ASSERT_EQ(::chown(filePathBytes(library).constData(), uid_t(-1), sharedGroup), 0);
    ASSERT_EQ(::chmod(filePathBytes(library).constData(), 0664), 0);
    {
        const LibraryLock made(link);
        ASSERT_EQ(made.state(), State::held);
    }
    ASSERT_EQ(::chmod(filePathBytes(library).constData(), 0660), 0);
    const LibraryLock again(link);
    ASSERT_EQ(again.state(), State::held);
    for (const QString& folder : {storage, disk}) {
        SCOPED_TRACE(folder.toStdString());
        struct stat status {};
        ASSERT_EQ(::stat(filePathBytes(lockFileIn(folder)).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0660u);
        EXPECT_EQ(status.st_gid, sharedGroup);
    }
}

// Folders named in another encoding than UTF-8 are locked where they are, not in a folder of a
// name read as UTF-8.
TEST(LibraryLockTest, AFolderNamedInAnotherEncodingIsLockedWhereItIs) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray root = QFile::encodeName(home.path());
    const QByteArray storage = root + "/jos\xe9";
    const QByteArray disk = root + "/caf\xe9";
    ASSERT_EQ(::mkdir(storage.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(disk.constData(), 0700), 0);
    std::FILE* file = std::fopen(QByteArray(disk + "/Channels.plist").constData(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(::symlink(QByteArray(disk + "/Channels.plist").constData(),
                        QByteArray(storage + "/Channels.plist").constData()),
              0);
    const auto removed = qScopeGuard([&] {
        for (const QByteArray& folder : {storage, disk}) {
            for (const char* name : {"/Channels.plist", "/Orrisweave.lock"}) {
                ::unlink(QByteArray(folder + name).constData());
            }
            ::rmdir(folder.constData());
        }
    });

    const LibraryLock lock(filePathFromBytes(QByteArray(storage + "/Channels.plist")));
    EXPECT_EQ(lock.state(), State::held);
    for (const QByteArray& folder : {storage, disk}) {
        EXPECT_EQ(::access(QByteArray(folder + "/Orrisweave.lock").constData(), F_OK), 0)
            << folder.toStdString();
    }
    // Nothing was made under the names read as UTF-8.
    for (const char* misread : {"/jos\xef\xbf\xbd", "/caf\xef\xbf\xbd"}) {
        EXPECT_NE(::access(QByteArray(root + misread).constData(), F_OK), 0) << misread;
    }
}

} // namespace
} // namespace orrisweave
