/*
 * Drives the refreshes of ChannelManager against a test HTTP server and checks their results, the
 * recorded errors, the alerts and the scheduler's suspension. Tests install Channels from served
 * manifests, then change a route to make the next refresh fail, find nothing new or bring new
 * content. Where timing matters, the client holds responses back, so a test can look at the
 * manager in the middle of a refresh and then release them one by one. Tests that look at the
 * suspension must start the scheduler first, and a host's wait is stored before that start.
 */
#include "app/management/channel_manager.h"
#include "app/management/foreground_refresh_error.h"
#include "tests/app/management/channel_manager_test_support.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The same text serves two cases: the line of one Channel whose host is held back, and the whole
// error when a run cannot start because a refresh is busy.
const QString unavailableText = u"Refresh is unavailable right now. Try again later."_s;

// The scripting command as a task with a value: true when it ends without an error.
QCoro::Task<bool> reportingRun(ChannelManager& manager) {
    // An error from the run passes through the co_await to the caller, so taskErrorOf() can catch
    // it and true is reached only without one.
    QCoro::Task<void> run = manager.refreshAllChannelsReportingFailures();
    co_await std::move(run);
    co_return true;
}

// A policy that leaves the scheduler idle for the length of a test.
ChannelRefreshPolicy quietPolicy() {
    ChannelRefreshPolicy policy;
    policy.initialDelay = 3600;
    return policy;
}

class ChannelManagerRefresh : public ManagerTest {
protected:
    // Installs Alpha, Beta and Gamma in that order. The order of requests and of error lines in
    // the refresh-all tests depends on it.
    void installThree() {
        serve("/a.json", browseManifest(channelA, u"Alpha"_s));
        serve("/b.json", browseManifest(channelB, u"Beta"_s));
        serve("/c.json", browseManifest(channelC, u"Gamma"_s));
        install("/a.json");
        // Beta lives on a host of its own, so that its host can be held back alone.
        runTask(manager->installChannel(testURL(server.urlText(u"localhost", u"/b.json"))),
                std::chrono::seconds(30));
        install("/c.json");
    }

    void startScheduler() {
        // The function returns a fixed 0.5, so the scheduler gets the same number on each run of a
        // test.
        manager->startBackgroundRefresh(quietPolicy(), [] { return 0.5; });
    }

    // The Channel's host asks to wait an hour, as the scheduler learns on reconciling.
    void holdBackHost(const QUuid& channelID) {
        // The clock is read once so that both deadlines are the same instant, 3600 seconds from
        // now. Call this before startScheduler(), since a running scheduler stores the waits
        // itself.
        const Instant now = Instant::now();
        manager->library()->updateRefreshSchedule(
            {now.addingSeconds(3600), 0, now.addingSeconds(3600)}, channelID);
    }

    // Needs startScheduler() to have run, because the scheduler is used here without a check for
    // null.
    bool isSuspendedForForeground() const {
        return manager->backgroundScheduler()->suspensions().contains(
            ChannelRefreshScheduler::Suspension::foregroundRefresh);
    }
};

TEST_F(ChannelManagerRefresh, AForegroundRefreshOfAHeldBackHostIsSupersededAtOnce) {
    installThree();
    holdBackHost(channelB);
    startScheduler();
    recorder->clear();

    // The refusal leaves no trace: the count stays at 0, the scheduler is not suspended and
    // nothing is posted, so there is no start or end to announce.
    EXPECT_EQ(runTask(manager->refreshChannelInForeground(channelB)),
              ChannelRefreshResult::superseded);
    EXPECT_EQ(manager->foregroundRefreshCount(), 0);
    EXPECT_FALSE(isSuspendedForForeground());
    EXPECT_TRUE(recorder->names.isEmpty());
    // One held-back host is enough to turn this off, although the test sets no wait for Alpha or
    // Gamma.
    EXPECT_FALSE(manager->canRefreshAllChannels());
}

TEST_F(ChannelManagerRefresh, ABackgroundRefreshAnsweredNotModifiedPostsStartAndEndOnly) {
    ManagerManifest alpha = browseManifest(channelA, u"Alpha"_s);
    serve("/a.json", alpha, {{"ETag", "\"one\""}});
    install("/a.json");
    // A 304 carries no body. It replaces the manifest on the same path and repeats the ETag, so
    // the refresh ends as notModified.
    TestHTTPResponse notModified = TestHTTPResponse::withBody(304, {});
    notModified.withHeader("ETag", "\"one\"");
    server.route("/a.json", notModified);
    recorder->clear();

    EXPECT_EQ(runTask(manager->refreshChannelInBackground(channelA), std::chrono::seconds(30)),
              ChannelRefreshResult::notModified);
    // One post marks the Channel as refreshing and one marks the end. A third name would mean that
    // unchanged content was announced as a change.
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"refreshStateDidChange"_s, u"refreshStateDidChange"_s}));
    EXPECT_TRUE(manager->refreshingChannelIDs().isEmpty());
}

TEST_F(ChannelManagerRefresh, FailuresAreRecordedByModeAndClearedByTheNextAttempt) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s));
    install("/a.json");
    server.route("/a.json", TestHTTPResponse::withBody(500, "down"));
    const QString description = ChannelInstallationError::httpStatus(500).errorDescription();

    // A background failure is stored under the Channel, but it is not offered as a foreground
    // error, so the user is not shown a failure they did not ask about.
    EXPECT_TRUE(
        taskErrorOf<ChannelInstallationError>(manager->refreshChannelInBackground(channelA)));
    EXPECT_EQ(manager->refreshErrors().value(channelA), description);
    EXPECT_FALSE(manager->foregroundErrorChannelIDs().contains(channelA));
    EXPECT_FALSE(manager->foregroundRefreshError(channelA));

    // The same failure in the foreground now becomes visible through foregroundRefreshError(),
    // with the same description.
    EXPECT_TRUE(
        taskErrorOf<ChannelInstallationError>(manager->refreshChannelInForeground(channelA)));
    EXPECT_EQ(manager->foregroundRefreshError(channelA), description);

    // dismissRefreshError() takes no Channel, so the failing one is selected first. The dismissal
    // then clears the stored error and the foreground one together.
    manager->selectChannel(channelA, std::nullopt);
    manager->dismissRefreshError();
    EXPECT_FALSE(manager->refreshErrors().contains(channelA));
    EXPECT_FALSE(manager->foregroundRefreshError(channelA));
}

TEST_F(ChannelManagerRefresh, AMembershipWithoutContentShowsItsFailureInEitherMode) {
    manager->openLibrary();
    server.route("/a.json", TestHTTPResponse::withBody(404, "gone"));
    // The membership arrives without an install, so the library knows the Channel and its address
    // but has no saved content for it.
    runTask(manager->library()->applyRemoteMemberships(
        {{channelA, server.url(u"/a.json"), u"Alpha"_s, false, 1, QUuid::createUuid()}}, {}));
    // The library was changed directly rather than through the manager, so the manager has to be
    // told.
    manager->noteChannelsChanged();

    EXPECT_TRUE(
        taskErrorOf<ChannelInstallationError>(manager->refreshChannelInBackground(channelA)));
    // With no saved content to fall back on, even a background failure is shown. Compare the
    // installed Channel above, where the same call gives nothing.
    EXPECT_TRUE(manager->foregroundRefreshError(channelA));
}

TEST_F(ChannelManagerRefresh, ACancelledRefreshRecordsNoError) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s));
    install("/a.json");
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    auto held = std::make_unique<StartedTask<ChannelRefreshResult>>(
        manager->refreshChannelInBackground(channelA, cancellation));
    client->holdResponses();
    // The cancellation reaches a task that has been started and not yet finished. It must end with
    // TaskCancelledError, leave no error behind and take the Channel out of the refreshing set.
    cancellation->cancel();

    EXPECT_TRUE(startedErrorOf<TaskCancelledError>(*held));
    EXPECT_FALSE(manager->refreshErrors().contains(channelA));
    EXPECT_TRUE(manager->refreshingChannelIDs().isEmpty());
}

TEST_F(ChannelManagerRefresh, ASecondRefreshOfABusyChannelIsSuperseded) {
    installThree();
    startScheduler();
    client->holdResponses();
    StartedTask<ChannelRefreshResult> foreground(manager->refreshChannelInForeground(channelA));
    // Once a response is held, the foreground refresh is known to be in flight, and it stays there
    // until release().
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 1; }));
    EXPECT_TRUE(isSuspendedForForeground());
    EXPECT_TRUE(manager->refreshingChannelIDs().contains(channelA));

    // The second refresh ends while the first is still held, which shows that it gives way at once
    // instead of queueing behind it.
    EXPECT_EQ(runTask(manager->refreshChannelInBackground(channelA)),
              ChannelRefreshResult::superseded);
    EXPECT_FALSE(manager->canRefreshSelectedChannel());
    EXPECT_FALSE(manager->canRefreshAllChannels());

    client->release(0);
    // The server sends the installed manifest again: nothing new to store.
    EXPECT_EQ(foreground.result(), ChannelRefreshResult::notModified);
    EXPECT_FALSE(isSuspendedForForeground());
    EXPECT_EQ(manager->foregroundRefreshCount(), 0);
    EXPECT_TRUE(manager->canRefreshAllChannels());
}

TEST_F(ChannelManagerRefresh, ARefreshThatWithdrawsTheShownViewRepairsTheSelection) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView, secondView}));
    install("/a.json");
    // The second view must be selected while it still exists. The next manifest keeps only the
    // first view, so the refresh removes what is on screen.
    manager->selectChannel(channelA, secondView);
    serve("/a.json", browseManifest(channelA, u"Alpha"_s, {firstView}));
    recorder->clear();

    EXPECT_EQ(runTask(manager->refreshChannelInForeground(channelA), std::chrono::seconds(30)),
              ChannelRefreshResult::updated);
    const std::optional<ChannelNavigationLocation> location = manager->library()->activeLocation();
    ASSERT_TRUE(location);
    // Either repair is accepted, another view or the Channel itself. What must hold is that the
    // sidebar agrees with the library's active location.
    if (location->viewID) {
        EXPECT_EQ(manager->sidebarSelection(),
                  ChannelSidebarSelection::view(channelA, *location->viewID));
    } else {
        EXPECT_EQ(manager->sidebarSelection(), ChannelSidebarSelection::channel(channelA));
    }
    EXPECT_NE(manager->sidebarSelection(), ChannelSidebarSelection::view(channelA, secondView));
    // The repair is announced once, even though the refresh changes both the content and the
    // selection.
    EXPECT_EQ(recorder->count(u"channelSelectionDidChange"), 1);
}

// What shows the Channel checks its own content again only when a refresh the user asked for of
// that Channel is announced.
TEST_F(ChannelManagerRefresh, AnnouncesOnlyARequestedRefreshOfTheShownChannelAsOne) {
    serve("/a.json", browseManifest(channelA, u"Alpha"_s));
    serve("/b.json", browseManifest(channelB, u"Beta"_s));
    install("/a.json");
    install("/b.json");
    manager->selectChannel(channelA, std::nullopt);
    QList<bool> announced;
    QObject observer;
    // Observing with the manager as sender leaves out posts from other objects. A post whose
    // payload lacks the key is read as false.
    NotificationCenter::defaultCenter().observe(
        QString(ChannelManager::readingStateDidChangeNotification), manager.get(), &observer,
        [&](const Notification& notification) {
            announced.append(
                notification.payload.value(QString(ChannelManager::answersRequestedRefreshKey))
                    .toBool());
        });
    // The cases share one manager and run in order. The first three need Alpha on screen, so the
    // case that selects Beta has to come last.
    const struct {
        const char* name;
        std::function<void()> change;
        bool announcedAsRequested;
    } cases[] = {
        {"a refresh the user asked for of the Channel shown",
         [&] { runTask(manager->refreshChannelInForeground(channelA), std::chrono::seconds(30)); },
         true},
        {"one of another Channel",
         [&] { runTask(manager->refreshChannelInForeground(channelB), std::chrono::seconds(30)); },
         false},
        {"a background refresh of the Channel shown",
         [&] {
             // A changed title gives the background refresh something new to store, so the case
             // does not pass merely because nothing happened.
             serve("/a.json", browseManifest(channelA, u"Alpha again"_s));
             runTask(manager->refreshChannelInBackground(channelA), std::chrono::seconds(30));
         },
         false},
        {"a new selection", [&] { manager->selectChannel(channelB, std::nullopt); }, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        announced.clear();
        testCase.change();
        // A case passes as not requested both with no posts and with posts that are all false. The
        // size is printed on failure to tell these apart.
        EXPECT_EQ(announced.contains(true), testCase.announcedAsRequested) << announced.size();
    }
}

TEST_F(ChannelManagerRefresh, RefreshAllReportsFailuresInOneAlertAndRetriesOnlyThem) {
    installThree();
    startScheduler();
    server.route("/b.json", TestHTTPResponse::withBody(500, "down"));
    // Installing also sent requests, so they are dropped to leave only those of the run.
    server.clearRequests();

    manager->refreshAllChannels();
    // Both states are set before refreshAllChannels() returns, without a turn of the event loop.
    EXPECT_TRUE(manager->isRefreshingAll());
    EXPECT_TRUE(isSuspendedForForeground());
    // The alert is presented after the run has finished, so waiting for it also waits for the
    // flags below to be reset.
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return !alerts.alerts.empty(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(manager->isRefreshingAll());
    EXPECT_FALSE(isSuspendedForForeground());
    // The reference is read only up to the retry, which adds a second alert to the same container.
    const ChannelManagerAlert& alert = alerts.alerts.front();
    EXPECT_EQ(alert.messageText, u"Some Channels Could Not Be Refreshed"_s);
    EXPECT_EQ(alert.informativeText,
              u"Beta: "_s + ChannelInstallationError::httpStatus(500).errorDescription() +
                  u"\n\nTheir saved content is still available."_s);
    EXPECT_EQ(alert.buttons, (QStringList{u"Retry Failed Channels"_s, u"Done"_s}));
    QStringList order;
    for (const RecordedHTTPRequest& request : server.requests()) {
        order.append(QString::fromUtf8(request.path));
    }
    // The Channels are asked in the order of installation, and Beta's failure does not stop the
    // run before Gamma.
    EXPECT_EQ(order, (QStringList{u"/a.json"_s, u"/b.json"_s, u"/c.json"_s}));

    server.clearRequests();
    // Index 0 is the first button, Retry Failed Channels.
    alerts.answerLast(0);
    // Beta's route still answers 500, so the retry fails too, and its alert marks the end of the
    // second run. The single request then proves that Alpha and Gamma were left alone.
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return alerts.alerts.size() == 2; }, std::chrono::seconds(30)));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().front().path, "/b.json");
}

TEST_F(ChannelManagerRefresh, AHeldBackHostBecomesAnUnavailableLine) {
    installThree();
    // Only the scheduler stores a host's wait while it runs, so the wait is there before it starts.
    holdBackHost(channelB);
    startScheduler();

    const auto error = taskErrorOf<ForegroundChannelRefreshError>(reportingRun(*manager));
    ASSERT_TRUE(error);
    // Beta's wait costs only its own line. Alpha and Gamma are still refreshed and add nothing.
    EXPECT_EQ(error->lines(), QStringList{u"Beta: "_s + unavailableText});
    EXPECT_FALSE(isSuspendedForForeground());
}

TEST_F(ChannelManagerRefresh, TheScriptingCommandReportsNothingToDoIncompleteAndBusy) {
    manager->openLibrary();
    // With no Channels installed there is nothing to do, and that counts as success rather than as
    // an error.
    EXPECT_TRUE(runTask(reportingRun(*manager)));

    installThree();
    server.route("/a.json", TestHTTPResponse::withBody(404, "gone"));
    server.route("/c.json", TestHTTPResponse::withBody(500, "down"));
    const auto incomplete = taskErrorOf<ForegroundChannelRefreshError>(reportingRun(*manager));
    ASSERT_TRUE(incomplete);
    // Failures are listed in installation order, one per line: Alpha with 404, then Gamma with
    // 500. Beta succeeds and is not mentioned.
    EXPECT_EQ(incomplete->errorDescription(),
              u"Some Channels could not be refreshed.\n\nAlpha: "_s +
                  ChannelInstallationError::httpStatus(404).errorDescription() + u"\nGamma: "_s +
                  ChannelInstallationError::httpStatus(500).errorDescription());

    client->holdResponses();
    StartedTask<ChannelRefreshResult> foreground(manager->refreshChannelInForeground(channelB));
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 1; }));
    // A foreground refresh of Beta is still held, so the command is refused as a whole, and the
    // error is the bare text without a Channel's name.
    const auto busy = taskErrorOf<ForegroundChannelRefreshError>(reportingRun(*manager));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->errorDescription(), unavailableText);
    client->release(0);
    // Waiting for the result lets the released refresh finish before the fixture is torn down.
    foreground.result();
}

TEST_F(ChannelManagerRefresh, AChannelRemovedDuringTheRunIsSkippedWithoutALine) {
    installThree();
    server.route("/b.json", TestHTTPResponse::withBody(500, "down"));
    client->holdResponses();
    StartedTask<bool> run(reportingRun(*manager));
    // The run is now waiting for Alpha and has not asked for Beta yet, so Beta can be removed
    // before its turn.
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 1; }));
    runTask(manager->removeChannel(channelB));
    client->release(0);
    // The count includes responses already released, so 2 means one more request after Alpha's.
    // Index 1 is that second response.
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 2; }));
    client->release(1);

    // Beta's route answers 500, so asking for it would have ended the run with an error. Reaching
    // true shows that it was skipped and the second request was Gamma's.
    EXPECT_TRUE(run.result());
    EXPECT_FALSE(manager->isRefreshingAll());
    EXPECT_FALSE(manager->refreshErrors().contains(channelB));
}

TEST_F(ChannelManagerRefresh, TheFirstOfTwoOverlappingForegroundRefreshesLiftsTheSuspension) {
    installThree();
    startScheduler();
    client->holdResponses();
    StartedTask<ChannelRefreshResult> first(manager->refreshChannelInForeground(channelA));
    // Waiting for each response in turn fixes the indexes: 0 is Alpha's and 1 is Gamma's.
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 1; }));
    StartedTask<ChannelRefreshResult> second(manager->refreshChannelInForeground(channelC));
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 2; }));
    EXPECT_EQ(manager->foregroundRefreshCount(), 2);

    client->release(0);
    // The server sends the installed manifests again: nothing new to store.
    EXPECT_EQ(first.result(), ChannelRefreshResult::notModified);
    // The suspension does not follow the count: it is lifted when the count drops from 2 to 1,
    // while Gamma's refresh is still held.
    EXPECT_FALSE(isSuspendedForForeground());
    EXPECT_EQ(manager->foregroundRefreshCount(), 1);
    client->release(1);
    EXPECT_EQ(second.result(), ChannelRefreshResult::notModified);
}

TEST_F(ChannelManagerRefresh, ScheduleStorageFailuresAreRecordedUntilASuccess) {
    manager->openLibrary();
    // A success with no stored failure changes nothing, so it posts nothing.
    manager->schedulePersistenceSucceeded(channelA);
    EXPECT_TRUE(recorder->names.isEmpty());

    manager->schedulePersistenceFailed(channelA, ChannelInstallationError::notInstalled(channelA));
    EXPECT_EQ(manager->scheduleErrors().value(channelA),
              ChannelInstallationError::notInstalled(channelA).errorDescription());
    manager->schedulePersistenceSucceeded(channelA);
    EXPECT_TRUE(manager->scheduleErrors().isEmpty());
    // The recorder was not cleared in between, so the two names are one for the failure being
    // stored and one for the success that removes it.
    EXPECT_EQ(recorder->shortNames(),
              (QStringList{u"refreshStateDidChange"_s, u"refreshStateDidChange"_s}));
}

} // namespace
} // namespace orrisweave
