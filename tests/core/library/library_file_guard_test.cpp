#include "core/library/installation_storage.h"
#include "core/library/library_file_guard.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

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

    QTemporaryDir home;
    const QString storage = home.filePath(u"storage"_s);
    const QString file = QDir(storage).filePath(u"Channels.plist"_s);
};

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
                  u"kept; this reader\u2019s Channels were set aside in %2. Reopen Orrisweave to "
                  u"use the new file."_s.arg(file, setAside));
        // Every later save keeps it too, until the reader loads it.
        EXPECT_TRUE(replacementRefused([&] { library.save("a later view"); }));
        EXPECT_EQ(readTestFile(kept), QByteArray("the restored backup"));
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

} // namespace
} // namespace orrisweave
