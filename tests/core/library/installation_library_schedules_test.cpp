/*
 * Checks how a Channel installation library keeps refresh schedules and sidebar order, both in
 * memory and in the stored file. The fixture writes a property list in a temporary folder and
 * opens a library over it. Each test then changes the library and looks at it twice, through the
 * live object and through a fresh decode or a second library made by reopen(). Schedule updates
 * may wait in memory, so the helpers flush before they read the file. Refused updates go through a
 * helper that compares memory and bytes before and after the call.
 */
#include "core/library/installation_library.h"
#include "core/network/installation_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

const ChannelURL followedAddress = testURL(u"https://third.example.com/"_s);
const Instant soon = Instant::fromSecondsSince1970(1'800'000'000);

// Gives a schedule relative to the fixed instant, without a host wait: scheduleAt(60, 3) means a
// next attempt at 1,800,000,060 seconds after 1970 and three failures.
ChannelRefreshScheduleState scheduleAt(double secondsFromSoon, qint64 failures = 0) {
    return {soon.addingSeconds(secondsFromSoon), failures, std::nullopt};
}

// A library, stored in a real file, over two installed Channels (the second one without a
// schedule), a Channel followed without content and a removed one.
class SchedulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        InstalledChannel first = installedChannel(
            {firstID, firstRevision, u"First"_s, {readingView}}, u"https://first.example.com/"_s);
        first.refreshSchedule = scheduleAt(0);
        const InstalledChannel second =
            installedChannel({secondID, secondRevision, u"Second"_s, {readingView}},
                             u"https://second.example.com/"_s);
        InstallationFile file = fileWith({first, second});
        // Following without content means a membership record and a place in the order, but no
        // entry among the installed Channels.
        file.membership->records.push_back(
            {followedID, followedAddress, u"Followed"_s, false, 1, QUuid::createUuid()});
        file.membership->order.push_back(followedID);
        // The removed Channel keeps a record marked as removed and has no place in the order, so
        // lookups by its id find a record and must still treat it as gone.
        file.membership->records.push_back({removedID, testURL(u"https://gone.example.com/"_s),
                                            u"Gone"_s, true, 2, QUuid::createUuid()});
        FileChannelInstallationStorage(path()).save(file.encodedData());
        library = reopen();
    }

    QString path() const { return folder.filePath(u"Channels.plist"_s); }
    // The library as the file holds it once what waits is written.
    std::unique_ptr<ChannelInstallationLibrary> reopen() const {
        // SetUp calls this before any library exists, hence the null check. Later calls flush
        // first, because a new library sees only what has reached the file.
        if (library) {
            library->flush();
        }
        return openLibrary(std::make_unique<FileChannelInstallationStorage>(path()));
    }
    QByteArray storedBytes() const {
        // Flushing first makes the bytes include updates that still wait. The loaded value is
        // dereferenced unchecked, so the file must exist when this is called.
        library->flush();
        return *FileChannelInstallationStorage(path()).load();
    }

    // Runs an update that must fail and checks that neither memory nor the file changed.
    std::optional<ChannelInstallationError>
    failureStoringNothing(const ChannelRefreshScheduleMap& schedules) {
        const InstallationFile before = library->file();
        // Reading the bytes here also flushes earlier updates. Without that, a change left waiting
        // by an earlier step could reach the file later and look like an effect of the failing
        // call.
        const QByteArray stored = storedBytes();
        std::optional<ChannelInstallationError> error =
            errorOf<ChannelInstallationError>([&] { library->updateRefreshSchedules(schedules); });
        EXPECT_EQ(library->file(), before);
        EXPECT_EQ(storedBytes(), stored);
        return error;
    }

    QTemporaryDir folder;
    std::unique_ptr<ChannelInstallationLibrary> library;
};

TEST_F(SchedulesTest, StoresOnlySchedulesThatPassTheCheck) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The failure count is tested at both edges: 20 is stored and 21 is not, and -1 falls below
    // the range. The instants must be finite, for the next attempt as well as for the host wait.
    const struct {
        const char* name;
        ChannelRefreshScheduleState schedule;
        bool stored;
    } cases[] = {
        {"20 failures", scheduleAt(60, 20), true},
        {"no host wait", scheduleAt(60, 3), true},
        {"a host wait", {soon, 1, soon.addingSeconds(3600)}, true},
        {"21 failures", scheduleAt(60, 21), false},
        {"-1 failures", scheduleAt(60, -1), false},
        {"an endless host wait", {soon, 1, Instant::fromSecondsSince1970(infinity)}, false},
        {"no next attempt", {Instant::fromSecondsSince1970(nan), 0, std::nullopt}, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases share one library, so the refused ones run while the schedule of the last
        // stored case, with its host wait, is in place. That schedule is what must survive them.
        if (testCase.stored) {
            library->updateRefreshSchedule(testCase.schedule, secondID);
            EXPECT_EQ(library->refreshSchedule(secondID), testCase.schedule);
            EXPECT_EQ(reopen()->refreshSchedule(secondID), testCase.schedule);
        } else {
            EXPECT_EQ(failureStoringNothing({{secondID, testCase.schedule}}),
                      ChannelInstallationError::invalidStorage(u"invalid refresh schedule"_s));
        }
    }
}

TEST_F(SchedulesTest, AFollowedChannelWithoutContentKeepsItsScheduleInTheFile) {
    library->updateRefreshSchedules({{followedID, scheduleAt(30, 2)}, {firstID, scheduleAt(90)}});

    EXPECT_EQ(library->refreshSchedule(followedID), scheduleAt(30, 2));
    EXPECT_EQ(library->refreshSchedule(firstID), scheduleAt(90));
    // Only the followed Channel's schedule goes into the pending map. The installed Channel
    // carries its own in its record, which is why the map holds one entry after an update of two.
    EXPECT_EQ(library->file().pendingContentSchedules,
              (ChannelPendingContentSchedules{{followedID, scheduleAt(30, 2)}}));
    const auto reopened = reopen();
    EXPECT_EQ(reopened->refreshSchedule(followedID), scheduleAt(30, 2));
    EXPECT_EQ(reopened->channels().front().refreshSchedule, scheduleAt(90));
}

TEST_F(SchedulesTest, AnUpdateStoresAllOfItsSchedulesOrNone) {
    // The entry for the first Channel would be valid alone. It must not be applied either, so the
    // first Channel keeps the schedule from SetUp.
    EXPECT_EQ(failureStoringNothing({{firstID, scheduleAt(60)}, {unknownID, scheduleAt(60)}}),
              ChannelInstallationError::notInstalled(unknownID));
    EXPECT_EQ(failureStoringNothing({{firstID, scheduleAt(60)}, {removedID, scheduleAt(60)}}),
              ChannelInstallationError::notInstalled(removedID));
}

TEST_F(SchedulesTest, OfSeveralBadEntriesTheOneWithTheLowestIdIsReported) {
    // c4… (removed) comes before c5… (never followed) and before an id starting with f.
    const QUuid laterID(u"f9000000-0000-4000-8000-000000000009"_s);
    const std::vector<std::pair<QUuid, ChannelRefreshScheduleState>> entries = {
        {laterID, scheduleAt(60)},
        {unknownID, scheduleAt(60, 30)},
        {removedID, scheduleAt(60)},
        {firstID, scheduleAt(60)},
    };
    // Each turn inserts the same entries from another starting point; turn 1 begins with the
    // unknown id and ends with the later one. The reported id must not depend on that. The unknown
    // entry also has 30 failures, yet the removed id comes first and decides the error.
    for (int rotation = 0; rotation < int(entries.size()); ++rotation) {
        ChannelRefreshScheduleMap schedules;
        for (std::size_t index = 0; index < entries.size(); ++index) {
            schedules.insert(entries[(index + rotation) % entries.size()]);
        }
        EXPECT_EQ(failureStoringNothing(schedules),
                  ChannelInstallationError::notInstalled(removedID));
    }
}

TEST_F(SchedulesTest, AnInstalledChannelWithoutAScheduleFallsBackToAPendingOne) {
    InstallationFile file = library->file();
    file.pendingContentSchedules = ChannelPendingContentSchedules{{secondID, scheduleAt(5)}};
    // Saving goes past the open library, which has no update of its own waiting, so the flush
    // inside reopen() does not undo this change.
    FileChannelInstallationStorage(path()).save(file.encodedData());
    library = reopen();

    EXPECT_EQ(library->refreshSchedule(secondID), scheduleAt(5));
    // The first Channel has a schedule in its own record and needs no fallback.
    EXPECT_EQ(library->refreshSchedule(firstID), scheduleAt(0));
    EXPECT_EQ(library->refreshSchedule(removedID), std::nullopt);
    EXPECT_EQ(library->refreshSchedule(unknownID), std::nullopt);
}

TEST_F(SchedulesTest, TellsTheAddressOfInstalledAndFollowedChannelsOnly) {
    EXPECT_EQ(library->installURL(firstID), testURL(u"https://first.example.com/"_s));
    EXPECT_EQ(library->installURL(followedID), followedAddress);
    EXPECT_EQ(library->installURL(removedID), std::nullopt);
    EXPECT_EQ(library->installURL(unknownID), std::nullopt);
}

TEST_F(SchedulesTest, AFailedWriteKeepsTheScheduleForTheNextSave) {
    auto contents = std::make_shared<MemoryStorage::Contents>();
    // The bytes come from the file-backed library, so they must be read before the next line
    // replaces it with one over memory.
    contents->bytes = storedBytes();
    library = openLibrary(contents);
    contents->failSaves = true;

    // The update does not throw although saving is set to fail. It changes memory, and the error
    // appears only when flush() tries to write.
    library->updateRefreshSchedule(scheduleAt(60), followedID);

    EXPECT_EQ(library->refreshSchedule(followedID), scheduleAt(60));
    EXPECT_THROW(library->flush(), std::runtime_error);
    // The stored bytes still lack the pending map, while the library already answers with the new
    // schedule. The second flush succeeds because the change stayed waiting after the failed one.
    EXPECT_EQ(InstallationFile::decodedData(*contents->bytes).pendingContentSchedules,
              std::nullopt);
    contents->failSaves = false;
    library->flush();
    EXPECT_EQ(openLibrary(contents)->refreshSchedule(followedID), scheduleAt(60));
}

TEST_F(SchedulesTest, ReorderingNeedsEveryFollowedChannelExactlyOnce) {
    // Three Channels are followed, so a check of the count alone would accept the list with one id
    // twice and the list with the removed id in place of the followed one.
    const struct {
        const char* name;
        std::vector<QUuid> order;
    } refused[] = {
        {"one missing", {secondID, firstID}},
        {"one twice with the right count", {secondID, firstID, firstID}},
        {"a removed Channel", {secondID, firstID, followedID, removedID}},
        {"a removed Channel in place of a followed one", {secondID, firstID, removedID}},
        {"an unknown Channel", {secondID, firstID, followedID, unknownID}},
    };
    for (const auto& testCase : refused) {
        SCOPED_TRACE(testCase.name);
        const QByteArray stored = storedBytes();
        EXPECT_EQ(errorOf<ChannelInstallationError>(
                      [&] { runTask(library->reorderChannels(testCase.order)); }),
                  ChannelInstallationError::invalidStorage(u"invalid sidebar order"_s));
        EXPECT_EQ(storedBytes(), stored);
    }
}

TEST_F(SchedulesTest, ReorderingMovesTheSidebarAndTheInstalledRecords) {
    runTask(library->reorderChannels({followedID, secondID, firstID}));

    std::vector<QUuid> followed;
    // The memberships come in sidebar order and leave out the removed Channel.
    for (const ChannelMembership& record : library->memberships()) {
        followed.push_back(record.id);
    }
    EXPECT_EQ(followed, (std::vector{followedID, secondID, firstID}));
    const InstallationFile stored = InstallationFile::decodedData(storedBytes());
    ASSERT_EQ(stored.channels.size(), 2u);
    // The installed records take the same relative order. The followed Channel leads the sidebar
    // but has no content, so the second Channel comes first here.
    EXPECT_EQ(stored.channels[0].id, secondID);
    EXPECT_EQ(stored.channels[1].id, firstID);
    EXPECT_EQ(stored.membership->order, (std::vector{followedID, secondID, firstID}));
}

TEST_F(SchedulesTest, ReorderingToTheSameOrderOrStoringNoScheduleStillWrites) {
    // With the file deleted, only a real write can provide bytes to read back, so a call that
    // skipped an unchanged order would be noticed.
    std::filesystem::remove(path().toStdString());

    runTask(library->reorderChannels({firstID, secondID, followedID}));
    EXPECT_EQ(InstallationFile::decodedData(storedBytes()).membership->order,
              (std::vector{firstID, secondID, followedID}));

    std::filesystem::remove(path().toStdString());
    // An empty map changes no schedule and still has to bring back the whole file with both
    // installed Channels.
    library->updateRefreshSchedules({});
    EXPECT_EQ(InstallationFile::decodedData(storedBytes()).channels.size(), 2u);
}

} // namespace
} // namespace orrisweave
