#include "core/library/installation_library.h"
#include "tests/core/library/gated_storage.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"

#include <QFuture>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;
using Location = ChannelNavigationLocation;
using Selection = ChannelNavigationSelection;

// Two installed Channels with two views each, the reader at the root of the first's first view.
class WriteBehindTest : public ::testing::Test {
protected:
    void SetUp() override {
        gate->bytes = twoReadingChannels(at(0)).encodedData();
        library = openLibrary(std::make_unique<GatedStorage>(gate));
    }

    // The location `depth` collections down the first Channel's reading view.
    static Location at(int depth) {
        std::vector<QUuid> path;
        for (int index = 0; index <= depth; ++index) {
            path.push_back(chainCollectionID(index));
        }
        return {firstID, readingView, path, std::nullopt};
    }

    std::unique_ptr<ChannelInstallationLibrary> reopened() {
        return openLibrary(std::make_unique<GatedStorage>(gate));
    }

    std::shared_ptr<GatedStorage::Gate> gate = std::make_shared<GatedStorage::Gate>();
    std::unique_ptr<ChannelInstallationLibrary> library;
};

TEST_F(WriteBehindTest, AReadingChangeNeverWaitsForTheDiskAndTheNewestStateIsWritten) {
    gate->setClosed(true);
    library->saveLocation(at(1));
    EXPECT_EQ(library->activeLocation(), at(1));
    // The writer's thread took the change up and is held at the disk.
    ASSERT_TRUE(gate->waitUntilHeld());

    // Further reading changes are adopted at once while that save cannot end.
    library->saveLocation(at(2));
    library->openView(secondID, readingView);
    library->saveLocation({firstID, otherView, {chainCollectionID(0)}, std::nullopt});
    library->markViewed(firstRevision, secondID, readingView);
    EXPECT_EQ(library->activeLocation()->channelID, secondID);
    EXPECT_EQ(gate->read(&GatedStorage::Gate::saves), 0);

    gate->setClosed(false);
    // The held save, then one save of the newest state: the changes made meanwhile are gathered.
    ASSERT_TRUE(gate->waitForSaves(2));
    library->flush();
    EXPECT_EQ(gate->read(&GatedStorage::Gate::saves), 2);
    EXPECT_EQ(gate->read(&GatedStorage::Gate::savesOnTestThread), 0);
    EXPECT_FALSE(library->hasUnwrittenChanges());
    const auto stored = reopened();
    EXPECT_EQ(stored->file(), library->file());
}

TEST_F(WriteBehindTest, AFlushWritesTheLastChangeAtOnce) {
    library->saveLocation(at(1));
    library->saveLocation(at(2));

    library->flush();

    EXPECT_FALSE(library->hasUnwrittenChanges());
    EXPECT_EQ(reopened()->activeLocation(), at(2));
}

// Asked while nothing waits, as a second selection of the Channel already shown asks, the
// writer answers success at once, readable like any other answer.
TEST_F(WriteBehindTest, AskedWhenNothingWaitsItAnswersSuccessAtOnce) {
    const auto expectSuccessAtOnce = [&] {
        const QFuture<std::exception_ptr> written = library->whenWritten();
        ASSERT_TRUE(written.isFinished());
        ASSERT_EQ(written.resultCount(), 1);
        EXPECT_EQ(written.result(), nullptr);
    };
    expectSuccessAtOnce();
    expectSuccessAtOnce();

    library->saveLocation(at(1));
    QFuture<std::exception_ptr> pending = library->whenWritten();
    pending.waitForFinished();
    EXPECT_EQ(pending.result(), nullptr);
    expectSuccessAtOnce();
}

TEST_F(WriteBehindTest, ALibraryThatGoesAwayWritesItsLastChangeFirst) {
    library->openView(secondID, readingView);
    library->saveLocation(at(2)); // another view than the active one: stored only for that view
    library.reset();

    const auto stored = reopened();
    EXPECT_EQ(stored->activeLocation()->channelID, secondID);
    EXPECT_EQ(stored->file().channel(firstID)->viewLocations->at(readingView), at(2));
}

TEST_F(WriteBehindTest, AMembershipSaveWritesTheReadingStateWithItAndIsNotOverwritten) {
    library->saveLocation(at(2));
    library->updateRefreshSchedule({Instant::fromSecondsSince1970(1'800'000'000), 3, {}}, secondID);

    runTask(library->reorderChannels({secondID, firstID}));

    // The reorder's own save held both, and nothing older was written after it.
    EXPECT_FALSE(library->hasUnwrittenChanges());
    const auto stored = reopened();
    EXPECT_EQ(stored->activeLocation(), at(2));
    EXPECT_EQ(stored->refreshSchedule(secondID)->failureCount, 3);
    EXPECT_EQ(stored->channels().front().id, secondID);
    EXPECT_EQ(stored->file(), library->file());
}

TEST_F(WriteBehindTest, AFailedWriteKeepsTheChangeForTheNextSave) {
    {
        const std::lock_guard lock(gate->mutex);
        gate->failing = true;
    }
    const std::optional<QByteArray> before = gate->read(&GatedStorage::Gate::bytes);
    library->saveLocation(at(2));

    EXPECT_EQ(library->activeLocation(), at(2));
    EXPECT_THROW(library->flush(), std::runtime_error);
    EXPECT_TRUE(library->hasUnwrittenChanges());
    EXPECT_EQ(gate->read(&GatedStorage::Gate::bytes), before);

    {
        const std::lock_guard lock(gate->mutex);
        gate->failing = false;
    }
    library->flush();
    EXPECT_FALSE(library->hasUnwrittenChanges());
    EXPECT_EQ(reopened()->activeLocation(), at(2));
}

TEST_F(WriteBehindTest, AFailedMembershipSaveLeavesTheReadingStateToBeWritten) {
    library->saveLocation(at(2));
    {
        const std::lock_guard lock(gate->mutex);
        gate->failing = true;
    }
    EXPECT_THROW(runTask(library->reorderChannels({secondID, firstID})), std::runtime_error);
    EXPECT_EQ(library->channels().front().id, firstID);
    EXPECT_TRUE(library->hasUnwrittenChanges());
    {
        const std::lock_guard lock(gate->mutex);
        gate->failing = false;
    }

    library->flush();

    const auto stored = reopened();
    EXPECT_EQ(stored->activeLocation(), at(2));
    EXPECT_EQ(stored->channels().front().id, firstID);
}

} // namespace
} // namespace orrisweave
