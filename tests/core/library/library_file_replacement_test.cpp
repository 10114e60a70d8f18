#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/library/library_file_guard.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <exception>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The reader at the Channel alone.
ChannelNavigationLocation atChannel(const QUuid& channelID) {
    return {channelID, std::nullopt, {}, std::nullopt};
}

// Puts `file` in place of the library at `path`, as a restored backup is.
void putInPlace(const QString& path, const InstallationFile& file) {
    const QString staged = path + u".restored"_s;
    writeTestFile(staged, file.encodedData());
    ASSERT_EQ(
        std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()), 0);
}

std::optional<ChannelNavigationLocation> storedLocation(const QString& path) {
    const std::optional<StoredInstallationFile> stored =
        FileChannelInstallationStorage(path).loadFile();
    return stored ? stored->file.activeLocation : std::nullopt;
}

// Another program's file put in place of the library while it runs, met by a change written
// behind the reader's back and then by a commit: each time the reader's view is set aside under
// a name of its own, the library takes the other file up, and the next change is saved to it.
TEST(LibraryFileReplacementTest, AFileReplacedWhileTheLibraryRunsIsTakenUpAndLaterChangesSaved) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Channels.plist"_s);
    const InstallationFile stored = twoReadingChannels({firstID, readingView, {}, std::nullopt});
    FileChannelInstallationStorage(path).save(stored.encodedData());
    const auto library = openLibrary(std::make_unique<FileChannelInstallationStorage>(path));
    std::optional<QString> setAside;
    std::exception_ptr failure;
    library->setFileTakenUp(
        [&](const ReplacedLibraryFileError& replacement, const std::exception_ptr& takeUpFailure) {
            setAside = replacement.setAsidePath();
            failure = takeUpFailure;
        });

    // A change written behind the reader's back.
    InstallationFile other = stored;
    other.activeLocation = atChannel(secondID);
    putInPlace(path, other);
    library->selectChannel(firstID);
    ASSERT_TRUE(spinEventLoopUntil([&] { return setAside.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(failure);
    EXPECT_EQ(*setAside, folder.filePath(u"Channels.set-aside.plist"_s));
    EXPECT_EQ(storedLocation(*setAside), atChannel(firstID));
    EXPECT_EQ(library->activeLocation(), atChannel(secondID));
    EXPECT_FALSE(library->writeStatus().failure);
    library->selectChannel(firstID);
    library->flush();
    EXPECT_EQ(storedLocation(path), atChannel(firstID));

    // A commit.
    setAside.reset();
    putInPlace(path, other);
    InstallationFile changed = library->file();
    changed.activeLocation = ChannelNavigationLocation{firstID, otherView, {}, std::nullopt};
    const std::optional<ReplacedLibraryFileError> refused = errorOf<ReplacedLibraryFileError>(
        [&] { InstallationLibraryTesting::persistFile(*library, changed); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->setAsidePath(), folder.filePath(u"Channels.set-aside-2.plist"_s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return setAside.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*setAside, refused->setAsidePath());
    EXPECT_EQ(storedLocation(*setAside), changed.activeLocation);
    EXPECT_EQ(library->activeLocation(), atChannel(secondID));
    InstallationLibraryTesting::persistFile(*library, changed);
    EXPECT_EQ(storedLocation(path), changed.activeLocation);
    // The first view is still as it was set aside.
    EXPECT_EQ(storedLocation(folder.filePath(u"Channels.set-aside.plist"_s)), atChannel(firstID));
}

} // namespace
} // namespace orrisweave
