#include "core/library/installation_file_writer.h"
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
    InstallationFile file =
        fileWith({installedChannel({firstID, firstRevision, u"First"_s, {readingView}},
                                   u"https://first.example.com/channel"_s)});
    writer.adoptLoaded(QUuid::createUuid(), file, false);

    InstalledChannel& channel = file.channels.front();
    channel.refreshSchedule =
        ChannelRefreshScheduleState{Instant::fromSecondsSince1970(1'800'000'000), 0, std::nullopt};
    writeAndWait(writer, file);
    channel.cache.entityTag = u"\"v2\""_s;
    channel.validatorsUnfolded = true;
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

} // namespace
} // namespace orrisweave
