/*
 * Writes downloads into a staging folder beside their destination, then moves them into place or
 * abandons them, and checks what is left on disk. The tests take a staged file through its order
 * of use: construct, write, finish, place, destroy. Failures are expected as FileError with a
 * particular code, so a test that gets past the throwing call reports it itself. The last test
 * covers fingerprints, which tell whether a path still names the same file.
 */
#include "core/model/file_error.h"
#include "core/network/file_fingerprint.h"
#include "core/network/staged_file.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sys/xattr.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::readTestFile;
using test_support::writeTestFile;

class StagedDownloadFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString destination() const { return folder.filePath(u"file.bin"_s); }

    // Hidden entries must be listed: a staging folder's name starts with a dot, and without the
    // flag a leftover one would go unseen and the cleanup checks would pass regardless.
    QStringList entries() const {
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
};

TEST_F(StagedDownloadFileTest, StagesInAPrivateFolderBesideTheDestinationAndCleansUp) {
    // Held by pointer so that the test can destroy it midway and look at the folder afterwards.
    auto staged = std::make_unique<StagedDownloadFile>(destination());
    const QFileInfo stagingFolder(staged->folderPath());

    EXPECT_EQ(stagingFolder.absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_TRUE(stagingFolder.fileName().startsWith(u".orrisweave-download-"_s));
    EXPECT_EQ(stagingFolder.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // Written bytes must be readable from the staged path before finish is called.
    staged->write("partial");
    EXPECT_EQ(readTestFile(staged->filePath()), "partial");

    staged.reset();

    EXPECT_TRUE(entries().isEmpty()) << entries().join(u' ').toStdString();
}

TEST_F(StagedDownloadFileTest, CreatingNeverReplacesWhatAppearedAtTheDestination) {
    StagedDownloadFile staged(destination());
    staged.write("downloaded");
    staged.finish(u"https://files.example.com/file.bin"_s);
    // The file turns up after staging is complete, so a check made only at construction would miss
    // it; place itself has to refuse.
    writeTestFile(destination(), "appeared");

    try {
        staged.place(destination(), StagedDownloadFile::Placement::create);
        ADD_FAILURE() << "replaced the file that appeared";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileWriteFileExists);
    }
    EXPECT_EQ(readTestFile(destination()), "appeared");
}

TEST_F(StagedDownloadFileTest, PlacesAFinishedFileEitherWay) {
    for (const auto placement :
         {StagedDownloadFile::Placement::create, StagedDownloadFile::Placement::replace}) {
        // The second round would otherwise start with the first round's file. On the first round
        // there is nothing to remove and the false result is ignored.
        QFile::remove(destination());
        if (placement == StagedDownloadFile::Placement::replace) {
            writeTestFile(destination(), "previous");
        }
        {
            // The inner scope destroys the staged file before the folder is listed below, so its
            // staging folder must be gone by then.
            StagedDownloadFile staged(destination());
            staged.write("downloaded");
            staged.finish(u"https://files.example.com/file.bin"_s);
            staged.place(destination(), placement);
        }

        EXPECT_EQ(readTestFile(destination()), "downloaded");
        // getxattr adds no terminator. Zero filling and offering one byte less than the array keep
        // the value a valid C string.
        char origin[256] = {};
        EXPECT_GT(::getxattr(QFile::encodeName(destination()).constData(), "user.xdg.origin.url",
                             origin, sizeof origin - 1),
                  0);
        EXPECT_STREQ(origin, "https://files.example.com/file.bin");
        EXPECT_EQ(entries(), QStringList{u"file.bin"_s});
    }
}

TEST_F(StagedDownloadFileTest, FailsClearlyWhenTheDestinationFolderIsMissing) {
    try {
        StagedDownloadFile staged(folder.filePath(u"missing/file.bin"_s));
        ADD_FAILURE() << "staged in a folder that does not exist";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileNoSuchFile);
        EXPECT_FALSE(error.errorDescription().isEmpty());
    }
    // The missing parent folder must not have been created on the way to the error.
    EXPECT_TRUE(entries().isEmpty());
}

TEST(FileFingerprint, TellsFilesApartAndRefusesOtherItems) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"a"_s);
    // A path with nothing at it gives an empty result, not an exception.
    EXPECT_FALSE(readFileFingerprint(path).has_value());

    writeTestFile(path, "one");
    const std::optional<FileFingerprint> first = readFileFingerprint(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 3u);
    EXPECT_EQ(readFileFingerprint(path), first);

    // The second file is made while the first still exists, so the file system cannot hand it the
    // first one's inode. It then takes over the path with the same three-byte size.
    writeTestFile(folder.filePath(u"b"_s), "two");
    ASSERT_TRUE(QFile::rename(folder.filePath(u"b"_s), folder.filePath(u"c"_s)));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(folder.filePath(u"c"_s), path));
    EXPECT_NE(readFileFingerprint(path), first); // same size, another file

    ASSERT_TRUE(QFile::link(path, folder.filePath(u"link"_s)));
    // The link points at a regular file that would be accepted by its own path, so the refusal
    // shows that links are not followed.
    for (const QString& other : {folder.path(), folder.filePath(u"link"_s)}) {
        try {
            readFileFingerprint(other);
            ADD_FAILURE() << "accepted " << other.toStdString();
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::Code::fileWriteInvalidFileName);
        }
    }
}

} // namespace
} // namespace orrisweave
