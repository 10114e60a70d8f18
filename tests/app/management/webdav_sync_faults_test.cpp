/*
 * Runs whole sync engines against an in-process WebDAV server that refuses, stalls or mangles
 * answers, and checks that records are neither lost, wrongly deleted nor uploaded again and again.
 * The lower-level tests drive bare engines by hand through queueSave, send and fetch, then read
 * the events gathered by each delegate. The others wrap an engine's container in a library and
 * coordinator, change memberships through `follow`, and spin the event loop until both sides
 * settle. What the computers or readers of one test share is the fixture's server, so its files,
 * installed fault and request log are where they meet and what is counted. A test therefore lets
 * its setup finish before it installs a fault or takes a count.
 */
#include "app/management/sync/channel_membership_sync_coordinator.h"
#include "app/management/sync/membership_sync_managing.h"
#include "app/management/sync/webdav_record_file.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/uuid_text.h"
#include "tests/app/management/scripted_webdav_server.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/fake_application.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <set>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// Polling once an hour keeps periodic fetches out of a test's request counts, while local changes
// still go out after 20 ms. The 30 second failure pause holds back further tries while a test
// counts them; tests that must see the engine resume shorten it to 300 ms.
WebDAVSyncTiming quickTiming() {
    WebDAVSyncTiming timing;
    timing.pollInterval = std::chrono::hours(1);
    timing.sendDelay = std::chrono::milliseconds(20);
    timing.failureDelay = std::chrono::seconds(30);
    timing.weakEntityTagWait = std::chrono::milliseconds(10);
    return timing;
}

// Sync against a server that fails on cue, answers oddly or was damaged.
class WebDAVSyncFaultsTest : public ::testing::Test {
protected:
    // With the default manual timing a test decides itself when to send and fetch. Each call makes
    // a separate computer on the same collection, so two of them exchange records through the
    // server alone.
    SyncComputer computer(WebDAVSyncTiming timing = manualTiming()) {
        return makeComputer(server.collectionURL(), u"reader"_s, u"secret"_s,
                            server.clientConfiguration(), timing);
    }
    static QString recordPath(const QUuid& id) {
        return membershipZone + u'/' + upperCaseUUIDText(id) + u".json"_s;
    }
    // Answers the first `times` requests that `matches` selects with `status`.
    void refuse(QByteArray method, int status, int times = 1) {
        // The fault function outlives this call and may be copied, so the remaining count sits
        // behind a shared pointer rather than in a captured int.
        auto left = std::make_shared<int>(times);
        server.setFault([method, status, left](
                            const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
            // Returning nullopt leaves the request to the server's ordinary handling. That covers
            // listings, files that are not records, and matching requests once the count has
            // reached zero.
            if (request.method != method || !request.path.endsWith(".json") || *left == 0) {
                return std::nullopt;
            }
            --*left;
            return TestHTTPResponse::withBody(status, {});
        });
    }
    // A record named "First" that `from` sends and `to` then fetches.
    static void shareRecord(SyncComputer& from, SyncComputer& to, const QUuid& id) {
        // An ASSERT in a helper returns from the helper alone, so callers wrap this in
        // ASSERT_NO_FATAL_FAILURE to stop the test too. The size check needs a `to` that has
        // fetched no records before, because its events add up.
        from.queueSave(membershipLikeRecord(id, 1, u"First"_s));
        from.send();
        to.fetch();
        ASSERT_EQ(to.delegate->fetchedRecords().size(), 1u)
            << describeEvents(to.delegate->events).toStdString();
    }
    // Gives nullopt both when the file is absent and when its bytes do not decode. Tests assert on
    // the result before dereferencing it where either could happen.
    std::optional<SyncRecord> serverRecord(const QUuid& id) const {
        const std::optional<QByteArray> bytes = server.file(recordPath(id));
        return bytes ? decodeRecordFile(*bytes, recordIDOf(id)) : std::nullopt;
    }

    // googletest builds a new fixture for each test, so faults, tag settings and request counts
    // start afresh. Computers and readers are locals of the test body and are gone before the
    // server is.
    ScriptedWebDAVServer server;
};

// What the Channel manager would be told.
class RecordingManager final : public MembershipSyncManaging {
public:
    void membershipDidChange(bool) override {}
    // A nullopt message is kept as well. It marks that no failure is being shown any longer, and a
    // test can check that it came last.
    void membershipSyncDidFail(std::optional<QString> message) override {
        messages.push_back(std::move(message));
    }
    // Searches the whole history, so a message still counts after a later nullopt has withdrawn
    // it.
    bool wasShown(const QString& part) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const auto& message) { return message && message->contains(part); });
    }

    std::vector<std::optional<QString>> messages;
};

// A reader with its library, coordinator and an engine on its own (quick) timing.
struct Reader {
    // `userName` tells the readers' requests apart; the server takes any.
    Reader(const ScriptedWebDAVServer& server, WebDAVSyncTiming timing,
           const QString& userName = u"reader"_s)
        : sync(makeComputer(server.collectionURL(), userName, u"secret"_s,
                            server.clientConfiguration(), timing, &application)) {
        // The coordinator makes its own engine; the fixture's would sync alongside it.
        runTask(sync.engine->cancelOperations());
        sync.engine.reset();
        // The library keeps its file in this reader's own temporary directory, so two readers in
        // one test have nothing in common but the server.
        library = openLibrary(std::make_unique<FileChannelInstallationStorage>(
            storage.filePath(u"Channels.plist"_s)));
        coordinator = ChannelMembershipSyncCoordinator::create(library, sync.container, manager);
        // Waits for the start to finish, so a test may call `follow` as soon as the constructor
        // returns.
        runTask(coordinator->start());
    }

    // Makes a local membership change as the application would: take the stored file, record the
    // change in it, persist it, then announce it. The URL is derived from the id, so calling this
    // again with the same id and another name is a rename.
    void follow(const QUuid& id, const QString& name) {
        // The sync stores what it receives in the background; the change builds on it.
        InstallationLibraryTesting::settleCommit(*library);
        // The change is made on a copy of the whole file. Had a background commit still been
        // running, persisting this copy would put the older contents back over it.
        InstallationFile file = library->file();
        ChannelInstallationLibrary::recordMembershipChange(
            file, id,
            testURL(u"https://channels.example.com/"_s + id.toString(QUuid::WithoutBraces)), name,
            false, false);
        InstallationLibraryTesting::persistFile(*library, std::move(file));
        // Persisting through the testing helper is followed by the announcement by hand, which is
        // what gets the change sent. The callback may be unset, so it is tested first.
        if (library->membershipDidChange()) {
            library->membershipDidChange()();
        }
    }

    // Declared before `sync`, whose initializer takes its address. Members are destroyed in
    // reverse order, so the coordinator reference is dropped first, then the manager, the library
    // and its directory, and the application last.
    FakeApplication application;
    SyncComputer sync;
    QTemporaryDir storage;
    std::shared_ptr<ChannelInstallationLibrary> library;
    // Shared with the coordinator: an event whose change is still being stored when the reader
    // goes may report to it afterwards.
    std::shared_ptr<RecordingManager> manager = std::make_shared<RecordingManager>();
    std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator;
};

// A record without the field gives a null string, which differs from the non-empty names the tests
// expect, so a missing name shows up as a failed comparison.
QString displayName(const SyncRecord& record) {
    const std::optional<JSONValue> value = record.field(u"displayName"_s);
    return value ? value->toString() : QString();
}

// Separates three meanings of a missing file: a read answered 404, a conditional write answered
// 404, and real absence from the listing. The first two must leave the record alive and due for
// another try.
TEST_F(WebDAVSyncFaultsTest, AFileMissingOnlyToItsReadIsReadAgainNextTimeNeverDeleted) {
    SyncComputer a = computer();
    SyncComputer b = computer();
    const QUuid id = QUuid::createUuid();
    ASSERT_NO_FATAL_FAILURE(shareRecord(a, b, id));
    // Built on the record that came back from the save, not on a fresh one, so that it goes out as
    // an update of the existing file.
    a.queueSave(withVersion(a.delegate->savedRecords().at(0), 2, u"Renamed"_s));
    a.send();

    // The listing shows the changed file; its read is answered 404.
    refuse("GET", 404);
    // The delegate gathers events until they are cleared. Without this the record from shareRecord
    // would still be counted below.
    b.delegate->events.clear();
    b.fetch();
    EXPECT_TRUE(b.delegate->fetchedDeletions().empty())
        << describeEvents(b.delegate->events).toStdString();
    EXPECT_TRUE(b.delegate->fetchedRecords().empty());

    // The second fetch delivers the rename, which shows that the failed read did not mark the
    // changed file as already seen.
    b.delegate->events.clear();
    b.fetch();
    ASSERT_EQ(b.delegate->fetchedRecords().size(), 1u)
        << describeEvents(b.delegate->events).toStdString();
    EXPECT_EQ(displayName(b.delegate->fetchedRecords()[0]), u"Renamed"_s);
    EXPECT_TRUE(b.delegate->fetchedDeletions().empty());

    // A save whose If-Match is answered 404 while the listing still shows the file is tried
    // again later, not reported as a record that is gone.
    refuse("PUT", 404);
    b.queueSave(withVersion(b.delegate->fetchedRecords()[0], 3, u"Renamed on B"_s));
    b.send();
    ASSERT_EQ(b.delegate->failedRecordSaves().size(), 1u)
        << describeEvents(b.delegate->events).toStdString();
    const SyncError error = b.delegate->failedRecordSaves()[0].error;
    EXPECT_NE(error.code(), SyncError::Code::unknownItem);
    EXPECT_TRUE(error.isRetryable()) << error.errorDescription().toStdString();
    // The failed save stays queued, so the send below needs no new queueSave. The single refusal
    // is used up by then and the same change goes through.
    EXPECT_EQ(b.engine->state().pendingRecordZoneChanges().size(), 1u);
    b.delegate->events.clear();
    b.send();
    EXPECT_EQ(b.delegate->savedRecords().size(), 1u)
        << describeEvents(b.delegate->events).toStdString();
    ASSERT_TRUE(serverRecord(id));
    EXPECT_EQ(displayName(*serverRecord(id)), u"Renamed on B"_s);

    // Only absence from a complete listing is a deletion.
    server.remove(recordPath(id));
    a.delegate->events.clear();
    // A has not fetched before in this test. It knows the record from its own saves, and that is
    // enough for the absence to be reported as a deletion.
    a.fetch();
    EXPECT_EQ(a.delegate->fetchedDeletions(), std::vector<SyncRecordID>{recordIDOf(id)})
        << describeEvents(a.delegate->events).toStdString();
}

// A single 404 for the collection may be a passing fault, so it has to lead to another try; a
// second one in a row is taken as the answer.
TEST_F(WebDAVSyncFaultsTest, TheSyncFolderIsMissingOnlyWhenTwoListingsInARowSaySo) {
    SyncComputer a = computer();
    const QUuid id = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(id, 1, u"First"_s));
    a.send();

    // One listing of the collection answered 404: the fetch resumes after the pause.
    auto refusals = std::make_shared<int>(1);
    server.setFault(
        [refusals](const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
            // The exact path limits the fault to listings of the collection itself; listings of
            // the zone's folder below it still work.
            if (request.method != "PROPFIND" || request.path != "/dav/" || *refusals == 0) {
                return std::nullopt;
            }
            --*refusals;
            return TestHTTPResponse::withBody(404, {});
        });
    WebDAVSyncTiming timing = quickTiming();
    timing.failureDelay = std::chrono::milliseconds(300);
    SyncComputer b = computer(timing);
    // B is never told to fetch. Its engine starts by itself, meets the 404, and must come back
    // after 300 ms for the record to arrive.
    EXPECT_TRUE(spinEventLoopUntil([&] { return b.delegate->fetchedRecords().size() == 1; },
                                   std::chrono::seconds(30)))
        << describeEvents(b.delegate->events).toStdString();
    // Proves that B did run into the refusal. Otherwise the wait above could pass without the case
    // having been tried.
    EXPECT_EQ(*refusals, 0);

    // Two in a row: the folder is reported missing, and no longer looked for after each pause.
    *refusals = 2;
    std::vector<SyncError::Code> codes;
    // Each attempt has its own try block, so the first error does not end the loop. A fetch that
    // did not throw would leave `codes` one entry short and fail the comparison.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            a.fetch();
        } catch (const SyncError& error) {
            codes.push_back(error.code());
        }
    }
    EXPECT_EQ(codes,
              (std::vector{SyncError::Code::serviceUnavailable, SyncError::Code::badContainer}));
}

// A file that cannot be decoded offers nothing to merge with, so a save that meets it must go
// through instead of failing as a conflict for good.
TEST_F(WebDAVSyncFaultsTest, AnUnreadableServerCopyIsReplacedByTheLocalRecordAndLogged) {
    SyncLogCapture log;
    SyncComputer a = computer();
    SyncComputer b = computer();
    const QUuid id = QUuid::createUuid();
    ASSERT_NO_FATAL_FAILURE(shareRecord(a, b, id));

    // The JSON ends inside a string, so it cannot be parsed. Writing it straight to the server
    // also changes the file after B fetched it, so B's rename is based on a copy that is no longer
    // there.
    server.writeFile(recordPath(id), QByteArrayLiteral(R"({"recordType": "Chann)"));
    b.queueSave(withVersion(b.delegate->fetchedRecords()[0], 2, u"Renamed on B"_s));
    b.send();
    EXPECT_TRUE(b.delegate->failedRecordSaves().empty())
        << describeEvents(b.delegate->events).toStdString();
    ASSERT_EQ(b.delegate->savedRecords().size(), 1u);
    EXPECT_TRUE(b.engine->state().pendingRecordZoneChanges().empty());
    ASSERT_TRUE(serverRecord(id));
    EXPECT_EQ(displayName(*serverRecord(id)), u"Renamed on B"_s);
    // Overwriting a file that could not be read must leave a trace, so the log has to name its
    // path.
    EXPECT_TRUE(log.lines().join(u'\n').contains(recordPath(id)))
        << log.lines().join(u'\n').toStdString();

    a.delegate->events.clear();
    // To A the replacement is an ordinary changed file: it gets B's name as a fetched record and
    // sees nothing of the damage.
    a.fetch();
    ASSERT_EQ(a.delegate->fetchedRecords().size(), 1u)
        << describeEvents(a.delegate->events).toStdString();
    EXPECT_EQ(displayName(a.delegate->fetchedRecords()[0]), u"Renamed on B"_s);
}

TEST_F(WebDAVSyncFaultsTest, AFetchCutShortKeepsWhatItReadAndResumesAfterThePause) {
    SyncComputer a = computer();
    std::vector<QUuid> ids;
    for (int index = 0; index < 5; ++index) {
        ids.push_back(QUuid::createUuid());
        a.queueSave(membershipLikeRecord(ids.back(), 1, u"Channel %1"_s.arg(index)));
    }
    a.send();
    ASSERT_EQ(a.delegate->savedRecords().size(), 5u)
        << describeEvents(a.delegate->events).toStdString();

    // The third record read is refused; the engine polls only once an hour.
    auto reads = std::make_shared<int>(0);
    server.setFault([reads](const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
        // The counter goes up only for record reads, because && stops at the first false test. It
        // equals 3 once, so reads from the fourth onwards are answered normally.
        if (request.method == "GET" && request.path.endsWith(".json") && ++*reads == 3) {
            return TestHTTPResponse::withBody(503, {});
        }
        return std::nullopt;
    });
    WebDAVSyncTiming timing = quickTiming();
    timing.failureDelay = std::chrono::milliseconds(300);
    SyncComputer b = computer(timing);
    // Waiting for at least five, not exactly five, lets a fetch that delivers records twice end
    // the wait and fail the counts below instead of running into the timeout.
    ASSERT_TRUE(spinEventLoopUntil([&] { return b.delegate->fetchedRecords().size() >= 5; },
                                   std::chrono::seconds(30)))
        << describeEvents(b.delegate->events).toStdString();
    const auto events = b.delegate->eventsOf<SyncFetchedRecordZoneChangesEvent>();
    // Two events of 2 and 3 records show that progress was kept. A fetch that started over would
    // deliver all 5 in the second event.
    ASSERT_EQ(events.size(), 2u) << describeEvents(b.delegate->events).toStdString();
    EXPECT_EQ(events[0].modifications.size(), 2u) << "the records read before the refusal";
    EXPECT_EQ(events[1].modifications.size(), 3u) << "only those not read before";
    EXPECT_TRUE(b.delegate->fetchedDeletions().empty());
}

TEST_F(WebDAVSyncFaultsTest, OversizedRecordFilesAreLeftAloneAndRecordsComeInBoundedBatches) {
    SyncLogCapture log;
    SyncComputer a = computer();
    std::vector<QUuid> ids{QUuid::createUuid()};
    a.queueSave(membershipLikeRecord(ids[0], 1, u"Channel 0"_s));
    a.send(); // makes the zone
    // The remaining 249 records are put on the server directly, which spares 249 uploads; B cannot
    // tell them from records that were sent.
    for (int index = 1; index < 250; ++index) {
        ids.push_back(QUuid::createUuid());
        server.writeFile(recordPath(ids.back()), encodeRecordFile(membershipLikeRecord(
                                                     ids.back(), 1, u"Channel %1"_s.arg(index))));
    }
    const QUuid huge = QUuid::createUuid();
    // The name alone takes 100,000 bytes, which makes this file far larger than those of the other
    // records.
    server.writeFile(recordPath(huge),
                     encodeRecordFile(membershipLikeRecord(huge, 1, QString(100'000, u'x'))));

    SyncComputer b = computer();
    b.fetch();
    const std::vector<SyncRecord> fetched = b.delegate->fetchedRecords();
    EXPECT_EQ(fetched.size(), ids.size()) << describeEvents(b.delegate->events).toStdString();
    EXPECT_TRUE(std::none_of(fetched.begin(), fetched.end(), [&](const SyncRecord& record) {
        return record.recordID() == recordIDOf(huge);
    }));
    const auto batches = b.delegate->eventsOf<SyncFetchedRecordZoneChangesEvent>();
    // With at most 100 records to a batch, 250 records need at least three, for example 100, 100
    // and 50.
    EXPECT_GE(batches.size(), 3u);
    for (const SyncFetchedRecordZoneChangesEvent& batch : batches) {
        EXPECT_LE(batch.modifications.size(), 100u);
    }
    const auto zones = b.delegate->eventsOf<SyncDidFetchRecordZoneChangesEvent>();
    ASSERT_EQ(zones.size(), 1u);
    // Skipping the oversized file must not count as a failure of the zone, or one such file would
    // keep the sync in its error pause.
    EXPECT_FALSE(zones[0].error);
    EXPECT_TRUE(log.lines().join(u'\n').contains(recordPath(huge)))
        << log.lines().join(u'\n').toStdString();

    // Neither the records nor the refused file are read again.
    const qsizetype reads = server.countRequests("GET");
    b.delegate->events.clear();
    b.fetch();
    EXPECT_EQ(server.countRequests("GET"), reads);
    EXPECT_TRUE(b.delegate->fetchedRecords().empty());
}

// A send lists its fresh writes once more for every half second its saves take (the window that
// binds each write to its tag), so a slow machine may see more listings than a quick one.
qsizetype bindingWindowsDuring(const std::function<void()>& send) {
    const auto began = std::chrono::steady_clock::now();
    send();
    // Dividing two durations gives a whole number and drops the rest: a send of 1.3 seconds counts
    // as 2 windows, one of 0.4 seconds as 0.
    return (std::chrono::steady_clock::now() - began) / std::chrono::milliseconds(500);
}

// Guards the cost of weak tags. Checking them file by file would take some twenty listings for
// this batch, while a shared listing keeps the number the same however many records are sent.
TEST_F(WebDAVSyncFaultsTest, TheWeakTagsOfASentBatchAreCheckedWithOneListingPerRound) {
    server.setTags(ScriptedWebDAVServer::Tags::weak);
    SyncComputer a = computer();
    for (int index = 0; index < 20; ++index) {
        a.queueSave(membershipLikeRecord(QUuid::createUuid(), 1, u"Channel %1"_s.arg(index)));
    }
    const qsizetype listingsBefore = server.countRequests("PROPFIND");
    const qsizetype windows = bindingWindowsDuring([&] { a.send(); });
    EXPECT_EQ(a.delegate->savedRecords().size(), 20u)
        << describeEvents(a.delegate->events).toStdString();
    // The records, the account and zone identities, and three on a scratch file that tell
    // whether the server checks conditions.
    EXPECT_EQ(server.countRequests("PUT"), 25);
    // A send that takes 1.2 seconds has 2 windows and may use up to 7 listings; a quick one may
    // use 5.
    EXPECT_LE(server.countRequests("PROPFIND") - listingsBefore, 5 + windows);
}

TEST_F(WebDAVSyncFaultsTest,
       ASentBatchTakesItsTagsFromOneListingAndReadsBackOnlyWhatListsOtherwise) {
    // As Apache does: no tag in the answer to a PUT.
    server.setWritesAnsweredWithTags(false);
    SyncComputer a = computer();
    std::vector<QUuid> ids;
    for (int index = 0; index < 20; ++index) {
        ids.push_back(QUuid::createUuid());
        a.queueSave(membershipLikeRecord(ids.back(), 1, u"Channel %1"_s.arg(index)));
    }
    // Another computer rewrites one file between its PUT and the listing that follows it. A slow
    // machine spreads the PUTs over several listings, so it waits for that file's PUT.
    const auto wasWritten = [&](const QUuid& id) {
        for (const RecordedHTTPRequest& request : server.http().requests()) {
            if (request.method == "PUT" &&
                request.path.endsWith(QByteArray('/' + recordPath(id).toUtf8()))) {
                return true;
            }
        }
        return false;
    };
    auto rewritten = std::make_shared<bool>(false);
    server.setFault(
        [&, rewritten](const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
            // `*rewritten` is tested before `wasWritten`, so the log is no longer searched once
            // the rewrite is done. The flag is set before the file is written, which limits it to
            // one rewrite.
            if (request.method == "PROPFIND" &&
                request.path.endsWith(QByteArray(membershipZone.toUtf8() + '/')) && !*rewritten &&
                wasWritten(ids[3])) {
                *rewritten = true;
                // This happens before the listing is answered, so that listing already describes
                // the other computer's file. The new name has 17 characters against 9 for "Channel
                // 3", so the length differs from what A wrote.
                server.writeFile(recordPath(ids[3]), encodeRecordFile(membershipLikeRecord(
                                                         ids[3], 2, u"Renamed elsewhere"_s)));
            }
            // The listing itself is not refused; the fault hook serves here just to act at the
            // right moment.
            return std::nullopt;
        });
    const auto recordReads = [&] {
        qsizetype count = 0;
        for (const RecordedHTTPRequest& request : server.http().requests()) {
            count += request.method == "GET" && request.path.endsWith(".json") ? 1 : 0;
        }
        return count;
    };
    const qsizetype windows = bindingWindowsDuring([&] { a.send(); });
    EXPECT_EQ(recordReads(), 1) << "only the file that lists with another length is read back";
    ASSERT_TRUE(*rewritten);
    // The rewritten record counts as saved too: A's own write did succeed, and the other
    // computer's version reaches A as a change with the next fetch.
    EXPECT_EQ(a.delegate->savedRecords().size(), 20u)
        << describeEvents(a.delegate->events).toStdString();
    EXPECT_LE(server.countRequests("PROPFIND"), 3 + windows);

    // The tags are those of the files written: the next fetch reads only the rewritten one.
    a.delegate->events.clear();
    a.fetch();
    ASSERT_EQ(a.delegate->fetchedRecords().size(), 1u)
        << describeEvents(a.delegate->events).toStdString();
    EXPECT_EQ(displayName(a.delegate->fetchedRecords()[0]), u"Renamed elsewhere"_s);
    // The count runs from the start of the test: one read during the send and one in this fetch. A
    // wrong tag on any of the other 19 files would add a read.
    EXPECT_EQ(recordReads(), 2);
}

TEST_F(WebDAVSyncFaultsTest, SavesRefusedAgainAndAgainStopAfterAFewTriesWithAnErrorThatSaysWhy) {
    Reader a(server, quickTiming());
    const QUuid id = QUuid::createUuid();
    a.follow(id, u"First"_s);
    // The record must exist and its save be settled before the fault is set. The rename then goes
    // out as a conditional update, which is the kind of request the fault refuses.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return serverRecord(id) && a.library->pendingMemberships().empty(); },
        std::chrono::seconds(30)));

    // A server that refuses every conditional save although its copy stays the same.
    server.setFault([](const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
        // Writes without If-Match, such as the creation of a file, still pass.
        if (request.method == "PUT" && request.header("If-Match")) {
            return TestHTTPResponse::withBody(412, {});
        }
        return std::nullopt;
    });
    const qsizetype putsBefore = server.countRequests("PUT");
    a.follow(id, u"Renamed"_s);
    ASSERT_TRUE(spinEventLoopUntil([&] { return a.manager->wasShown(u"every save"_s); },
                                   std::chrono::seconds(60)))
        << server.countRequests("PUT") - putsBefore << " PUTs";
    // The count is read during the 30 second failure pause, so it covers a single round of tries.
    // An unbounded loop would have gone far past 3 before the message appeared.
    EXPECT_LE(server.countRequests("PUT") - putsBefore, 3);
    // Giving up for now is shown to the user but must not put the coordinator into its failed
    // state, from which the pending rename would not be expected to go out.
    EXPECT_FALSE(a.coordinator->hasFailed());
    // Nothing is lost: the rename stays pending for after the pause.
    ASSERT_EQ(a.library->pendingMemberships().size(), 1u);
    EXPECT_EQ(a.library->pendingMemberships()[0].displayName, u"Renamed"_s);
}

// If-Match needs a strong match, so a weak tag cannot satisfy it and a missing tag gives nothing
// to send. Both kinds of server therefore need another way to notice changes, and each test here
// runs once for either kind.
class ServerWithoutStrongTagsTest
    : public WebDAVSyncFaultsTest,
      public ::testing::WithParamInterface<ScriptedWebDAVServer::Tags> {};

TEST_P(ServerWithoutStrongTagsTest, ARenameIsSavedByReadingTheFileAgainBeforeWritingIt) {
    server.setTags(GetParam());
    Reader a(server, quickTiming());
    const QUuid id = QUuid::createUuid();
    a.follow(id, u"First"_s);
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return serverRecord(id) && a.library->pendingMemberships().empty(); },
        std::chrono::seconds(30)));

    // The second rename builds on what the first save left behind, so it fails if that save did
    // not record the file's new state properly.
    for (const QString& name : {u"Renamed"_s, u"Renamed again"_s}) {
        const qsizetype putsBefore = server.countRequests("PUT");
        a.follow(id, name);
        ASSERT_TRUE(spinEventLoopUntil(
            [&] {
                // The name and the empty pending list are both awaited. The file changes on the
                // server before the reader has noted the save, and the next rename must not start
                // in between.
                return serverRecord(id) && displayName(*serverRecord(id)) == name &&
                       a.library->pendingMemberships().empty();
            },
            std::chrono::seconds(30)))
            << server.countRequests("PUT") - putsBefore << " PUTs";
        // Exactly one PUT means that the save was right the first time, with no refused attempt
        // before it.
        EXPECT_EQ(server.countRequests("PUT") - putsBefore, 1);
    }
    EXPECT_FALSE(a.coordinator->hasFailed());
    // Calling back() on an empty vector is undefined, so this check has to be fatal.
    ASSERT_FALSE(a.manager->messages.empty());
    EXPECT_EQ(a.manager->messages.back(), std::nullopt);
}

TEST_P(ServerWithoutStrongTagsTest, ASaveOverAChangeMadeElsewhereMeetsTheServerCopyFirst) {
    server.setTags(GetParam());
    SyncComputer a = computer();
    SyncComputer b = computer();
    const QUuid id = QUuid::createUuid();
    ASSERT_NO_FATAL_FAILURE(shareRecord(a, b, id));
    a.queueSave(withVersion(a.delegate->savedRecords().at(0), 2, u"Renamed on A"_s));
    a.send();
    ASSERT_EQ(displayName(*serverRecord(id)), u"Renamed on A"_s);

    // B's rename is based on the first version: it gets A's copy to merge, not the file.
    b.queueSave(withVersion(b.delegate->fetchedRecords()[0], 2, u"Renamed on B"_s));
    b.send();
    ASSERT_EQ(b.delegate->failedRecordSaves().size(), 1u)
        << describeEvents(b.delegate->events).toStdString();
    const SyncError conflict = b.delegate->failedRecordSaves()[0].error;
    ASSERT_EQ(conflict.code(), SyncError::Code::serverRecordChanged);
    ASSERT_TRUE(conflict.serverRecord());
    EXPECT_EQ(displayName(*conflict.serverRecord()), u"Renamed on A"_s);
    // The server still holds A's name, so B's write was held back and not merely reported
    // afterwards.
    EXPECT_EQ(displayName(*serverRecord(id)), u"Renamed on A"_s);

    // Merged onto the server copy, B's rename is saved.
    b.delegate->events.clear();
    // Starts from the copy inside the error, which stands for the file as it is now. Building on
    // B's older record again would meet the same conflict.
    b.queueSave(withVersion(*conflict.serverRecord(), 3, u"Renamed on B"_s));
    b.send();
    EXPECT_EQ(b.delegate->savedRecords().size(), 1u)
        << describeEvents(b.delegate->events).toStdString();
    EXPECT_EQ(displayName(*serverRecord(id)), u"Renamed on B"_s);
}

INSTANTIATE_TEST_SUITE_P(Tags, ServerWithoutStrongTagsTest,
                         ::testing::Values(ScriptedWebDAVServer::Tags::weak,
                                           ScriptedWebDAVServer::Tags::none),
                         [](const auto& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, so the enum value is turned into a word.
                             return info.param == ScriptedWebDAVServer::Tags::weak ? "Weak"
                                                                                   : "None";
                         });

// The names each reader follows, by Channel id.
std::map<QUuid, QString> followed(const Reader& reader) {
    // A map sorts by id, so two readers compare equal whatever order their libraries list the
    // memberships in.
    std::map<QUuid, QString> names;
    for (const ChannelMembership& membership : reader.library->memberships()) {
        names.emplace(membership.id, membership.displayName);
    }
    return names;
}

// One request in the zone's folder, which the collection lists, answered 404.
struct StrayNotFound {
    // Also becomes the suffix of the test's name, so it has to be a plain identifier.
    const char* name;
    QByteArray method;
    QByteArray pathEnd;
};

// googletest finds this through the argument's namespace and uses it in failure output; without it
// the parameter would be shown as raw bytes.
void PrintTo(const StrayNotFound& stray, std::ostream* out) {
    *out << stray.name;
}

class StrayNotFoundTest : public WebDAVSyncFaultsTest,
                          public ::testing::WithParamInterface<StrayNotFound> {};

// Read as a missing zone, the 404 would make the reader upload every membership again.
TEST_P(StrayNotFoundTest, IsAFailureTriedAgainAfterThePauseNotAMissingZone) {
    WebDAVSyncTiming timing = quickTiming();
    timing.failureDelay = std::chrono::milliseconds(300);
    Reader a(server, timing, u"a"_s);
    Reader b(server, timing, u"b"_s);
    // Six stored memberships make a mistaken upload of everything stand out: it would add at least
    // six PUTs where two are allowed.
    for (int index = 0; index < 6; ++index) {
        a.follow(QUuid::createUuid(), u"Channel %1"_s.arg(index));
    }
    ASSERT_TRUE(spinEventLoopUntil([&] { return a.library->pendingMemberships().empty(); },
                                   std::chrono::seconds(30)));
    // A polls once an hour and so does not have this record yet. Its arrival at A later proves
    // that a fetch got through after the refusal.
    const QUuid fromB = QUuid::createUuid();
    b.follow(fromB, u"From B"_s);
    ASSERT_TRUE(spinEventLoopUntil([&] { return b.library->pendingMemberships().empty(); },
                                   std::chrono::seconds(30)));

    const QByteArray authorization = "Basic " + QByteArray("a:secret").toBase64();
    auto refused = std::make_shared<int>(0);
    server.setFault([refused, authorization, stray = GetParam()](
                        const RecordedHTTPRequest& request) -> std::optional<TestHTTPResponse> {
        // Refuses the first matching request from A and nothing after it. B uses the same paths,
        // so the Authorization header is what tells the two apart.
        if (*refused > 0 || request.method != stray.method ||
            !request.path.endsWith(stray.pathEnd) ||
            request.header("Authorization") != authorization) {
            return std::nullopt;
        }
        ++*refused;
        return TestHTTPResponse::withBody(404, {});
    });
    const qsizetype putsBefore = server.countRequests("PUT");
    // A sends a new record and fetches (it polls only once an hour).
    const QUuid fromA = QUuid::createUuid();
    a.follow(fromA, u"From A"_s);
    Q_EMIT a.application.applicationStateChanged(Qt::ApplicationActive);
    const bool agreed = spinEventLoopUntil(
        [&] {
            return followed(a).contains(fromB) && a.library->pendingMemberships().empty() &&
                   server.file(recordPath(fromA)).has_value();
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(agreed) << "sync goes on after the pause";
    // Shows that the fault struck. Without this check a case whose path or method no longer
    // matched would pass untested.
    EXPECT_EQ(*refused, 1);
    // In the write case that is the refused PUT and its repetition; in the listing case one PUT is
    // enough.
    EXPECT_LE(server.countRequests("PUT") - putsBefore, 2) << "the new record, refused once";
    EXPECT_FALSE(a.coordinator->hasFailed());
}

// One case hits the reading side and the other the writing side, since either 404 could be
// mistaken for a missing folder.
INSTANTIATE_TEST_SUITE_P(Requests, StrayNotFoundTest,
                         ::testing::Values(StrayNotFound{"ZoneListing", "PROPFIND",
                                                         "/ChannelMembership/"},
                                           StrayNotFound{"NewRecordWrite", "PUT", ".json"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The standard timing sped up fifty times: ten minutes of syncing pass in twelve seconds.
constexpr int speedUp = 50;

// Dividing each delay by the same number keeps their proportions, so the order in which polls,
// pauses and timeouts fall stays close to the standard one. Starting from a copy leaves settings
// not listed here at their standard values.
WebDAVSyncTiming acceleratedTiming() {
    const WebDAVSyncTiming standard;
    WebDAVSyncTiming timing = standard;
    timing.pollInterval = standard.pollInterval / speedUp;
    timing.sendDelay = standard.sendDelay / speedUp;
    timing.failureDelay = standard.failureDelay / speedUp;
    timing.weakEntityTagWait = standard.weakEntityTagWait / speedUp;
    timing.requestTimeouts.total = standard.requestTimeouts.total / speedUp;
    timing.requestTimeouts.inactivity = standard.requestTimeouts.inactivity / speedUp;
    return timing;
}

// Runs in three stages: both readers agree on a healthy server, then rename and add Channels while
// it is flaky, then must agree again once it has recovered. Which rename wins a conflict is left
// open; losing a Channel or inventing a name is not.
TEST_F(WebDAVSyncFaultsTest,
       TwoReadersOnAFlakyServerForTenMinutesLoseNothingAndAgreeWithinTwoPolls) {
    const WebDAVSyncTiming timing = acceleratedTiming();
    Reader a(server, timing, u"a"_s);
    Reader b(server, timing, u"b"_s);
    std::map<QUuid, QString> expected;
    for (int index = 0; index < 8; ++index) {
        const QUuid id = QUuid::createUuid();
        (index % 2 == 0 ? a : b).follow(id, u"Channel %1"_s.arg(index));
        expected.emplace(id, u"Channel %1"_s.arg(index));
    }
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return followed(a) == expected && followed(b) == expected; },
                           std::chrono::seconds(60)));

    // A fifth of the requests fail (404, 500 or no answer), half the tags are weak.
    std::mt19937 random(46);
    server.setTags(ScriptedWebDAVServer::Tags::mixed);
    // `random` is captured by reference, so the fault has to be cleared before this scope ends. A
    // fatal assertion between here and that point would return early and leave the server with a
    // dangling reference while the readers shut down.
    server.setFault([&random](const RecordedHTTPRequest&) -> std::optional<TestHTTPResponse> {
        // Of 30 equally likely draws, 0 to 3 give 404, 4 gives 500 and 5 gives no answer: 6 of 30,
        // or one in five.
        const unsigned draw = random() % 30;
        if (draw < 4) {
            return TestHTTPResponse::withBody(404, {});
        }
        if (draw == 4) {
            return TestHTTPResponse::withBody(500, {});
        }
        if (draw == 5) {
            TestHTTPResponse stalled;
            // The client gets nothing back, so the request ends through its own timeout, which is
            // shortened along with the other delays.
            stalled.stallBeforeHead = true;
            return stalled;
        }
        return std::nullopt;
    });
    // Holds each name a Channel was ever given. Two readers may rename the same one, so the final
    // check accepts any of these instead of predicting the winner.
    std::map<QUuid, std::set<QString>> given;
    for (const auto& [id, name] : expected) {
        given[id].insert(name);
    }
    // Ten minutes of sync time: every half minute a rename on one reader or the other (some of
    // them on both at once), and twice a Channel followed anew.
    using Clock = std::chrono::steady_clock;
    // 30,000 ms divided by 50 is 600 ms of real time, and 20 such steps make 12 seconds.
    const std::chrono::milliseconds halfMinute = std::chrono::milliseconds(30000) / speedUp;
    const qsizetype flakyFrom = server.http().requestCount();
    const Clock::time_point flakyStart = Clock::now();
    for (int step = 0; step < 20; ++step) {
        // B acts on steps 0, 3, 6 and so on, and A on the others. Of the two new Channels, A
        // therefore follows the one at step 5 and B the one at step 12.
        Reader& reader = step % 3 == 0 ? b : a;
        if (step == 5 || step == 12) {
            const QUuid id = QUuid::createUuid();
            reader.follow(id, u"New %1"_s.arg(step));
            expected.emplace(id, u"New %1"_s.arg(step));
            given[id].insert(u"New %1"_s.arg(step));
        } else {
            // The map starts with 8 entries and only grows, so a position from 0 to 7 exists at
            // each step.
            const QUuid id = std::next(expected.begin(), step % 8)->first;
            const QString renamed = u"Renamed %1"_s.arg(step);
            reader.follow(id, renamed);
            // The new name goes into `given` alone. `expected` keeps the older name, which is why
            // only its ids are compared from here on.
            given[id].insert(renamed);
        }
        // Deadlines count from the common start, so a late step does not delay those after it:
        // step 3 ends 2,400 ms after the start however long the earlier ones took.
        const Clock::time_point until = flakyStart + (step + 1) * halfMinute;
        spinEventLoopUntil([&] { return Clock::now() >= until; }, std::chrono::seconds(5));
    }
    // Real seconds times 50 over 60 gives minutes of sync time, so 12 seconds make 10.
    const double syncMinutes =
        std::chrono::duration<double>(Clock::now() - flakyStart).count() * speedUp / 60.0;
    const qsizetype flakyRequests = server.http().requestCount() - flakyFrom;

    server.setFault({});
    server.setTags(ScriptedWebDAVServer::Tags::strong);
    // Serves below as an offset into the request log, to count only what was sent after the server
    // recovered.
    const qsizetype healthyFrom = server.http().requestCount();
    const Clock::time_point healthyStart = Clock::now();
    // Equal sizes together with each expected id being present mean that the two sets of ids are
    // the same, with nothing lost and nothing extra.
    const auto sameChannels = [&](const std::map<QUuid, QString>& names) {
        return names.size() == expected.size() &&
               std::all_of(expected.begin(), expected.end(),
                           [&](const auto& entry) { return names.contains(entry.first); });
    };
    // Names are compared between the readers, not with `expected`. The pending lists must be empty
    // as well, since readers that agree may still have a change to send.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] {
            return sameChannels(followed(a)) && followed(a) == followed(b) &&
                   a.library->pendingMemberships().empty() &&
                   b.library->pendingMemberships().empty();
        },
        std::chrono::seconds(60)))
        << "a: " << followed(a).size() << " b: " << followed(b).size();
    // Agreed within two polls of each reader. Every fetch lists the collection first; a reader
    // fetches when it polls, and once after the pause a failure just before began.
    const QList<RecordedHTTPRequest> requests = server.http().requests();
    for (const QString& userName : {u"a"_s, u"b"_s}) {
        const QByteArray authorization = "Basic " + (userName + u":secret"_s).toUtf8().toBase64();
        const auto fetches =
            std::count_if(requests.begin() + healthyFrom, requests.end(),
                          [&](const RecordedHTTPRequest& request) {
                              return request.method == "PROPFIND" && request.path == "/dav/" &&
                                     request.header("Authorization") == authorization;
                          });
        EXPECT_LE(fetches, 3) << userName.toStdString();
    }
    EXPECT_FALSE(a.coordinator->hasFailed());
    EXPECT_FALSE(b.coordinator->hasFailed());
    // Checking A's names is enough, because both readers were just found equal.
    for (const auto& [id, name] : followed(a)) {
        // An id that was never handed out would get an empty set from operator[] and fail here.
        EXPECT_TRUE(given[id].contains(name)) << name.toStdString();
        ASSERT_TRUE(serverRecord(id)) << name.toStdString();
        EXPECT_EQ(displayName(*serverRecord(id)), name);
    }
    const auto healthyPuts =
        std::count_if(requests.begin() + healthyFrom, requests.end(),
                      [](const RecordedHTTPRequest& request) { return request.method == "PUT"; });
    // Covers both readers together: ten minutes of sync time allow about 600 requests. It catches
    // failures that are retried in a tight loop instead of after the pause.
    const double perMinute = static_cast<double>(flakyRequests) / syncMinutes;
    EXPECT_LE(perMinute, 60.0);
    // Printed for whoever tunes the delays; apart from the rate checked above, these figures
    // decide nothing.
    std::cout << "flaky server: " << flakyRequests << " requests in " << syncMinutes
              << " minutes of sync time (" << perMinute
              << " a minute); healthy until agreement: " << requests.size() - healthyFrom
              << " requests (" << healthyPuts << " PUT) in "
              << std::chrono::duration<double>(Clock::now() - healthyStart).count() * speedUp / 60.0
              << " minutes\n";
}

} // namespace
} // namespace orrisweave
