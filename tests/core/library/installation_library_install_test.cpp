/*
 * Runs channel installations against a local test server and checks what reaches the library and
 * its storage. A test serves manifests, opens a library on a prepared file and then installs by
 * address or from a membership record. Where timing matters, startHeld keeps the response back,
 * the test changes the library, and release lets the installation go on to judge the changed
 * state. The tests share the fixture's server, client, library and storage contents, so loops over
 * cases reopen the library, and replace the contents where a case needs empty storage.
 */
#include "core/library/installation_library.h"
#include "core/library/property_list.h"
#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/installation_error.h"
#include "tests/core/library/library_network_support.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::fileWith;
using test_support::firstID;
using test_support::firstRevision;
using test_support::followedID;
using test_support::installedChannel;
using test_support::LibraryNetworkTest;
using test_support::manifestContentType;
using test_support::manifestResponse;
using test_support::readingView;
using test_support::secondID;
using test_support::secondRevision;
using test_support::startedErrorOf;
using test_support::StartedTask;
using test_support::taskErrorOf;
using test_support::TestHeaderList;
using test_support::TestHTTPResponse;
using test_support::TestManifest;

// These manifests are served as response bodies and also turned into the expected
// InstalledChannel, so both sides of a comparison come from one source.
const TestManifest first{firstID, firstRevision, u"First"_s, {readingView}};
const TestManifest second{secondID, secondRevision, u"Second"_s, {readingView}};

// Adds a followed-without-content starting file and a before-and-after comparison to the network
// fixture.
class InstallationLibraryInstallTest : public LibraryNetworkTest {
protected:
    // A file in which the Channel is followed (by a record of this version) without content.
    InstallationFile fileFollowing(const QUuid& id, QStringView path, qint64 version = 1,
                                   bool isRemoved = false) const {
        InstallationFile file;
        ChannelMembershipState state;
        state.records.push_back(
            {id, address(path), u"Followed"_s, isRemoved, version, QUuid::createUuid()});
        // A removal marker has a record but no place in the sidebar order.
        if (!isRemoved) {
            state.order.push_back(id);
        }
        file.membership = std::move(state);
        return file;
    }

    // Library state that no failed installation may change.
    struct Observed {
        InstallationFile file;
        // Empty as long as nothing has been saved.
        std::optional<QByteArray> stored;
        int saves;
        std::size_t snapshots;
        // Counts the entries alone, so replaced guidance for the same channel goes unnoticed by a
        // comparison.
        std::size_t guidance;

        // Being defaulted, the comparison takes in a newly added member without further work.
        friend bool operator==(const Observed&, const Observed&) = default;
    };
    Observed observe() const {
        // Takes copies and counts, so the result stays valid while the library changes, and even
        // when a test compares it much later.
        return {library->file(), contents->bytes, contents->saves,
                InstallationLibraryTesting::snapshots(*library).size(),
                library->responseGuidance().size()};
    }
};

TEST_F(InstallationLibraryInstallTest, AFirstInstallationStoresTheChannelAndItsMembership) {
    serve("/first.json", first, {{"ETag", "\"v1\""}});
    // The old address answers with a permanent redirect, which lets the test tell the address
    // asked for from the one that delivered the manifest.
    server.route("/old.json",
                 TestHTTPResponse::redirect(301, server.urlText(u"/first.json").toUtf8()));
    open();

    const ChannelInstallationResult result = install(u"/old.json");

    EXPECT_EQ(result, (ChannelInstallationResult{firstID, true}));
    // The channel keeps the address the user gave as its install URL, while the cache names the
    // address after the redirect. Even a 301 does not rewrite the install URL.
    InstalledChannel expected = installedChannel(first, server.urlText(u"/old.json"));
    expected.cache.entityTag = u"\"v1\""_s;
    expected.cache.manifestURL = address(u"/first.json");
    ASSERT_EQ(library->channels().size(), 1u);
    EXPECT_EQ(library->channels().front(), expected);
    const std::vector<ChannelMembership> records = library->membershipRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().id, firstID);
    EXPECT_EQ(records.front().installURL, address(u"/old.json"));
    EXPECT_EQ(records.front().displayName, u"First"_s);
    // Versions of a new record start at 1.
    EXPECT_EQ(records.front().version, 1);
    EXPECT_FALSE(records.front().isRemoved);
    EXPECT_EQ(library->pendingMemberships().size(), 1u);
    EXPECT_EQ(library->memberships().size(), 1u);
    EXPECT_EQ(library->snapshot(firstID)->publication.id, firstRevision);
    EXPECT_EQ(library->displayedSnapshot(firstID), library->snapshot(firstID));
    EXPECT_EQ(library->displayedManifestURL(firstID), address(u"/first.json"));
    EXPECT_TRUE(library->responseGuidance().contains(firstID));
    // One installation reports one membership change, although it stores both a channel and a
    // record.
    EXPECT_EQ(membershipChanges, 1);
    // Installing always asks unconditionally.
    EXPECT_FALSE(server.lastRequest("/first.json")->header("If-None-Match").has_value());

    // What was written is what a restart reads.
    open();
    // The second open() reads the same contents, so this covers the stored bytes and not just the
    // state in memory.
    EXPECT_EQ(library->channels(), std::vector<InstalledChannel>{expected});
    EXPECT_EQ(library->membershipRecords(), records);
}

TEST_F(InstallationLibraryInstallTest, AResponseItCannotStoreChangesNothing) {
    const QByteArray body = first.bytes();
    // The 500 case also forbids storing but must report its status, so the status is judged before
    // no-store. In the 200 case no-store follows max-age=60, so the directive has to be found
    // inside a list.
    const struct {
        const char* name;
        TestHTTPResponse response;
        // The text the user sees; none for a manifest the decoder refuses.
        std::optional<QString> text;
    } cases[] = {
        // The request carried no entity tag, so a 304 confirms nothing.
        {"304", TestHTTPResponse::withBody(304, {}),
         u"The Channel server returned HTTP 304. Check the address and try again."_s},
        {"404", TestHTTPResponse::withBody(404, "gone"),
         u"The Channel server returned HTTP 404. Check the address and try again."_s},
        {"500 with no-store",
         TestHTTPResponse::withBody(500, {}).withHeader("Cache-Control", "no-store"),
         u"The Channel server returned HTTP 500. Check the address and try again."_s},
        {"200 with no-store",
         manifestResponse(body).withHeader("Cache-Control", "max-age=60, no-store"),
         u"This Channel server prohibits saving its response. The previous saved content was "
         u"kept."_s},
        {"200 that is no manifest", manifestResponse("{\"schemaVersion\":4"), std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Gives each case empty storage, so nothing stored by an earlier case can hide a change.
        contents = std::make_shared<test_support::MemoryStorage::Contents>();
        open();
        server.route("/first.json", testCase.response);
        // Taken after open(), so that whatever opening does is not blamed on the installation.
        const Observed before = observe();

        if (testCase.text) {
            const auto error = taskErrorOf<ChannelInstallationError>(
                library->installChannel(address(u"/first.json")));
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->errorDescription(), *testCase.text);
        } else {
            // The truncated JSON comes with status 200 and passes the HTTP checks; the decoder's
            // own error type then reaches the caller unchanged.
            EXPECT_TRUE(
                taskErrorOf<ChannelContractError>(library->installChannel(address(u"/first.json")))
                    .has_value());
        }
        EXPECT_EQ(observe(), before);
        EXPECT_EQ(membershipChanges, 0);
    }
}

TEST_F(InstallationLibraryInstallTest, AnAddressThatNowServesAnotherChannelIsRefused) {
    // An address can be known from an installed channel, from the target of a redirect or from a
    // followed record. In the second case /moved.json is unknown to the library and the match is
    // found through /first.json. The error names the known channel first and the served one
    // second.
    const struct {
        const char* name;
        InstallationFile file;
        QString path;
        TestManifest served;
        ChannelInstallationError error;
    } cases[] = {
        {"installed from the address",
         fileWith({installedChannel(first, server.urlText(u"/first.json"))}), u"/first.json"_s,
         second, ChannelInstallationError::identityChanged(firstID, secondID)},
        {"installed from the address redirected to",
         fileWith({installedChannel(first, server.urlText(u"/first.json"))}), u"/moved.json"_s,
         second, ChannelInstallationError::identityChanged(firstID, secondID)},
        {"followed at the address", fileFollowing(followedID, u"/first.json"), u"/first.json"_s,
         first, ChannelInstallationError::identityChanged(followedID, firstID)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        serve("/first.json", testCase.served);
        // Registered for all cases, though just the second one asks for it.
        server.route("/moved.json",
                     TestHTTPResponse::redirect(302, server.urlText(u"/first.json").toUtf8()));
        open(testCase.file);
        const Observed before = observe();

        const auto error =
            taskErrorOf<ChannelInstallationError>(library->installChannel(address(testCase.path)));

        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, testCase.error);
        EXPECT_EQ(error->errorDescription(),
                  u"This address now returns a different Channel. The existing installation was "
                  u"kept. Ask the publisher for the correct address."_s);
        // The saves count is part of this comparison, so a refusal may not even write the old
        // state again.
        EXPECT_EQ(observe(), before);
    }
}

TEST_F(InstallationLibraryInstallTest, AChannelAlreadyInstalledOnlyLeavesTheLegacyList) {
    const InstalledChannel installed = installedChannel(first, server.urlText(u"/first.json"));
    InstallationFile file = fileWith({installed});
    // Just the first entry has the address being installed. The second must survive, which shows
    // that entries are dropped by address and the list is not cleared.
    file.pendingLegacyChannels = {
        {QUuid::createUuid(), u"Alias"_s, address(u"/alias.json")},
        {QUuid::createUuid(), u"Other"_s, address(u"/other.json")},
    };
    serve("/alias.json", first, {{"Cache-Control", "max-age=600"}});
    serve("/first.json", first);
    open(file);

    // The result says false because the content was there before, which counts as success and not
    // as an error.
    EXPECT_EQ(install(u"/alias.json"), (ChannelInstallationResult{firstID, false}));
    EXPECT_EQ(library->pendingLegacyChannelURLs(),
              std::vector<ChannelURL>{address(u"/other.json")});
    // Dropping the legacy entry is the one write; the last check of this test expects the same
    // total of 1 after another installation.
    EXPECT_EQ(contents->saves, 1);
    // The channel keeps /first.json as its address and is not moved to the alias that was just
    // used.
    EXPECT_EQ(library->channels(), std::vector<InstalledChannel>{installed});
    EXPECT_EQ(library->membershipRecords(), file.membership->records);
    // The alias response carried max-age=600, but guidance is not taken over for a channel that
    // was already installed.
    EXPECT_TRUE(library->responseGuidance().empty());

    // Without a legacy entry to drop nothing is written at all.
    EXPECT_EQ(install(u"/first.json"), (ChannelInstallationResult{firstID, false}));
    EXPECT_EQ(contents->saves, 1);
    EXPECT_EQ(membershipChanges, 0);
}

// The first schedule follows the response's freshness and Retry-After. A Retry-After of
// centuries holds the Channel and its host back for a day, as the scheduler would; a freshness
// counts in full, up to what the file can hold.
// The first plan is dated by the instant it was made, so that the next start keeps it as it is.
TEST_F(InstallationLibraryInstallTest, TheFirstScheduleFollowsTheResponse) {
    // Counts from the fixture's own clock, so the expected instants can be compared exactly.
    const auto in = [this](double seconds) { return now.addingSeconds(seconds); };
    // The next attempt is the later of freshness and Retry-After: with 600 and 120 seconds it is
    // 600, and with two days of freshness against a Retry-After capped at 86,400 it is 172,800.
    // The Retry-After instant is kept beside it, because it also holds back the host. Without
    // either header there is no schedule at all.
    const struct {
        const char* name;
        TestHeaderList headers;
        std::optional<ChannelRefreshScheduleState> schedule;
    } cases[] = {
        {"Retry-After and max-age",
         {{"Retry-After", "120"}, {"Cache-Control", "max-age=600"}},
         ChannelRefreshScheduleState{in(600), 0, in(120), now, now}},
        {"max-age only",
         {{"Cache-Control", "max-age=600"}},
         ChannelRefreshScheduleState{in(600), 0, std::nullopt, now}},
        {"neither", {}, std::nullopt},
        {"Retry-After of centuries",
         {{"Retry-After", "32046105600"}},
         ChannelRefreshScheduleState{in(86'400), 0, in(86'400), now, now}},
        {"Retry-After in the year 3000 and two days of freshness",
         {{"Retry-After", "Wed, 01 Jan 3000 00:00:00 GMT"}, {"Cache-Control", "max-age=172800"}},
         ChannelRefreshScheduleState{in(172'800), 0, in(86'400), now, now}},
        {"freshness of three days",
         {{"Cache-Control", "max-age=259200"}},
         ChannelRefreshScheduleState{in(259'200), 0, std::nullopt, now}},
        // As far ahead as the file can hold a date.
        {"freshness of centuries",
         {{"Cache-Control", "max-age=99999999999"}},
         ChannelRefreshScheduleState{PropertyListSerialization::storedInstant(in(32'046'105'600)),
                                     0, std::nullopt, now}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        contents = std::make_shared<test_support::MemoryStorage::Contents>();
        serve("/first.json", first, testCase.headers);
        open();

        install(u"/first.json");

        // Fatal, because front() on an empty list is undefined.
        ASSERT_EQ(library->channels().size(), 1u);
        EXPECT_EQ(library->channels().front().refreshSchedule, testCase.schedule);
    }
}

// A Channel known from a removed record installs again as a new version of that record.
TEST_F(InstallationLibraryInstallTest, ReinstallingARemovedChannelOutranksItsRemovalMarker) {
    serve("/first.json", first);
    // The marker has version 4, so the installation must record 5 to win over it.
    open(fileFollowing(firstID, u"/first.json", 4, true));

    EXPECT_EQ(install(u"/first.json"), (ChannelInstallationResult{firstID, true}));

    const std::vector<ChannelMembership> followed = library->memberships();
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed.front().version, 5);
    EXPECT_FALSE(followed.front().isRemoved);
    // The marker was replaced and not joined by a second record for the same id.
    EXPECT_EQ(library->membershipRecords().size(), 1u);
}

TEST_F(InstallationLibraryInstallTest, MembershipContentInstallsFromTheRecordWithoutANewRecord) {
    serve("/followed.json", first, {{"Retry-After", "30"}});
    InstallationFile file = fileFollowing(firstID, u"/followed.json");
    // A retry plan from three earlier failures, which the successful installation has to clear.
    file.pendingContentSchedules =
        ChannelPendingContentSchedules{{firstID, {now.addingSeconds(60), 3, std::nullopt}}};
    open(file);

    const ChannelInstallationResult result =
        test_support::runTask(library->installMembershipContent(firstID));

    EXPECT_EQ(result, (ChannelInstallationResult{firstID, true}));
    // The whole record is compared, its random UUID included, so even rewriting it with equal
    // visible values would fail.
    EXPECT_EQ(library->membershipRecords(), file.membership->records);
    EXPECT_EQ(library->channels().size(), 1u);
    // The retry schedule of the content-less Channel is dropped, not carried over.
    EXPECT_TRUE(library->file().pendingContentSchedules->empty());
    // Guidance holds the header as raw text; at() throws if there is no entry for the channel.
    EXPECT_EQ(library->responseGuidance().at(firstID).retryAfter, u"30"_s);
    // The channel was followed before, so gaining content is no membership change.
    EXPECT_EQ(membershipChanges, 0);
}

TEST_F(InstallationLibraryInstallTest, MembershipContentOfAnUnfollowedChannelIsNotFetched) {
    for (const bool isRemoved : {true, false}) {
        SCOPED_TRACE(isRemoved ? "removed record" : "no record");
        // A default file has no membership at all, which covers the case without a record.
        InstallationFile file;
        if (isRemoved) {
            file = fileFollowing(firstID, u"/first.json", 2, true);
        }
        open(file);

        const auto error =
            taskErrorOf<ChannelInstallationError>(library->installMembershipContent(firstID));

        EXPECT_EQ(error, ChannelInstallationError::notInstalled(firstID));
        // The refusal comes from the library's own records, before the network is used.
        EXPECT_EQ(server.requestCount(), 0);
    }
}

// The guidance of a failed attempt reaches the scheduler when the membership is unchanged.
TEST_F(InstallationLibraryInstallTest, MembershipContentRecordsTheGuidanceOfAFailedAttempt) {
    server.route("/first.json",
                 TestHTTPResponse::withBody(503, {}).withHeader("Retry-After", "120"));
    open(fileFollowing(firstID, u"/first.json"));

    EXPECT_EQ(taskErrorOf<ChannelInstallationError>(library->installMembershipContent(firstID)),
              ChannelInstallationError::httpStatus(503));
    // Guidance is kept although no channel was installed, so the server's wish for a pause
    // outlives the error.
    EXPECT_EQ(library->responseGuidance().at(firstID).retryAfter, u"120"_s);
    EXPECT_TRUE(library->channels().empty());
}

// What happens to the Channel while the request runs decides whether the response is stored.
TEST_F(InstallationLibraryInstallTest, ARemovalOrDiscardDuringTheRequestStoresNothing) {
    // Crosses both ways to install with both ways to interrupt. Removal ends following, while
    // discarding drops content; the two end the waiting installation with different errors.
    const struct {
        const char* name;
        bool byAddress;
        bool discard;
    } cases[] = {
        {"membership content, removed", false, false},
        {"by address, removed", true, false},
        {"membership content, discarded", false, true},
        {"by address, discarded", true, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        serve("/first.json", first);
        open(fileFollowing(firstID, u"/first.json"));
        // The request has been sent and its response is held back, so the removal or discard below
        // falls between the two.
        auto installation =
            startHeld(testCase.byAddress ? library->installChannel(address(u"/first.json"))
                                         : library->installMembershipContent(firstID));

        if (testCase.discard) {
            test_support::runTask(library->discardContent(firstID));
        } else {
            test_support::runTask(library->removeChannel(firstID));
        }
        // Observed after the removal or discard, since that step may change the file and save it.
        // What follows is then due to the late response alone.
        const Observed before = observe();
        client->release(installation.response);

        if (testCase.discard) {
            // A discard leaves the channel followed, so the late result is treated as cancelled
            // and not as notInstalled.
            EXPECT_TRUE(startedErrorOf<TaskCancelledError>(installation.task).has_value());
        } else {
            EXPECT_EQ(startedErrorOf<ChannelInstallationError>(installation.task),
                      ChannelInstallationError::notInstalled(firstID));
        }
        // Only the caching headers of a response to an unchanged membership are kept, for the
        // scheduler.
        Observed after = observe();
        // Levels the one value that may differ, so that the comparison covers everything else.
        after.guidance = before.guidance;
        EXPECT_EQ(after, before);
        EXPECT_TRUE(library->channels().empty());
    }
}

// Installations of one address that overlap, for a Channel that was removed before: the first
// to commit installs it, the others find it installed and followed, and all succeed. A removal
// after the first commit still fails the others.
TEST_F(InstallationLibraryInstallTest, OverlappingInstallationsOfARemovedChannelAllSucceed) {
    for (const bool removedMeanwhile : {false, true}) {
        SCOPED_TRACE(removedMeanwhile ? "removed after the first" : "overlapping");
        contents = std::make_shared<test_support::MemoryStorage::Contents>();
        serve("/first.json", first);
        // All three installations start while the record is a removal marker of version 4, so that
        // marker alone cannot decide how a later one ends.
        open(fileFollowing(firstID, u"/first.json", 4, true));
        auto earlier = startHeld(library->installChannel(address(u"/first.json")));
        auto later = startHeld(library->installChannel(address(u"/first.json")));
        auto latest = startHeld(library->installChannel(address(u"/first.json")));

        client->release(earlier.response);
        // The first commit turns the marker into a followed record of version 5.
        EXPECT_EQ(earlier.task.result(), (ChannelInstallationResult{firstID, true}));
        if (removedMeanwhile) {
            // Writes a new marker of version 6. The waiting installations must see that this is
            // not the version 4 they started from, or they would bring the channel back.
            test_support::runTask(library->removeChannel(firstID));
        }
        client->release(later.response);
        client->release(latest.response);

        // Loops over pointers, so that the started tasks themselves are used and not copied.
        for (auto* held : {&later, &latest}) {
            if (removedMeanwhile) {
                EXPECT_EQ(startedErrorOf<ChannelInstallationError>(held->task),
                          ChannelInstallationError::notInstalled(firstID));
            } else {
                // The content is already there, so these succeed with false, as a plain repeated
                // installation does.
                EXPECT_EQ(held->task.result(), (ChannelInstallationResult{firstID, false}));
            }
        }
        EXPECT_EQ(library->channels().size(), removedMeanwhile ? 0u : 1u);
        ASSERT_EQ(library->membershipRecords().size(), 1u);
        // One new version for the installation (and one for the removal), none for the others.
        EXPECT_EQ(library->membershipRecords().front().version, removedMeanwhile ? 6 : 5);
        EXPECT_EQ(library->membershipRecords().front().isRemoved, removedMeanwhile);
    }
}

// A record of the Channel that arrived from sync while the request ran is what the installation
// adds: it goes on and records no new version.
TEST_F(InstallationLibraryInstallTest, ARecordThatArrivedMeanwhileIsInstalledWithoutANewVersion) {
    serve("/first.json", first);
    open();
    auto installation = startHeld(library->installChannel(address(u"/first.json")));

    // Plays the part of sync: copies the current file, adds the record and persists it while the
    // response is held.
    InstallationFile arrived = library->file();
    ChannelInstallationLibrary::recordMembershipChange(arrived, firstID, address(u"/first.json"),
                                                       u"First"_s, false, true);
    InstallationLibraryTesting::persistFile(*library, arrived);
    client->release(installation.response);

    // The result is true although the record was there first, because it reports added content and
    // not added membership.
    EXPECT_EQ(installation.task.result(), (ChannelInstallationResult{firstID, true}));
    // Comparing with the arrived records shows that the installation did not raise the version or
    // replace the record.
    EXPECT_EQ(library->membershipRecords(), arrived.membership->records);
    EXPECT_EQ(library->channels().size(), 1u);
}

TEST_F(InstallationLibraryInstallTest, ACancelledInstallationEndsAsACancellationAndStoresNothing) {
    for (const bool beforeResponse : {true, false}) {
        SCOPED_TRACE(beforeResponse ? "while the transfer runs" : "while the response waits");
        TestHTTPResponse stalled = manifestResponse(first.bytes());
        // In the first pass the server accepts the request but sends no response head; in the
        // second the response arrives and waits in the client.
        stalled.stallBeforeHead = beforeResponse;
        server.route("/first.json", stalled);
        open();
        client->holdResponses();
        // Responses may already be held, so the second pass waits for growth and not for a fixed
        // count.
        const std::size_t held = client->heldCount();
        const TaskCancellationHandle cancellation = TaskCancellation::create();
        StartedTask<ChannelInstallationResult> installation(
            library->installChannel(address(u"/first.json"), cancellation));
        // Cancelling before this point is reached would test a request that had not started, so a
        // timeout ends the test here.
        ASSERT_TRUE(test_support::spinEventLoopUntil([&] {
            return beforeResponse ? server.requestCount() > 0 : client->heldCount() > held;
        }));

        cancellation->cancel();

        EXPECT_TRUE(startedErrorOf<TaskCancelledError>(installation).has_value());
        EXPECT_TRUE(library->channels().empty());
        EXPECT_EQ(contents->saves, 0);
        // The wait above checks requestCount() > 0, which means something just when the log starts
        // empty.
        server.clearRequests();
    }
}

TEST_F(InstallationLibraryInstallTest, ALibraryThatWentAwayMeanwhileIsNotTouched) {
    serve("/first.json", first);
    open();
    auto installation = startHeld(library->installChannel(address(u"/first.json")));

    // Destroys the library while its installation is waiting. The resumed task must notice this
    // before it uses the library and end as a cancellation.
    library.reset();
    client->release(installation.response);

    EXPECT_TRUE(startedErrorOf<TaskCancelledError>(installation.task).has_value());
    // The contents belong to the fixture and outlive the library, so they can still be read here.
    EXPECT_EQ(contents->saves, 0);
}

TEST_F(InstallationLibraryInstallTest, AFailedSaveLeavesTheLibraryAsItWas) {
    const InstalledChannel installed = installedChannel(second, server.urlText(u"/second.json"));
    InstallationFile file = fileWith({installed});
    // Gives the second address something to save: the channel is installed, but dropping this
    // entry needs a write. The loop so covers a failed new installation and a failed legacy
    // cleanup.
    file.pendingLegacyChannels = {{QUuid::createUuid(), u"Legacy"_s, address(u"/second.json")}};
    serve("/first.json", first, {{"Cache-Control", "max-age=600"}});
    serve("/second.json", second);
    open(file);
    // Set after open(), so that just the installations meet the failure.
    contents->failSaves = true;

    for (const QString& path : {u"/first.json"_s, u"/second.json"_s}) {
        SCOPED_TRACE(path.toStdString());
        const Observed before = observe();

        EXPECT_THROW(install(path), std::runtime_error);

        // File and stored bytes are compared one by one and not through the whole Observed,
        // because a failed attempt raises the saves count.
        EXPECT_EQ(observe().file, before.file);
        EXPECT_EQ(observe().stored, before.stored);
        EXPECT_EQ(library->channels(), std::vector<InstalledChannel>{installed});
        EXPECT_EQ(library->memberships().size(), 1u);
        // Just the second channel has a snapshot; one for the first would mean that memory was
        // changed before the save succeeded.
        EXPECT_EQ(InstallationLibraryTesting::snapshots(*library).size(), 1u);
        EXPECT_FALSE(library->displayedManifestURL(firstID).has_value());
        EXPECT_TRUE(library->responseGuidance().empty());
        EXPECT_FALSE(library->needsStarterChannels());
        EXPECT_EQ(membershipChanges, 0);
    }
    contents->failSaves = false;
    // The same library can install once saving works again, so the failures left nothing behind
    // that blocks it.
    EXPECT_EQ(install(u"/first.json"), (ChannelInstallationResult{firstID, true}));
}

TEST_F(InstallationLibraryInstallTest, AnUnsafeAddressIsRefusedBeforeAnyRequest) {
    open();
    // The addresses break one rule each: no TLS, a user name in the address, and a fragment.
    for (const QString& text :
         {u"http://127.0.0.1/first.json"_s, u"https://user@127.0.0.1/first.json"_s,
          u"https://127.0.0.1/first.json#part"_s}) {
        SCOPED_TRACE(text.toStdString());
        // The error is a contract error and not a network one, so the address is judged before a
        // connection is tried.
        EXPECT_TRUE(
            taskErrorOf<ChannelContractError>(library->installChannel(test_support::testURL(text)))
                .has_value());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(InstallationLibraryInstallTest, NewChannelsFollowTheSidebarOrder) {
    serve("/first.json", first);
    serve("/second.json", second);
    // The order starts as the second channel alone, and installing the first appends to it.
    open(fileFollowing(secondID, u"/second.json"));

    install(u"/first.json");
    test_support::runTask(library->installMembershipContent(secondID));

    std::vector<QUuid> ids;
    for (const InstalledChannel& channel : library->channels()) {
        ids.push_back(channel.id);
    }
    // The first channel was installed earlier yet comes last: the list follows the membership
    // order, not the time of installation. Appending on arrival would give first, then second.
    EXPECT_EQ(ids, (std::vector<QUuid>{secondID, firstID}));
    EXPECT_EQ(library->file().membership->order, ids);
}

} // namespace
} // namespace orrisweave
