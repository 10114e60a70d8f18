#include "core/library/installation_library.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/installation_error.h"
#include "tests/core/library/gated_storage.h"
#include "tests/core/library/library_network_support.h"

#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;
using Gate = GatedStorage::Gate;

const TestManifest first{firstID, firstRevision, u"First"_s, {readingView}};
const TestManifest second{secondID, firstRevision, u"Second"_s, {readingView}};
const TestManifest added{followedID, secondRevision, u"Added"_s, {readingView}};
const TestManifest another{unknownID, secondRevision, u"Another"_s, {readingView}};

// Two installed Channels over storage whose saves the test holds at the gate; the manifests of
// two more are served.
class BackgroundCommitTest : public LibraryNetworkTest {
protected:
    void SetUp() override {
        serve("/added.json", added);
        serve("/another.json", another);
        gate->bytes = fileWith({installedChannel(first, u"https://first.example.com/"_s),
                                installedChannel(second, u"https://second.example.com/"_s)})
                          .encodedData();
        reopen();
        library->setMembershipDidChange([this] { ++membershipChanges; });
    }

    // Starts the operation with the gate closed and returns once its save waits there, which it
    // does on the writer's thread: a save on the test thread passes the gate at once. The
    // operation is started only here, since its commit may reach the writer before it returns.
    template <typename Start, typename T = typename std::invoke_result_t<const Start&>::value_type>
    StartedTask<T> startHeld(const Start& start) {
        gate->setClosed(true);
        StartedTask<T> task(start());
        EXPECT_TRUE(spinEventLoopUntil([this] { return gate->read(&Gate::held); }));
        return task;
    }
    StartedTask<ChannelInstallationResult> startHeldInstallation(QStringView path) {
        return startHeld([&] { return library->installChannel(address(path)); });
    }

    // Merges a removal of the Channel received from the cloud.
    QCoro::Task<void> receiveRemoval(const QUuid& channelID) {
        ChannelMembership marker = *library->file().membership->record(channelID);
        marker.isRemoved = true;
        ++marker.version;
        marker.mutationID = QUuid::createUuid();
        return library->applyRemoteMemberships({marker}, {});
    }

    // Lets the event loop turn a few times, which it can only while nothing blocks it.
    static void letTheWindowTurn() {
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(1);
        EXPECT_TRUE(spinEventLoopUntil([&] { return ticks >= 3; }));
    }

    void reopen() {
        library.reset();
        library = std::make_unique<ChannelInstallationLibrary>(std::make_unique<GatedStorage>(gate),
                                                               client, ChannelManifestDecoder(),
                                                               [this] { return now; });
    }

    std::vector<QUuid> channelIDs() const {
        std::vector<QUuid> ids;
        for (const InstalledChannel& channel : library->channels()) {
            ids.push_back(channel.id);
        }
        return ids;
    }
    std::vector<QUuid> followedIDs() const {
        std::vector<QUuid> ids;
        for (const ChannelMembership& record : library->memberships()) {
            ids.push_back(record.id);
        }
        return ids;
    }
    std::vector<QUuid> reopenedChannels() {
        reopen();
        return channelIDs();
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(BackgroundCommitTest, AnInstallationIsWrittenOffTheMainThreadWhileTheWindowTurns) {
    StartedTask<ChannelInstallationResult> installation = startHeldInstallation(u"/added.json");

    // The event loop keeps turning while the save waits, and nothing is adopted before it.
    letTheWindowTurn();
    EXPECT_FALSE(installation.finished());
    EXPECT_EQ(library->channels().size(), 2u);
    EXPECT_EQ(membershipChanges, 0);

    gate->setClosed(false);
    EXPECT_EQ(installation.result(), (ChannelInstallationResult{followedID, true}));
    EXPECT_EQ(library->channels().size(), 3u);
    EXPECT_EQ(membershipChanges, 1);
    EXPECT_EQ(gate->read(&Gate::savesOnTestThread), 0);
    EXPECT_EQ(reopenedChannels(), (std::vector<QUuid>{firstID, secondID, followedID}));
}

TEST_F(BackgroundCommitTest, ARefreshThatStoresNewContentIsWrittenOffTheMainThread) {
    EXPECT_TRUE(runTask(library->installChannel(address(u"/added.json")), std::chrono::seconds(30))
                    .isNewInstallation);
    serve("/added.json", {followedID, firstRevision, u"Renamed"_s, {readingView}});
    gate->setClosed(true);
    StartedTask<ChannelRefreshResult> refresh(library->refreshChannel(followedID, true));
    ASSERT_TRUE(spinEventLoopUntil([this] { return gate->read(&Gate::held); }));
    EXPECT_EQ(library->file().channel(followedID)->name, u"Added"_s);

    gate->setClosed(false);
    EXPECT_EQ(refresh.result(), ChannelRefreshResult::updated);
    EXPECT_EQ(library->file().channel(followedID)->name, u"Renamed"_s);
    EXPECT_EQ(library->displayedSnapshot(followedID)->publication.id, firstRevision);
    EXPECT_EQ(gate->read(&Gate::savesOnTestThread), 0);
    reopen();
    EXPECT_EQ(library->file().channel(followedID)->name, u"Renamed"_s);
}

// A removal, a discarding of content, a new order or a merge from the cloud is written on the
// writer's thread while the window turns and adopted only once stored; a reading change made
// meanwhile is stored with it.
TEST_F(BackgroundCommitTest, AChangeOfMembershipIsWrittenOffTheMainThreadWhileTheWindowTurns) {
    struct Case {
        std::string name;
        std::function<QCoro::Task<void>()> start;
        std::vector<QUuid> channels;
        std::vector<QUuid> followed;
        int membershipChanges;
    };
    const std::vector<Case> cases = {
        {"a removal",
         [this] { return library->removeChannel(firstID); },
         {secondID},
         {secondID},
         1},
        {"discarding content",
         [this] { return library->discardContent(firstID); },
         {secondID},
         {firstID, secondID},
         0},
        {"a new order",
         [this] {
             return library->reorderChannels({secondID, firstID});
         },
         {secondID, firstID},
         {secondID, firstID},
         0},
        {"a merge from the cloud",
         [this] { return receiveRemoval(firstID); },
         {secondID},
         {secondID},
         0},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        SetUp();
        membershipChanges = 0;
        const int savesOnTestThread = gate->read(&Gate::savesOnTestThread);
        StartedTask<void> change = startHeld(example.start);

        letTheWindowTurn();
        EXPECT_FALSE(change.finished());
        EXPECT_EQ(channelIDs(), (std::vector<QUuid>{firstID, secondID}));
        EXPECT_EQ(followedIDs(), (std::vector<QUuid>{firstID, secondID}));
        EXPECT_NO_THROW(library->snapshot(firstID));
        library->selectChannel(secondID);

        gate->setClosed(false);
        EXPECT_NO_THROW(change.result());
        EXPECT_EQ(channelIDs(), example.channels);
        EXPECT_EQ(followedIDs(), example.followed);
        EXPECT_EQ(library->displayedManifestURL(firstID).has_value(),
                  std::ranges::count(example.channels, firstID) == 1);
        EXPECT_EQ(membershipChanges, example.membershipChanges);
        EXPECT_EQ(gate->read(&Gate::savesOnTestThread), savesOnTestThread);

        library->flush();
        EXPECT_EQ(reopenedChannels(), example.channels);
        EXPECT_EQ(followedIDs(), example.followed);
        ASSERT_TRUE(library->activeLocation());
        EXPECT_EQ(library->activeLocation()->channelID, secondID);
    }
}

// Whatever else changes the file while an installation's save is in flight, both end up on disk
// and in memory.
TEST_F(BackgroundCommitTest, AChangeWhileAnInstallationIsWrittenEndsWithBothOnDisk) {
    struct Case {
        std::string name;
        // Makes the change; a task it starts is kept in `started`.
        std::function<void(std::optional<StartedTask<ChannelInstallationResult>>& started)> change;
        std::vector<QUuid> channels;
        std::optional<QUuid> activeChannel;
    };
    const std::vector<Case> cases = {
        {"a removal",
         [this](auto&) { runTask(library->removeChannel(firstID)); },
         {secondID, followedID},
         std::nullopt},
        {"a reading change",
         [this](auto&) { library->selectChannel(secondID); },
         {firstID, secondID, followedID},
         secondID},
        {"another installation",
         [this](auto& started) {
             started.emplace(library->installChannel(address(u"/another.json")));
         },
         {firstID, secondID, followedID, unknownID},
         std::nullopt},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        SetUp();
        StartedTask<ChannelInstallationResult> installation = startHeldInstallation(u"/added.json");
        std::optional<StartedTask<ChannelInstallationResult>> started;
        // A synchronous change waits for the save in flight, so the gate opens first; the
        // installation has not resumed yet either way.
        gate->setClosed(false);
        example.change(started);

        EXPECT_EQ(installation.result(), (ChannelInstallationResult{followedID, true}));
        if (started) {
            EXPECT_TRUE(started->result().isNewInstallation);
        }
        library->flush();
        EXPECT_EQ(channelIDs(), example.channels);
        EXPECT_EQ(reopenedChannels(), example.channels);
        const std::optional<ChannelNavigationLocation> active = library->activeLocation();
        EXPECT_EQ(active ? std::optional(active->channelID) : std::nullopt, example.activeChannel);
    }
}

TEST_F(BackgroundCommitTest, ALibraryThatGoesAwayWhileItsCommitIsWrittenStoresItFirst) {
    StartedTask<ChannelInstallationResult> installation = startHeldInstallation(u"/added.json");
    gate->setClosed(false);
    library.reset();

    // The task finds no library to adopt its change into, but the file holds it.
    EXPECT_TRUE(startedErrorOf<TaskCancelledError>(installation));
    EXPECT_EQ(reopenedChannels(), (std::vector<QUuid>{firstID, secondID, followedID}));
}

// Drops the task's result, so that operations of any result fit one table.
template <typename T> QCoro::Task<void> withoutResult(QCoro::Task<T> task) {
    static_cast<void>(co_await std::move(task));
}

TEST_F(BackgroundCommitTest, AFailedBackgroundWriteLeavesTheOldFileAndMemory) {
    const std::vector<std::pair<std::string, std::function<QCoro::Task<void>()>>> cases = {
        {"an installation",
         [this] { return withoutResult(library->installChannel(address(u"/added.json"))); }},
        {"a removal", [this] { return library->removeChannel(firstID); }},
        {"discarding content", [this] { return library->discardContent(firstID); }},
        {"a new order",
         [this] {
             return library->reorderChannels({secondID, firstID});
         }},
        {"a merge from the cloud", [this] { return receiveRemoval(firstID); }},
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        SetUp();
        membershipChanges = 0;
        const QByteArray before = *gate->read(&Gate::bytes);
        const InstallationFile fileBefore = library->file();
        StartedTask<void> change = startHeld(start);
        {
            const std::lock_guard lock(gate->mutex);
            gate->failing = true;
        }
        // A reading change made meanwhile is kept and written once the disk takes it again.
        library->selectChannel(secondID);
        gate->setClosed(false);

        const std::optional<std::runtime_error> error = startedErrorOf<std::runtime_error>(change);
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->what(), "the disk is full");
        EXPECT_EQ(gate->read(&Gate::bytes), before);
        EXPECT_EQ(library->channels(), fileBefore.channels);
        EXPECT_EQ(library->membershipRecords(), fileBefore.membership->records);
        EXPECT_NO_THROW(library->snapshot(firstID));
        EXPECT_NO_THROW(library->displayedSnapshot(firstID));
        EXPECT_THROW(library->snapshot(followedID), ChannelInstallationError);
        EXPECT_EQ(membershipChanges, 0);

        {
            const std::lock_guard lock(gate->mutex);
            gate->failing = false;
        }
        library->flush();
        EXPECT_EQ(reopenedChannels(), (std::vector<QUuid>{firstID, secondID}));
        EXPECT_EQ(followedIDs(), (std::vector<QUuid>{firstID, secondID}));
        ASSERT_TRUE(library->activeLocation());
        EXPECT_EQ(library->activeLocation()->channelID, secondID);
    }
}

// A refresh whose 304 arrives while the removal of its Channel is being written waits for that
// write, without blocking, and is then overtaken by the removal, whether it was to present the
// content or not.
TEST_F(BackgroundCommitTest, A304ArrivingWhileTheChannelsRemovalIsWrittenIsSuperseded) {
    for (const bool updatesDisplayedContent : {true, false}) {
        SCOPED_TRACE(updatesDisplayedContent ? "displayed" : "background");
        server.route("/first.json", TestHTTPResponse::withBody(304, {}));
        InstalledChannel cached = installedChannel(first, server.urlText(u"/first.json"));
        cached.cache.entityTag = u"\"v1\""_s;
        gate->bytes = fileWith({cached, installedChannel(second, u"https://second.example.com/"_s)})
                          .encodedData();
        reopen();
        auto refresh = LibraryNetworkTest::startHeld(
            library->refreshChannel(firstID, updatesDisplayedContent));
        StartedTask<void> removal = startHeld([this] { return library->removeChannel(firstID); });

        client->release(refresh.response);
        letTheWindowTurn();
        EXPECT_FALSE(refresh.task.finished());

        gate->setClosed(false);
        EXPECT_NO_THROW(removal.result());
        EXPECT_EQ(refresh.task.result(), ChannelRefreshResult::superseded);
        EXPECT_EQ(channelIDs(), (std::vector<QUuid>{secondID}));
        EXPECT_EQ(gate->read(&Gate::savesOnTestThread), 0);
    }
}

// A Subscribe sent right after a Remove, without waiting for it, is judged on the state the
// removal leaves: the Channel is installed again.
TEST_F(BackgroundCommitTest, AnInstallationRightAfterARemovalInstallsTheChannelAgain) {
    ASSERT_TRUE(runTask(library->installChannel(address(u"/added.json")), std::chrono::seconds(30))
                    .isNewInstallation);
    StartedTask<void> removal = startHeld([this] { return library->removeChannel(followedID); });
    StartedTask<ChannelInstallationResult> installation(
        library->installChannel(address(u"/added.json")));
    letTheWindowTurn();
    EXPECT_FALSE(installation.finished());

    gate->setClosed(false);
    EXPECT_NO_THROW(removal.result());
    EXPECT_EQ(installation.result(), (ChannelInstallationResult{followedID, true}));
    EXPECT_EQ(channelIDs(), (std::vector<QUuid>{firstID, secondID, followedID}));
    EXPECT_EQ(followedIDs(), (std::vector<QUuid>{firstID, secondID, followedID}));
    EXPECT_EQ(reopenedChannels(), (std::vector<QUuid>{firstID, secondID, followedID}));
    EXPECT_EQ(followedIDs(), (std::vector<QUuid>{firstID, secondID, followedID}));
}

} // namespace
} // namespace orrisweave
