#include "core/library/atomic_file.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/library/prefetched_installation_storage.h"
#include "core/library/regular_file.h"
#include "core/model/file_error.h"
#include "core/model/task_cancelled_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/test_files.h"
#include "tests/support/unusual_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// A pipe or an endless device where the library keeps its files neither holds the reader in
// open(2) nor feeds it without end: the storage file is refused as a damaged one is, the
// reading-state file is set aside, both at once. Each case runs in a folder of its own, on a
// thread watched for time and memory.
class UnusualStorageFilesTest : public ::testing::Test {
protected:
    QString storagePath(const QTemporaryDir& folder) const {
        return folder.filePath(u"Channels.plist"_s);
    }

    static bool exists(const QString& path) {
        return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
    }
};

// What opening a library over the folder gave.
struct Opened {
    std::optional<InstallationFile> file;
    std::optional<FileError> refusal;
};

Opened
openOnItsOwnThread(const std::function<std::unique_ptr<ChannelInstallationStorage>()>& make) {
    Opened opened;
    // Made, used and destroyed on the watched thread.
    expectEndsPromptly([&] {
        try {
            const auto library = openLibrary(make());
            opened.file = library->file();
        } catch (const FileError& error) {
            opened.refusal = error;
        }
    });
    return opened;
}

TEST_F(UnusualStorageFilesTest, AStorageFileThatIsNoRegularFileIsRefusedAtOnce) {
    using Make = std::function<std::unique_ptr<ChannelInstallationStorage>(const QString&)>;
    const struct {
        const char* name;
        Make make;
    } storages[] = {
        {"read when opened",
         [](const QString& path) {
             return std::make_unique<FileChannelInstallationStorage>(path);
         }},
        {"read ahead",
         [](const QString& path) { return std::make_unique<PrefetchedInstallationStorage>(path); }},
    };
    for (const auto& storage : storages) {
        for (const UnusualFile kind : everyUnusualFile) {
            SCOPED_TRACE(::testing::Message()
                         << storage.name << ", " << ::testing::PrintToString(kind));
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString path = storagePath(folder);
            placeUnusualFile(path, kind);

            const Opened opened = openOnItsOwnThread([&] { return storage.make(path); });

            ASSERT_TRUE(opened.refusal.has_value());
            EXPECT_EQ(opened.refusal->code(), FileError::Code::fileReadUnknown);
            EXPECT_EQ(opened.refusal->path(), path);
            // Refused, not replaced: what the user put there stays.
            EXPECT_FALSE(QFileInfo(path).isFile());
            EXPECT_TRUE(exists(path));
        }
    }
}

TEST_F(UnusualStorageFilesTest, AReadingStateFileThatIsNoRegularFileIsSetAside) {
    for (const UnusualFile kind : everyUnusualFile) {
        SCOPED_TRACE(::testing::PrintToString(kind));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const InstallationFile stored =
            twoReadingChannels({firstID, readingView, {chainCollectionID(0)}, std::nullopt});
        const FileChannelInstallationStorage storage(storagePath(folder));
        {
            // Written by a library, so that the file has a generation a reading state can match.
            FileChannelInstallationStorage(storagePath(folder)).save(stored.encodedData());
            const auto library =
                openLibrary(std::make_unique<FileChannelInstallationStorage>(storagePath(folder)));
            InstallationLibraryTesting::persistFile(*library, library->file());
        }
        placeUnusualFile(storage.readingStatePath(), kind);

        const Opened opened = openOnItsOwnThread(
            [&] { return std::make_unique<FileChannelInstallationStorage>(storagePath(folder)); });

        ASSERT_FALSE(opened.refusal.has_value())
            << opened.refusal->errorDescription().toStdString();
        ASSERT_TRUE(opened.file.has_value());
        EXPECT_EQ(opened.file->channels, stored.channels);
        EXPECT_EQ(opened.file->activeLocation, stored.activeLocation);
        EXPECT_FALSE(exists(storage.readingStatePath()));
        EXPECT_TRUE(exists(storage.setAsideReadingStatePath()));
        EXPECT_FALSE(QFileInfo(storage.setAsideReadingStatePath()).isFile());
    }
}

// Anything but a regular file put in the library file's place while the reader runs (a pipe, a
// link to a device such as /dev/null) fails the save with a message that names it, and stays:
// no file of the reader's own takes its place.
TEST_F(UnusualStorageFilesTest, APipeOrADeviceInTheLibraryFilesPlaceFailsTheSaveAndStays) {
    const struct {
        const char* name;
        std::function<void(const QString& path)> place;
        const char16_t* kind;
    } placed[] = {
        {"a named pipe", [](const QString& path) { placeUnusualFile(path, UnusualFile::pipe); },
         u"a named pipe"},
        {"a link to /dev/zero",
         [](const QString& path) { placeUnusualFile(path, UnusualFile::endlessDevice); },
         u"a link to a device"},
        {"a link to /dev/null",
         [](const QString& path) {
             ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(path).constData()), 0);
         },
         u"a link to a device"},
    };
    for (const auto& unusual : placed) {
        SCOPED_TRACE(unusual.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = storagePath(folder);
        writeTestFile(path, "loaded");
        FileChannelInstallationStorage storage(path);
        ASSERT_TRUE(storage.load());
        ASSERT_TRUE(QFile::remove(path));
        unusual.place(path);

        std::optional<UnusualFileInPlaceError> refused;
        expectEndsPromptly([&] {
            refused = errorOf<UnusualFileInPlaceError>([&] { storage.save("the reader's view"); });
        });

        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->errorDescription(),
                  u"Orrisweave\u2019s library file %1 is %2, not a file, so nothing was saved "
                  u"there."_s.arg(path, QString::fromUtf16(unusual.kind)));
        EXPECT_FALSE(QFileInfo(path).isFile());
        EXPECT_TRUE(exists(path));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList({u"Channels.plist"_s}));
    }
}

// A storage file may be a link to a regular file elsewhere: it is read through the link.
TEST_F(UnusualStorageFilesTest, AStorageFileLinkedToARegularFileIsRead) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const InstallationFile stored =
        twoReadingChannels({firstID, readingView, {chainCollectionID(0)}, std::nullopt});
    const QString target = folder.filePath(u"elsewhere/Channels.plist"_s);
    FileChannelInstallationStorage(target).save(stored.encodedData());
    ASSERT_TRUE(QFile::link(target, storagePath(folder)));

    const auto library =
        openLibrary(std::make_unique<FileChannelInstallationStorage>(storagePath(folder)));

    EXPECT_EQ(library->file().channels, stored.channels);
}

// The bound holds while reading: a regular file larger than its bound is refused from its size,
// one that tells no size is read no further than a byte past the bound.
TEST_F(UnusualStorageFilesTest, AFileIsNeverReadPastItsBound) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString large = folder.filePath(u"large"_s);
    writeTestFile(large, QByteArray(4096, 'x'));
    // A sparse file far larger than the reading state may be: nothing of it is read.
    ASSERT_EQ(::truncate(QFile::encodeName(large).constData(), 64LL * 1024 * 1024 * 1024), 0);
    const QString small = folder.filePath(u"small"_s);
    writeTestFile(small, QByteArray(100, 'y'));

    std::optional<FileError> tooLarge;
    std::optional<QByteArray> exact;
    std::optional<FileError> oneTooMany;
    std::optional<QByteArray> kernelFile;
    expectEndsPromptly([&] {
        try {
            readRegularFileIfPresent(large, 8 * 1024 * 1024);
        } catch (const FileError& error) {
            tooLarge = error;
        }
        exact = readRegularFileIfPresent(small, 100);
        try {
            readRegularFileIfPresent(small, 99);
        } catch (const FileError& error) {
            oneTooMany = error;
        }
        // Kernel files tell a size of 0 and are read up to the bound.
        kernelFile = RegularFile::openIfPresent(u"/proc/self/cmdline"_s)->readStart(3);
    });

    EXPECT_TRUE(tooLarge.has_value());
    EXPECT_EQ(exact, QByteArray(100, 'y'));
    EXPECT_TRUE(oneTooMany.has_value());
    ASSERT_TRUE(kernelFile.has_value());
    EXPECT_EQ(kernelFile->size(), 3);
    EXPECT_EQ(readRegularFileIfPresent(folder.filePath(u"missing"_s), 10), std::nullopt);
}

// A large file is read in bounded pieces, and asked between any two of them whether to go on:
// given up, the read ends there with TaskCancelledError, having read no more than the pieces
// before; so does loading a library over it, prefetched or not.
TEST_F(UnusualStorageFilesTest, ALargeFileIsReadInBoundedPiecesAndCanBeGivenUp) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString large = storagePath(folder);
    constexpr qsizetype size = 16 * readPieceSize;
    writeTestFile(large, QByteArray());
    ASSERT_EQ(::truncate(QFile::encodeName(large).constData(), size), 0);

    int asked = 0;
    const ReadAbandonment goOn = [&asked] {
        ++asked;
        return false;
    };
    std::optional<QByteArray> whole;
    expectEndsPromptly([&] { whole = readRegularFileIfPresent(large, size, goOn); });
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), size);
    EXPECT_GE(asked, 16);

    for (const int givenUpAt : {1, 3}) {
        SCOPED_TRACE(givenUpAt);
        asked = 0;
        const ReadAbandonment giveUp = [&asked, givenUpAt] { return ++asked >= givenUpAt; };
        EXPECT_THROW(readRegularFileIfPresent(large, size, giveUp), TaskCancelledError);
        EXPECT_EQ(asked, givenUpAt);
    }

    const ReadAbandonment givenUp = [] { return true; };
    for (const bool prefetched : {false, true}) {
        SCOPED_TRACE(prefetched ? "prefetched" : "read when opened");
        std::unique_ptr<ChannelInstallationStorage> storage;
        if (prefetched) {
            storage = std::make_unique<PrefetchedInstallationStorage>(large, givenUp);
        } else {
            storage = std::make_unique<FileChannelInstallationStorage>(large, givenUp);
        }
        EXPECT_THROW(openLibrary(std::move(storage)), TaskCancelledError);
    }
    EXPECT_EQ(QFileInfo(large).size(), size);
}

} // namespace
} // namespace orrisweave
