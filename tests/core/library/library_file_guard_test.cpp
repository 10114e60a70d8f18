#include "core/library/installation_storage.h"
#include "core/library/library_file_guard.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::readTestFile;
using test_support::writeTestFile;

// The error a call threw, when it was a ReplacedLibraryFileError.
std::optional<ReplacedLibraryFileError> replacementRefused(const std::function<void()>& call) {
    try {
        call();
    } catch (const ReplacedLibraryFileError& error) {
        return error;
    }
    return std::nullopt;
}

class LibraryFileGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        for (const QString& folder :
             {storage, home.filePath(u"disk"_s), home.filePath(u"other-disk"_s)}) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
    }

    // The files in the storage folder, by name.
    QStringList storageFiles() const {
        return QDir(storage).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QString inStorage(const QString& name) const { return QDir(storage).filePath(name); }

    QTemporaryDir home;
    const QString storage = home.filePath(u"storage"_s);
    const QString file = QDir(storage).filePath(u"Channels.plist"_s);
};

// Sets the file's modification time.
void setModified(const QString& path, timespec modified) {
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0)
        << path.toStdString() << ": " << errno;
}

// Puts a new file holding `bytes` in place of `path`, as an editor or a copy and a move do.
void renameOver(const QString& path, const QByteArray& bytes) {
    const QString staged = path + u".staged"_s;
    writeTestFile(staged, bytes);
    ASSERT_EQ(
        std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()), 0);
}

// Another program puts its file in place of the one the reader loaded: the next save keeps it,
// puts the reader's view beside it and fails, saying so; the reading state is not saved for it.
TEST_F(LibraryFileGuardTest, AFileAnotherProgramPutInPlaceIsKeptAndTheReadersViewSetAside) {
    struct Replacement {
        const char* name;
        // Where the library file is kept: itself, or the file its link leads to.
        QString kept;
        // Puts the other library in its place, and says where that is now.
        std::function<QString()> replace;
    };
    const QString disk = home.filePath(u"disk/Channels.plist"_s);
    const QString otherDisk = home.filePath(u"other-disk/Channels.plist"_s);
    const QString backup = home.filePath(u"backup.plist"_s);
    const Replacement replacements[] = {
        {"a backup renamed over it", file,
         [&] {
             writeTestFile(backup, "the restored backup");
             EXPECT_EQ(std::rename(QFile::encodeName(backup).constData(),
                                   QFile::encodeName(file).constData()),
                       0);
             return file;
         }},
        {"a copy written into it", file,
         [&] {
             QFile opened(file);
             EXPECT_TRUE(opened.open(QIODevice::WriteOnly | QIODevice::Truncate));
             opened.write("the restored backup");
             return file;
         }},
        {"its link pointed at another library", disk,
         [&] {
             writeTestFile(otherDisk, "the restored backup");
             EXPECT_TRUE(QFile::remove(file));
             EXPECT_TRUE(QFile::link(otherDisk, file));
             return otherDisk;
         }},
    };
    for (const Replacement& replacement : replacements) {
        SCOPED_TRACE(replacement.name);
        for (const QString& path : {file, disk, otherDisk}) {
            QFile::remove(path);
            QFile::remove(QDir(QFileInfo(path).path()).filePath(u"Channels.set-aside.plist"_s));
            QFile::remove(QDir(QFileInfo(path).path()).filePath(u"Channels.set-aside-2.plist"_s));
        }
        writeTestFile(replacement.kept, "loaded");
        if (replacement.kept != file) {
            ASSERT_TRUE(QFile::link(replacement.kept, file));
        }
        FileChannelInstallationStorage library(file);
        ASSERT_EQ(library.load(), QByteArray("loaded"));
        // The reader's own saves replace the file with a new one each time.
        library.save("first save");
        library.save("second save");
        library.saveReadingState("reading");
        EXPECT_EQ(readTestFile(replacement.kept), QByteArray("second save"));

        const QString kept = replacement.replace();
        const QString setAside =
            QDir(QFileInfo(kept).path()).filePath(u"Channels.set-aside.plist"_s);
        EXPECT_TRUE(replacementRefused([&] { library.saveReadingState("later reading"); }));
        const std::optional<ReplacedLibraryFileError> refused =
            replacementRefused([&] { library.save("the reader's view"); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(readTestFile(kept), QByteArray("the restored backup"));
        EXPECT_EQ(readTestFile(setAside), QByteArray("the reader's view"));
        EXPECT_EQ(readTestFile(QDir(storage).filePath(u"Channels.reading.plist"_s)),
                  QByteArray("reading"));
        EXPECT_EQ(refused->errorDescription(),
                  u"Orrisweave\u2019s library file %1 was replaced by another program, so it was "
                  u"kept; this reader\u2019s Channels were set aside in %2. Orrisweave goes on "
                  u"with the new file."_s.arg(file, setAside));
        // Every later save keeps it too, until the reader loads it, naming the view set aside,
        // which it never writes again.
        const std::optional<ReplacedLibraryFileError> later =
            replacementRefused([&] { library.save("a later view"); });
        ASSERT_TRUE(later);
        EXPECT_EQ(later->setAsidePath(), setAside);
        EXPECT_EQ(readTestFile(kept), QByteArray("the restored backup"));
        EXPECT_EQ(readTestFile(setAside), QByteArray("the reader's view"));
        ASSERT_EQ(library.load(), QByteArray("the restored backup"));
        library.save("after loading it");
        EXPECT_EQ(readTestFile(kept), QByteArray("after loading it"));
        QFile::remove(QDir(storage).filePath(u"Channels.reading.plist"_s));
    }
}

// Nothing to lose: a file removed since is written anew, as is a file never loaded.
TEST_F(LibraryFileGuardTest, AFileRemovedOrNeverLoadedIsSimplyWritten) {
    FileChannelInstallationStorage loaded(file);
    writeTestFile(file, "loaded");
    ASSERT_EQ(loaded.load(), QByteArray("loaded"));
    ASSERT_TRUE(QFile::remove(file));
    loaded.save("written anew");
    EXPECT_EQ(readTestFile(file), QByteArray("written anew"));

    FileChannelInstallationStorage unloaded(file);
    writeTestFile(file, "another program's");
    unloaded.save("saved without a load");
    EXPECT_EQ(readTestFile(file), QByteArray("saved without a load"));
}

// A library that had no file when loaded does not write over one that appeared since.
TEST_F(LibraryFileGuardTest, AFileThatAppearedSinceAnEmptyLoadIsKept) {
    FileChannelInstallationStorage library(file);
    ASSERT_EQ(library.load(), std::nullopt);
    writeTestFile(file, "a synced library");
    EXPECT_TRUE(replacementRefused([&] { library.save("starters"); }));
    EXPECT_EQ(readTestFile(file), QByteArray("a synced library"));
    EXPECT_EQ(readTestFile(QDir(storage).filePath(u"Channels.set-aside.plist"_s)),
              QByteArray("starters"));
}

// A file whose identity changed while its bytes stayed those the reader loaded or last wrote is
// the same library: the save goes on, nothing is set aside, and later saves go on too.
TEST_F(LibraryFileGuardTest, AFileTouchedOrRewrittenWithTheSameBytesIsNoOtherFile) {
    const struct {
        const char* name;
        // Changes the file's identity, keeping its bytes.
        std::function<void(const QString& path)> change;
    } changes[] = {
        {"touched",
         [](const QString& path) {
             setModified(path, {0, UTIME_NOW});
         }},
        {"given an older time by a sync tool",
         [](const QString& path) {
             setModified(path, {1'600'000'000, 0});
         }},
        {"copied over with the same bytes (cp, mv)",
         [](const QString& path) { renameOver(path, *readTestFile(path)); }},
        {"rewritten unchanged by sed -i",
         [](const QString& path) {
             renameOver(path, *readTestFile(path));
             setModified(path, {0, UTIME_NOW});
         }},
        {"rewritten unchanged in place",
         [](const QString& path) {
             const QByteArray bytes = *readTestFile(path);
             QFile opened(path);
             ASSERT_TRUE(opened.open(QIODevice::WriteOnly | QIODevice::Truncate));
             opened.write(bytes);
         }},
    };
    for (const auto& change : changes) {
        for (const bool afterSave : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << change.name << (afterSave ? ", after a save" : ", after the load"));
            QFile::remove(file);
            writeTestFile(file, "loaded");
            FileChannelInstallationStorage library(file);
            ASSERT_EQ(library.load(), QByteArray("loaded"));
            if (afterSave) {
                library.save("saved");
            }
            change.change(file);

            library.saveReadingState("reading");
            library.save("the next save");
            EXPECT_EQ(readTestFile(file), QByteArray("the next save"));
            change.change(file);
            library.save("a later save");
            EXPECT_EQ(readTestFile(file), QByteArray("a later save"));
            EXPECT_EQ(storageFiles(),
                      QStringList({u"Channels.plist"_s, u"Channels.reading.plist"_s}));
            QFile::remove(inStorage(u"Channels.reading.plist"_s));
        }
    }
}

// Each conflict sets its view aside under a name of its own: a second one, in a later run,
// keeps the first view.
TEST_F(LibraryFileGuardTest, TwoConflictsInTwoRunsKeepBothViews) {
    writeTestFile(file, "loaded");
    for (const QByteArray& run : {QByteArray("first"), QByteArray("second")}) {
        FileChannelInstallationStorage library(file);
        ASSERT_TRUE(library.load());
        renameOver(file, run + " restored backup");
        EXPECT_TRUE(replacementRefused([&] { library.save(run + " run's view"); }));
    }
    EXPECT_EQ(readTestFile(file), QByteArray("second restored backup"));
    EXPECT_EQ(readTestFile(inStorage(u"Channels.set-aside.plist"_s)),
              QByteArray("first run's view"));
    EXPECT_EQ(readTestFile(inStorage(u"Channels.set-aside-2.plist"_s)),
              QByteArray("second run's view"));
}

// The look comes right before the rename: a file put in place while the new one was flushed is
// kept, and the view set aside.
TEST_F(LibraryFileGuardTest, AFilePutInPlaceDuringTheFlushIsKept) {
    writeTestFile(file, "loaded");
    FileChannelInstallationStorage library(file);
    ASSERT_TRUE(library.load());
    library.setAfterFlushForTesting([&] { renameOver(file, "put in place during the flush"); });

    const std::optional<ReplacedLibraryFileError> refused =
        replacementRefused([&] { library.save("the reader's view"); });

    ASSERT_TRUE(refused);
    EXPECT_EQ(readTestFile(file), QByteArray("put in place during the flush"));
    EXPECT_EQ(refused->setAsidePath(), inStorage(u"Channels.set-aside.plist"_s));
    EXPECT_EQ(readTestFile(refused->setAsidePath()), QByteArray("the reader's view"));
    // No new file is left behind.
    EXPECT_EQ(storageFiles(), QStringList({u"Channels.plist"_s, u"Channels.set-aside.plist"_s}));
}

// Where the file system keeps times in whole seconds (ext2), an edit of the same size within the
// second of the reader's own write leaves size and time as they were: the bytes tell it.
TEST_F(LibraryFileGuardTest, AnEditOfTheSameSizeWithinTheSecondOfAWholeSecondTimeIsKept) {
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    // A time in whole seconds, not yet past when the reader notes it.
    const timespec wholeSecond{now.tv_sec + 60, 0};
    writeTestFile(file, "loaded");
    setModified(file, wholeSecond);
    FileChannelInstallationStorage library(file);
    ASSERT_TRUE(library.load());
    {
        QFile opened(file);
        ASSERT_TRUE(opened.open(QIODevice::ReadWrite));
        opened.write("edited");
    }
    setModified(file, wholeSecond);

    EXPECT_TRUE(replacementRefused([&] { library.save("the reader's view"); }));
    EXPECT_EQ(readTestFile(file), QByteArray("edited"));
}

} // namespace
} // namespace orrisweave
