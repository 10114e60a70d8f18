#include "core/library/installation_file.h"
#include "core/library/installation_storage.h"
#include "core/library/linked_file.h"
#include "core/library/prefetched_installation_storage.h"
#include "core/model/file_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/file_access_override.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::folderContents;
using test_support::readTestFile;
using test_support::writeTestFile;

// The storage folder holds links; what they lead to is beside it, where a disk would be mounted.
class LinkedStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        startIn(folder.path());
    }

    // Lays out the storage folder and the disk anew in `base`.
    void startIn(const QString& base) {
        base_ = base;
        ASSERT_TRUE(QDir(base_).mkpath(u"storage"_s));
        ASSERT_TRUE(QDir(base_).mkpath(u"disk"_s));
    }

public:
    QString path(const QString& relative) const { return QDir(base_).filePath(relative); }

protected:
    QString link() const { return path(u"storage/Channels.plist"_s); }
    QString readingStateLink() const { return path(u"storage/Channels.reading.plist"_s); }

    static void makeLink(const QByteArray& target, const QString& at) {
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(at).constData()), 0)
            << at.toStdString();
    }
    static struct stat statusOf(const QString& file) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0) << file.toStdString();
        return status;
    }

    QTemporaryDir folder;
    QString base_;
};

QString unreachableText(const QString& link, const QString& reason) {
    return u"Orrisweave\u2019s library file %1 can\u2019t be reached (%2)."_s.arg(link, reason);
}

// A link whose target cannot be reached at a save (a folder that may not be searched, a loop, a
// disk that is not mounted) fails the save and names the file and the reason; the link is not
// replaced by a file of its own, so that later saves do not stay local while the real library
// goes stale. The same holds for the reading-state file.
TEST_F(LinkedStorageTest, ALinkWhoseTargetCannotBeReachedFailsTheSaveAndStaysALink) {
    const struct {
        const char* name;
        // Prepares what the link at `link` leads to.
        std::function<void(LinkedStorageTest&, const QString& link)> place;
        int posixCode;
        const char16_t* reason;
        bool needsPermissionsToBind = false;
    } cases[] = {
        {"a folder that may not be searched",
         [](LinkedStorageTest& test, const QString& link) {
             ASSERT_TRUE(QDir(test.path(u"disk"_s)).mkpath(u"locked"_s));
             writeTestFile(test.path(u"disk/locked/Channels.plist"_s), "kept");
             ASSERT_EQ(::chmod(QFile::encodeName(test.path(u"disk/locked"_s)).constData(), 0600),
                       0);
             makeLink(QFile::encodeName(test.path(u"disk/locked/Channels.plist"_s)), link);
         },
         EACCES, u"permission denied", true},
        {"a loop of links",
         [](LinkedStorageTest& test, const QString& link) {
             makeLink("loop-b", test.path(u"disk/loop-a"_s));
             makeLink("loop-a", test.path(u"disk/loop-b"_s));
             makeLink(QFile::encodeName(test.path(u"disk/loop-a"_s)), link);
         },
         ELOOP, u"too many levels of symbolic links"},
        {"a folder on the way that loops",
         [](LinkedStorageTest& test, const QString& link) {
             makeLink("looped", test.path(u"disk/looped"_s));
             makeLink(QFile::encodeName(test.path(u"disk/looped/Channels.plist"_s)), link);
         },
         ELOOP, u"too many levels of symbolic links"},
        {"a disk that is not mounted",
         [](LinkedStorageTest& test, const QString& link) {
             makeLink(QFile::encodeName(test.path(u"unmounted/disk/Channels.plist"_s)), link);
         },
         ENOENT, u"no such file or directory"},
        {"a file where its folder would be",
         [](LinkedStorageTest& test, const QString& link) {
             writeTestFile(test.path(u"disk/plain-file"_s), "not a folder");
             makeLink("../disk/plain-file/Channels.plist", link);
         },
         ENOTDIR, u"a file is in the way"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool readingState : {false, true}) {
            SCOPED_TRACE(readingState ? "reading-state file" : "library file");
            startIn(folder.filePath(QString::number(++run)));
            const QString linkPath = readingState ? readingStateLink() : link();
            c.place(*this, linkPath);
            const QByteArray target = QFile::encodeName(QFileInfo(linkPath).symLinkTarget());
            const auto before = folderContents(base_);
            FileChannelInstallationStorage storage(link());

            std::optional<UnreachableLinkError> error;
            {
                const test_support::WithoutFileAccessOverride bound;
                if (c.needsPermissionsToBind && !bound.isBound()) {
                    ADD_FAILURE() << "permissions do not bind this process";
                    continue;
                }
                error = test_support::errorOf<UnreachableLinkError>([&] {
                    if (readingState) {
                        storage.saveReadingState("reading");
                    } else {
                        storage.save("new");
                    }
                });
            }

            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->posixCode(), c.posixCode);
            EXPECT_EQ(error->errorDescription(),
                      unreachableText(linkPath, QString::fromUtf16(c.reason)));
            EXPECT_TRUE(QFileInfo(linkPath).isSymLink());
            EXPECT_EQ(QFile::encodeName(QFileInfo(linkPath).symLinkTarget()), target);
            ::chmod(QFile::encodeName(path(u"disk/locked"_s)).constData(), 0700);
            EXPECT_EQ(folderContents(base_), before);
        }
    }
}

// The library was found through the link when it was loaded (or last saved); now its folder is
// there but empty (a disk unmounted, its mount point left behind): the save fails as for a
// folder that is gone, and no new library is made in the mount point. A library that was never
// there (made anew through a link) is made.
TEST_F(LinkedStorageTest, ATargetFoundBeforeAndGoneNowIsNotMadeAgain) {
    const QString target = path(u"disk/Channels.plist"_s);
    const QByteArray stored = InstallationFile().encodedData();
    writeTestFile(target, stored);
    makeLink(QFile::encodeName(target), link());
    writeTestFile(path(u"disk/Channels.reading.plist"_s), "reading");
    makeLink("../disk/Channels.reading.plist", readingStateLink());
    // As the reader opens it: read ahead on a thread of its own.
    PrefetchedInstallationStorage storage(link());
    ASSERT_TRUE(storage.loadFile().has_value());
    ASSERT_EQ(storage.loadReadingState(), QByteArray("reading"));

    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(QFile::remove(path(u"disk/Channels.reading.plist"_s)));
    const std::optional<UnreachableLinkError> library =
        test_support::errorOf<UnreachableLinkError>([&] { storage.save(stored); });
    const std::optional<UnreachableLinkError> readingState =
        test_support::errorOf<UnreachableLinkError>([&] { storage.saveReadingState("new"); });

    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(library->errorDescription(), unreachableText(link(), u"no such file or directory"_s));
    ASSERT_TRUE(readingState.has_value());
    EXPECT_EQ(readingState->posixCode(), ENOENT);
    EXPECT_TRUE(
        QDir(path(u"disk"_s))
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    // The reader's own removal of the reading state is no loss: the next one is made.
    storage.removeReadingState();
    storage.saveReadingState("after removal");
    EXPECT_EQ(readTestFile(path(u"disk/Channels.reading.plist"_s)), QByteArray("after removal"));

    // A library not there before is made through the link, and is kept from then on.
    FileChannelInstallationStorage fresh(link());
    fresh.save("made");
    EXPECT_EQ(readTestFile(target), QByteArray("made"));
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
    ASSERT_TRUE(QFile::remove(target));
    EXPECT_TRUE(
        test_support::errorOf<UnreachableLinkError>([&] { fresh.save("again"); }).has_value());
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A library shared with a group through a link stays shared after a save: the new file takes
// the mode of the one it replaces, and its group where the user may give it. A file the user
// gave a mode of its own keeps it too; one the reader made keeps its private mode.
TEST_F(LinkedStorageTest, TheReplacedFileKeepsItsModeAndItsGroupWhereTheUserMayGiveIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving the file a group the user is not in takes root";
    }
    // A group root is not in.
    const gid_t otherGroup = 54'321;
    const struct {
        const char* name;
        bool throughLink;
        mode_t mode;
        bool mayGiveGroup;
    } cases[] = {
        {"through a link, group-shared", true, 0664, true},
        {"through a link, by a user not in the group", true, 0664, false},
        {"a plain file the user opened to its group", false, 0640, true},
        {"a plain file the reader made", false, 0600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = c.throughLink ? path(u"disk/Channels.plist"_s) : link();
        QFile::remove(link());
        writeTestFile(target, "old");
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), uid_t(-1), otherGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
        if (c.throughLink) {
            makeLink(QFile::encodeName(target), link());
        }

        FileChannelInstallationStorage storage(link());
        if (c.mayGiveGroup) {
            storage.save("new");
        } else {
            // Root without its powers: may give files only to groups it is in.
            const test_support::WithoutFileAccessOverride bound;
            ASSERT_TRUE(bound.isBound());
            storage.save("new");
        }

        EXPECT_EQ(readTestFile(target), QByteArray("new"));
        EXPECT_EQ(QFileInfo(link()).isSymLink(), c.throughLink);
        const struct stat status = statusOf(target);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(status.st_gid, c.mayGiveGroup ? otherGroup : ::getegid());
    }
}

// The value of an extended attribute of the file at `path`; none when it has none.
std::optional<QByteArray> attributeOf(const QString& path, const char* name) {
    QByteArray value(4096, Qt::Uninitialized);
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value.data(),
                                    std::size_t(value.size()));
    if (size < 0) {
        return std::nullopt;
    }
    value.truncate(size);
    return value;
}

// An access ACL in the kernel's form: entries of tag, permissions and id.
QByteArray accessACL(std::initializer_list<std::array<quint32, 3>> entries) {
    QByteArray acl;
    const auto append = [&acl](auto value) {
        const auto little = qToLittleEndian(value);
        acl.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    append(quint32(2));
    for (const auto& [tag, permissions, id] : entries) {
        append(quint16(tag));
        append(quint16(permissions));
        append(id);
    }
    return acl;
}

// A library shared through an ACL and labelled with user attributes keeps both after a save
// through its link, and gives no one more access: the owning group, which the ACL shuts out,
// does not get the mask's read and write.
TEST_F(LinkedStorageTest, ASaveThroughALinkKeepsTheTargetsACLAndUserAttributes) {
    const QString target = path(u"disk/Channels.plist"_s);
    writeTestFile(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    constexpr quint32 anyone = 0xffffffff;
    // u::rw-, u:4005:rw-, g::---, g:4006:r--, m::rw-, o::---
    const QByteArray acl = accessACL({{0x01, 6, anyone},
                                      {0x02, 6, 4005},
                                      {0x04, 0, anyone},
                                      {0x08, 4, 4006},
                                      {0x10, 6, anyone},
                                      {0x20, 0, anyone}});
    const QByteArray encoded = QFile::encodeName(target);
    if (::setxattr(encoded.constData(), "system.posix_acl_access", acl.constData(),
                   std::size_t(acl.size()), 0) != 0 ||
        ::setxattr(encoded.constData(), "user.xdg.comment", "shared", 6, 0) != 0) {
        GTEST_SKIP() << "the file system under " << base_.toStdString()
                     << " takes no ACLs or user attributes (" << errno << ")";
    }
    const mode_t mode = statusOf(target).st_mode & 07777;
    ASSERT_EQ(mode, 0660);
    makeLink(encoded, link());

    FileChannelInstallationStorage storage(link());
    storage.save("new");

    EXPECT_EQ(readTestFile(target), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
    EXPECT_EQ(attributeOf(target, "system.posix_acl_access"), acl);
    EXPECT_EQ(attributeOf(target, "user.xdg.comment"), QByteArray("shared"));
    EXPECT_EQ(statusOf(target).st_mode & 07777, mode);
}

// A folder named in another encoding than UTF-8 (an old disk's "café" in Latin-1) is followed
// as its bytes: the file through the link is there, is read and written there.
TEST_F(LinkedStorageTest, ALinkIntoAFolderNamedInAnotherEncodingReachesItsFile) {
    const QByteArray latinFolder = QFile::encodeName(folder.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(latinFolder.constData(), 0700), 0);
    const QByteArray target = latinFolder + "/Channels.plist";
    const QByteArray readingState = latinFolder + "/Channels.reading.plist";
    // QTemporaryDir removes only what it can name in UTF-8.
    const auto removeFolder = qScopeGuard([&] {
        ::unlink(target.constData());
        ::unlink(readingState.constData());
        ::rmdir(latinFolder.constData());
    });
    const int descriptor = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "old", 3), 3);
    ::close(descriptor);
    makeLink(target, link());
    makeLink("../caf\xe9/Channels.reading.plist", readingStateLink());
    FileChannelInstallationStorage storage(link());

    EXPECT_EQ(danglingLinkTarget(link()), std::nullopt);
    EXPECT_EQ(storage.load(), QByteArray("old"));
    storage.save("new");
    storage.saveReadingState("reading");

    EXPECT_EQ(storage.load(), QByteArray("new"));
    EXPECT_EQ(storage.loadReadingState(), QByteArray("reading"));
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
    EXPECT_TRUE(QFileInfo(readingStateLink()).isSymLink());
    struct stat status {};
    EXPECT_EQ(::lstat(readingState.constData(), &status), 0);
    // Nothing was made under the name a decoding that is not the file system's would give.
    const QByteArray misread = QFile::encodeName(QFile::decodeName(latinFolder));
    ASSERT_NE(misread, latinFolder);
    EXPECT_NE(::lstat(misread.constData(), &status), 0);

    // Where it is really gone, the end is named for the message, decoded for display.
    ASSERT_EQ(::unlink(target.constData()), 0);
    EXPECT_EQ(danglingLinkTarget(link()), QFile::decodeName(target));
}

} // namespace
} // namespace orrisweave
