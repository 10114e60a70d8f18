#include "core/library/installation_library.h"
#include "core/network/refresh_scheduler.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/manual_channel_refresh_clock.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

const Instant start = Instant::fromSecondsSince1970(1'700'000'000);

// What each Channel's background refresh answers, and who was refreshed.
struct RefreshScript {
    std::map<QUuid, bool> fails;
    std::vector<QUuid> refreshed;
};

QCoro::Task<ChannelRefreshResult> scriptedRefresh(QUuid channelID,
                                                  std::shared_ptr<RefreshScript> script) {
    script->refreshed.push_back(channelID);
    if (script->fails[channelID]) {
        throw std::runtime_error("the server is down");
    }
    co_return ChannelRefreshResult::updated;
}

// The background scheduler over the installation library itself, stored in a real file: two
// installed Channels and one followed without content.
class RefreshSchedulerOverLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        InstallationFile file =
            fileWith({installedChannel({firstID, firstRevision, u"First"_s, {readingView}},
                                       u"https://first.example.com/"_s),
                      installedChannel({secondID, secondRevision, u"Second"_s, {readingView}},
                                       u"https://second.example.org/"_s)});
        file.membership->records.push_back({followedID, testURL(u"https://third.example.net/"_s),
                                            u"Followed"_s, false, 1, QUuid::createUuid()});
        file.membership->order.push_back(followedID);
        FileChannelInstallationStorage(path()).save(file.encodedData());
        library = reopen();
    }

    void TearDown() override {
        if (scheduler) {
            scheduler->stop();
        }
        settle();
    }

    QString path() const { return folder.filePath(u"Channels.plist"_s); }
    // The library as the file holds it once what waits is written, as at a quit.
    std::shared_ptr<ChannelInstallationLibrary> reopen() const {
        if (library) {
            library->flush();
        }
        return openLibrary(std::make_unique<FileChannelInstallationStorage>(path()));
    }

    void startScheduler() {
        scheduler = ChannelRefreshScheduler::create(
            library, clock, ChannelRefreshPolicy{}, [] { return 0.0; },
            [script = script](QUuid channelID, TaskCancellationHandle) {
                return scriptedRefresh(channelID, script);
            },
            [this](const QUuid&, const DescribedError& error) {
                storeErrors.push_back(error.errorDescription());
            },
            [](const QUuid&) {});
        scheduler->start();
        settle();
    }

    static void settle() {
        for (int turn = 0; turn < 20; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // Lets time pass until the next planned wake and the refresh it starts finish.
    void runNextRefresh() {
        ASSERT_TRUE(scheduler->nextWakeAt().has_value());
        clock->advance(scheduler->nextWakeAt()->secondsSince(clock->now()));
        settle();
    }

    QTemporaryDir folder;
    std::shared_ptr<ChannelInstallationLibrary> library;
    std::shared_ptr<ManualChannelRefreshClock> clock =
        std::make_shared<ManualChannelRefreshClock>(start);
    std::shared_ptr<RefreshScript> script = std::make_shared<RefreshScript>();
    std::shared_ptr<ChannelRefreshScheduler> scheduler;
    std::vector<QString> storeErrors;
};

TEST_F(RefreshSchedulerOverLibraryTest, EveryAttemptsScheduleReachesTheFileAndSurvivesARestart) {
    script->fails[secondID] = true;
    startScheduler();

    for (int attempt = 0; attempt < 3; ++attempt) {
        runNextRefresh();
    }

    EXPECT_EQ(script->refreshed, (std::vector{firstID, secondID, followedID}));
    EXPECT_TRUE(storeErrors.empty());
    EXPECT_EQ(scheduler->entry(firstID)->failureCount, 0);
    EXPECT_EQ(scheduler->entry(secondID)->failureCount, 1);
    const auto restarted = reopen();
    for (const QUuid& id : {firstID, secondID, followedID}) {
        ASSERT_TRUE(scheduler->entry(id).has_value());
        EXPECT_EQ(library->refreshSchedule(id), scheduler->entry(id));
        EXPECT_EQ(restarted->refreshSchedule(id), scheduler->entry(id));
    }
    // The Channel without content keeps its schedule beside the installed ones.
    ASSERT_TRUE(restarted->file().pendingContentSchedules.has_value());
    EXPECT_EQ(restarted->file().pendingContentSchedules->count(followedID), 1u);
    EXPECT_EQ(restarted->file().channel(secondID)->refreshSchedule, scheduler->entry(secondID));

    // A scheduler over the restarted library takes the stored schedules on.
    const auto stored = restarted->refreshSchedule(secondID);
    scheduler->stop();
    library = restarted;
    startScheduler();
    EXPECT_EQ(scheduler->entry(secondID), stored);
}

// A Channel whose response stays fresh for a day (or seven hours, or a year) is not asked for
// again at the next start: the plan stored with the instant it was made stands as stored,
// though the restarted library no longer holds the response.
TEST_F(RefreshSchedulerOverLibraryTest, AResponsesFreshnessSurvivesARestart) {
    for (const double freshness : {86'400.0, 7 * 3600.0, 365 * 86'400.0}) {
        SCOPED_TRACE(freshness);
        ChannelRefreshScheduleState planned;
        planned.planNextAttempt(clock->now(), freshness);
        library->updateRefreshSchedule(planned, firstID);
        library = reopen();
        clock->advance(600);
        script->refreshed.clear();

        startScheduler();
        EXPECT_EQ(scheduler->entry(firstID), planned);
        EXPECT_EQ(library->refreshSchedule(firstID), planned);
        clock->advance(3600);
        settle();
        EXPECT_EQ(std::count(script->refreshed.begin(), script->refreshed.end(), firstID), 0);
        EXPECT_EQ(scheduler->entry(firstID), planned);
        scheduler->stop();
        scheduler.reset();
    }
}

TEST_F(RefreshSchedulerOverLibraryTest, AChannelRemovedInTheCloudLeavesTheScheduleAndTheFile) {
    startScheduler();
    for (int attempt = 0; attempt < 3; ++attempt) {
        runNextRefresh();
    }
    ASSERT_TRUE(library->refreshSchedule(followedID).has_value());

    runTask(library->applyRemoteMemberships({{followedID, testURL(u"https://third.example.net/"_s),
                                              u"Followed"_s, true, 2, followedID}},
                                            {}));
    scheduler->reconcile();

    EXPECT_EQ(scheduler->entry(followedID), std::nullopt);
    EXPECT_EQ(library->refreshSchedule(followedID), std::nullopt);
    EXPECT_EQ(reopen()->refreshSchedule(followedID), std::nullopt);
    EXPECT_TRUE(scheduler->entry(firstID).has_value());
}

} // namespace
} // namespace orrisweave
