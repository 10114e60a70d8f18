#include "app/management/storage_folder_lock.h"
#include "tests/support/file_access_override.h"
#include "tests/support/test_files.h"
#include "tests/support/unusual_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(StorageFolderLockTest, OneHolderAtATimeNamedInTheLockFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(u"not/yet/there"_s);
    const QString lockFile = QDir(folder).filePath(StorageFolderLock::fileName.toString());
    const qint64 self = ::getpid();

    auto first = std::make_unique<StorageFolderLock>(folder);
    ASSERT_EQ(first->state(), StorageFolderLock::State::held);
    QFile file(lockFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray::number(self) + '\n');

    // A lock of its own (another open file), as another process takes it.
    const StorageFolderLock second(folder);
    EXPECT_EQ(second.state(), StorageFolderLock::State::heldElsewhere);
    EXPECT_EQ(second.holderProcessID(), self);
    EXPECT_EQ(second.alreadyRunningMessage(),
              u"Orrisweave is already running for this library (process %1)."_s.arg(self));

    first.reset();
    const StorageFolderLock third(folder);
    EXPECT_EQ(third.state(), StorageFolderLock::State::held);
    EXPECT_TRUE(QFile::exists(lockFile));
}

// A lock that cannot be taken for another reason than a holder is refused, with the reason.
TEST(StorageFolderLockTest, ALockThatCannotBeTakenIsRefusedAndSaysWhy) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    struct Refusal {
        const char* name;
        QString folder;
        std::function<void()> make;
        QString reason;
    };
    const QString blocker = home.filePath(u"a-file"_s);
    const QString storage = home.filePath(u"storage"_s);
    const QString lockFile = QDir(storage).filePath(StorageFolderLock::fileName.toString());
    const Refusal refusals[] = {
        {"a folder that cannot be made", blocker + u"/storage"_s,
         [&] { test_support::writeTestFile(blocker, {}); },
         u"the folder can\u2019t be made (a file is in the way)."_s},
        {"a folder in place of the lock file", storage,
         [&] { ASSERT_TRUE(QDir().mkpath(lockFile + u"/inside"_s)); },
         u"Orrisweave.lock is a folder, not a file."_s},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        refusal.make();
        const StorageFolderLock lock(refusal.folder);
        EXPECT_EQ(lock.state(), StorageFolderLock::State::refused);
        EXPECT_EQ(lock.holderProcessID(), std::nullopt);
        EXPECT_EQ(lock.refusalMessage(),
                  u"Orrisweave can\u2019t lock its library folder %1: %2"_s.arg(refusal.folder,
                                                                                refusal.reason));
    }
    EXPECT_EQ(StorageFolderLock(QString()).state(), StorageFolderLock::State::unavailable);
}

// What a start over a lock file or a folder this process cannot write to decides: only where
// nothing can be written does it read without writing the lock file, and the folder and a lock
// file there are still locked.
TEST(StorageFolderLockTest, OnlyAFolderNothingCanBeWrittenToIsReadWithoutTheLock) {
    const auto readOnly = [](const QString& path, bool folder) {
        const QFile::Permissions read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        ASSERT_TRUE(QFile::setPermissions(
            path, folder ? read | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther : read));
    };
    const QString refusedForWriting =
        u"Orrisweave.lock can\u2019t be opened for writing (permission denied)."_s;
    struct Start {
        const char* name;
        bool readOnlyFolder;
        // Absent: no lock file; else whether it can be written.
        std::optional<bool> writableLockFile;
        StorageFolderLock::State first;
        StorageFolderLock::State second;
        bool secondNamesTheFirst;
    };
    using State = StorageFolderLock::State;
    const Start starts[] = {
        {"a read-only lock file in a writable folder", false, false, State::refused, State::refused,
         false},
        {"a read-only lock file in a read-only folder", true, false, State::held,
         State::heldElsewhere, false},
        {"a writable lock file in a read-only folder", true, true, State::held,
         State::heldElsewhere, true},
        // The folder itself is locked: a second reader is turned away all the same.
        {"no lock file in a read-only folder", true, std::nullopt, State::held,
         State::heldElsewhere, false},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString folder = home.filePath(u"storage"_s);
        const QString lockFile = QDir(folder).filePath(StorageFolderLock::fileName.toString());
        ASSERT_TRUE(QDir().mkpath(folder));
        if (start.writableLockFile) {
            test_support::writeTestFile(lockFile, "1\n");
            if (!*start.writableLockFile) {
                readOnly(lockFile, false);
            }
        }
        if (start.readOnlyFolder) {
            readOnly(folder, true);
        }
        const std::map<QString, QByteArray> before = test_support::folderContents(folder);
        {
            const test_support::WithoutFileAccessOverride bound;
            ASSERT_TRUE(bound.isBound());
            const StorageFolderLock first(folder);
            const StorageFolderLock second(folder);
            EXPECT_EQ(first.state(), start.first);
            EXPECT_EQ(first.isFolderReadOnly(), start.readOnlyFolder);
            EXPECT_EQ(second.state(), start.second);
            if (start.first == State::refused) {
                EXPECT_EQ(first.refusalMessage(),
                          u"Orrisweave can\u2019t lock its library folder %1: %2"_s.arg(
                              folder, refusedForWriting));
            }
            EXPECT_EQ(second.holderProcessID(),
                      start.secondNamesTheFirst ? std::optional<qint64>(::getpid()) : std::nullopt);
            if (!start.secondNamesTheFirst) {
                EXPECT_EQ(test_support::folderContents(folder), before);
            }
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Storage folders whose library files are links to one file are one library: the lock lies
// beside the file the links lead to, so a second reader over another folder finds the first. A
// read-only storage folder whose file is kept on a writable disk is not read-only: the saves go
// there.
TEST(StorageFolderLockTest, FoldersLinkedToOneLibraryFileShareTheLockBesideIt) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString disk = home.filePath(u"disk"_s);
    const QString library = QDir(disk).filePath(u"Channels.plist"_s);
    ASSERT_TRUE(QDir().mkpath(disk));
    test_support::writeTestFile(library, "library");
    struct Folder {
        QString path;
        QString link;
    };
    const Folder folders[] = {{home.filePath(u"absolute"_s), library},
                              {home.filePath(u"relative"_s), u"../disk/Channels.plist"_s},
                              {home.filePath(u"read-only"_s), library}};
    for (const Folder& folder : folders) {
        ASSERT_TRUE(QDir().mkpath(folder.path));
        ASSERT_TRUE(QFile::link(folder.link, QDir(folder.path).filePath(u"Channels.plist"_s)));
    }
    ASSERT_TRUE(QFile::setPermissions(folders[2].path, QFile::ReadOwner | QFile::ExeOwner));
    const QString plain = home.filePath(u"plain"_s);
    ASSERT_TRUE(QDir().mkpath(plain));
    test_support::writeTestFile(QDir(plain).filePath(u"Channels.plist"_s), "another library");
    const auto lockFor = [](const QString& folder) {
        return std::make_unique<StorageFolderLock>(
            libraryLockFolder(QDir(folder).filePath(u"Channels.plist"_s)));
    };
    {
        const test_support::WithoutFileAccessOverride bound;
        ASSERT_TRUE(bound.isBound());
        const auto first = lockFor(folders[0].path);
        ASSERT_EQ(first->state(), StorageFolderLock::State::held);
        EXPECT_TRUE(QFile::exists(QDir(disk).filePath(StorageFolderLock::fileName.toString())));
        for (const Folder& folder : folders) {
            SCOPED_TRACE(folder.path.toStdString());
            const auto second = lockFor(folder.path);
            EXPECT_EQ(second->state(), StorageFolderLock::State::heldElsewhere);
            EXPECT_FALSE(second->isFolderReadOnly());
            EXPECT_EQ(second->holderProcessID(), ::getpid());
        }
        // A library file that is no link keeps its lock in its own folder.
        EXPECT_EQ(lockFor(plain)->state(), StorageFolderLock::State::held);
        EXPECT_TRUE(QFile::exists(QDir(plain).filePath(StorageFolderLock::fileName.toString())));
    }
    QFile::setPermissions(folders[2].path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const Folder& folder : folders) {
        EXPECT_FALSE(
            QFile::exists(QDir(folder.path).filePath(StorageFolderLock::fileName.toString())));
    }
}

TEST(StorageFolderLockTest, AReadOnlyFolderIsSaidInPlainWords) {
    EXPECT_EQ(StorageFolderLock::readOnlyFolderMessage(),
              u"This library\u2019s folder is read-only, so changes can\u2019t be saved."_s);
}

// A pipe or a device in the lock file's place is neither waited on nor locked: there is no lock
// file to hold, so the start is refused at once.
TEST(StorageFolderLockTest, ALockFileThatIsNoRegularFileHoldsNothing) {
    for (const test_support::UnusualFile kind : test_support::everyUnusualFile) {
        SCOPED_TRACE(::testing::PrintToString(kind));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        test_support::placeUnusualFile(home.filePath(StorageFolderLock::fileName.toString()), kind);

        std::optional<StorageFolderLock::State> state;
        std::optional<qint64> holder;
        test_support::expectEndsPromptly([&] {
            const StorageFolderLock lock(home.path());
            state = lock.state();
            holder = lock.holderProcessID();
        });

        EXPECT_EQ(state, StorageFolderLock::State::refused);
        EXPECT_EQ(holder, std::nullopt);
    }
}

} // namespace
} // namespace orrisweave
