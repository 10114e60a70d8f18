#include "core/library/installation_storage.h"
#include "core/library/library_file_guard.h"
#include "core/model/file_path_bytes.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The bytes of the file at `path`; none when there is none.
std::optional<QByteArray> contentsAt(const QByteArray& path) {
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    QByteArray bytes(4096, Qt::Uninitialized);
    const ssize_t length = ::read(descriptor, bytes.data(), std::size_t(bytes.size()));
    ::close(descriptor);
    return length < 0 ? std::nullopt : std::optional<QByteArray>(bytes.left(length));
}

// The names in `folder`, as bytes.
std::vector<QByteArray> namesIn(const QByteArray& folder) {
    std::vector<QByteArray> names;
    if (DIR* listing = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(listing);
    }
    return names;
}

// A storage folder named in Latin-1, as a Latin-1 home or an old disk names it: the library file,
// its reading state, what is set aside of either, all stay in that folder, and nothing goes to
// a folder of the name read as UTF-8.
TEST(StoragePathBytesTest, EveryFileOfAStorageFolderNamedInAnotherEncodingStaysInIt) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray root = QFile::encodeName(home.path());
    const QByteArray folder = root + "/jos\xe9";
    const QByteArray misread = root + "/jos\xef\xbf\xbd";
    // QTemporaryDir removes only what it can name in UTF-8.
    const auto renamedBack = [&] {
        ::rename(folder.constData(), QByteArray(root + "/named-back").constData());
    };
    const QString file = filePathFromBytes(QByteArray(folder + "/Channels.plist"));
    FileChannelInstallationStorage storage(file);

    EXPECT_EQ(storage.load(), std::nullopt);
    storage.save("saved");
    storage.saveReadingState("reading");
    EXPECT_EQ(contentsAt(folder + "/Channels.plist"), QByteArray("saved"));
    EXPECT_EQ(contentsAt(folder + "/Channels.reading.plist"), QByteArray("reading"));
    EXPECT_EQ(storage.loadReadingState(), QByteArray("reading"));
    storage.setReadingStateAside();
    EXPECT_EQ(contentsAt(folder + "/Channels.reading.set-aside.plist"), QByteArray("reading"));

    // Another program's file put in its place is kept; the reader's view is set aside beside it.
    const QByteArray restored = folder + "/restored";
    const int descriptor = ::open(restored.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "restored", 8), 8);
    ::close(descriptor);
    ASSERT_EQ(::rename(restored.constData(), QByteArray(folder + "/Channels.plist").constData()),
              0);
    std::optional<QString> setAside;
    try {
        storage.save("the reader's view");
    } catch (const ReplacedLibraryFileError& error) {
        setAside = error.errorDescription();
    }
    EXPECT_TRUE(setAside.has_value());
    EXPECT_EQ(contentsAt(folder + "/Channels.plist"), QByteArray("restored"));
    bool viewSetAside = false;
    for (const QByteArray& name : namesIn(folder)) {
        viewSetAside =
            viewSetAside || (name != "Channels.plist" &&
                             contentsAt(folder + '/' + name) == QByteArray("the reader's view"));
    }
    EXPECT_TRUE(viewSetAside);

    struct stat status {};
    EXPECT_NE(::lstat(misread.constData(), &status), 0);
    for (const QByteArray& name : namesIn(folder)) {
        ::unlink(QByteArray(folder + '/' + name).constData());
    }
    renamedBack();
}

} // namespace
} // namespace orrisweave
