#include "app/management/storage_folder_lock.h"
#include "tests/support/special_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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

TEST(StorageFolderLockTest, AFolderThatCannotBeMadeHoldsNothing) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString blocker = home.filePath(u"a-file"_s);
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const StorageFolderLock lock(blocker + u"/storage"_s);
    EXPECT_EQ(lock.state(), StorageFolderLock::State::unavailable);
    EXPECT_EQ(lock.holderProcessID(), std::nullopt);
}

// A pipe or a device in the lock file's place is neither waited on nor locked: there is no lock
// file to hold, and the start says so at once.
TEST(StorageFolderLockTest, ALockFileThatIsNoRegularFileHoldsNothing) {
    for (const test_support::SpecialFile kind : test_support::everySpecialFile) {
        SCOPED_TRACE(::testing::PrintToString(kind));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        test_support::placeSpecialFile(home.filePath(StorageFolderLock::fileName.toString()), kind);

        std::optional<StorageFolderLock::State> state;
        std::optional<qint64> holder;
        test_support::expectEndsPromptly([&] {
            const StorageFolderLock lock(home.path());
            state = lock.state();
            holder = lock.holderProcessID();
        });

        EXPECT_EQ(state, StorageFolderLock::State::unavailable);
        EXPECT_EQ(holder, std::nullopt);
    }
}

} // namespace
} // namespace orrisweave
