#include "core/library/installation_file_writer.h"
#include "core/model/file_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"

#include <QFuture>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace test_support;

// A storage in memory that keeps reading state apart and counts the saves of each file.
class CountingStorage final : public ChannelInstallationStorage {
public:
    std::optional<QByteArray> load() const override { return std::nullopt; }
    void save(const QByteArray&) override { ++wholeSaves; }
    bool keepsReadingStateApart() const override { return true; }
    void saveReadingState(const QByteArray&) override { ++readingStateSaves; }

    // Counted on the writer's thread.
    std::atomic<int> wholeSaves = 0;
    std::atomic<int> readingStateSaves = 0;
};

// A storage in memory whose reading-state file can never be written, failing with `code`.
class RefusingReadingStateStorage final : public ChannelInstallationStorage {
public:
    explicit RefusingReadingStateStorage(FileError::Code code) : code_(code) {}
    std::optional<QByteArray> load() const override { return std::nullopt; }
    void save(const QByteArray&) override { ++wholeSaves; }
    bool keepsReadingStateApart() const override { return true; }
    void saveReadingState(const QByteArray&) override {
        throw FileError(code_, u"/library/Channels.reading.plist"_s);
    }

    std::atomic<int> wholeSaves = 0;

private:
    FileError::Code code_;
};

// A file of one installed Channel with one view.
InstallationFile oneChannelFile() {
    return fileWith({installedChannel({firstID, firstRevision, u"First"_s, {readingView}},
                                      u"https://first.example.com/channel"_s)});
}

// Hands `file` to the writer and waits until it is on disk.
void writeAndWait(InstallationFileWriter& writer, const InstallationFile& file) {
    writer.writeBehind(std::make_shared<const InstallationFile>(file));
    const QFuture<std::exception_ptr> written = writer.whenWritten();
    ASSERT_TRUE(spinEventLoopUntil([&] { return written.isFinished(); }, 30s));
    EXPECT_EQ(written.result(), nullptr);
}

// Once the fold interval has passed, what a reader changed by reading (here the location) is
// folded into the storage file with the next write. What refreshes change alone (a schedule, a
// renewed entity tag) stays in the reading-state file until the next commit or flush: a
// background refresh every few minutes would otherwise rewrite every stored manifest as often.
TEST(InstallationFileWriterTest, OnlyReadingIsFoldedInOnTheWayRefreshStateWaitsForAFlush) {
    CountingStorage storage;
    InstallationFileWriter::Timing timing;
    timing.gatherDelay = 0ms;
    timing.foldInterval = 0ms;
    InstallationFileWriter writer(storage, timing);
    InstallationFile file = oneChannelFile();
    writer.adoptLoaded(QUuid::createUuid(), file, false, storedCacheValidators(file));

    InstalledChannel& channel = file.channels.front();
    channel.refreshSchedule =
        ChannelRefreshScheduleState{Instant::fromSecondsSince1970(1'800'000'000), 0, std::nullopt};
    writeAndWait(writer, file);
    channel.cache.entityTag = u"\"v2\""_s;
    writeAndWait(writer, file);
    EXPECT_EQ(storage.wholeSaves, 0);
    EXPECT_EQ(storage.readingStateSaves, 2);

    file.activeLocation = ChannelNavigationLocation{firstID, readingView, {}, std::nullopt};
    writeAndWait(writer, file);
    EXPECT_EQ(storage.wholeSaves, 1);

    // Folded, the reading is in the storage file: a later schedule alone waits again.
    channel.refreshSchedule->failureCount = 1;
    writeAndWait(writer, file);
    EXPECT_EQ(storage.wholeSaves, 1);
    EXPECT_EQ(storage.readingStateSaves, 3);

    writer.flush();
    EXPECT_EQ(storage.wholeSaves, 2);
}

// A reading-state file whose folder takes no files at all (a read-only storage folder whose
// library file is a link to a writable disk) has its change written with the whole file, which
// holds the reading state as well. Any other failure of that file is the save's failure.
TEST(InstallationFileWriterTest, AReadingStateFolderThatTakesNoFileHasTheWholeFileWritten) {
    const struct {
        const char* name;
        FileError::Code code;
        bool written;
    } cases[] = {
        {"no permission", FileError::Code::fileWriteNoPermission, true},
        {"a read-only volume", FileError::Code::fileWriteVolumeReadOnly, true},
        {"no room", FileError::Code::fileWriteOutOfSpace, false},
        {"a folder in the file's place", FileError::Code::fileWriteInvalidFileName, false},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        RefusingReadingStateStorage storage(refusal.code);
        InstallationFileWriter::Timing timing;
        timing.gatherDelay = 0ms;
        InstallationFileWriter writer(storage, timing);
        InstallationFile file = oneChannelFile();
        writer.adoptLoaded(QUuid::createUuid(), file, false, storedCacheValidators(file));

        file.activeLocation = ChannelNavigationLocation{firstID, readingView, {}, std::nullopt};
        writer.writeBehind(std::make_shared<const InstallationFile>(file));
        const QFuture<std::exception_ptr> written = writer.whenWritten();
        ASSERT_TRUE(spinEventLoopUntil([&] { return written.isFinished(); }, 30s));
        EXPECT_EQ(written.result() == nullptr, refusal.written);
        EXPECT_EQ(storage.wholeSaves, refusal.written ? 1 : 0);
    }
}

} // namespace
} // namespace orrisweave
