/*
 * Drives a Channel's refresh against a test HTTP server and checks what the library then stores,
 * shows and reports. A typical test sets up a route, opens a library on a prepared file, runs
 * refreshChannel and compares the file, the snapshots and the save count with copies taken
 * beforehand. The stored manifest and the displayed one are followed separately, because a
 * background refresh may replace the first and leave the second alone. Overlap is staged by
 * holding responses at the client and releasing them in a chosen order. Two tests use real files
 * in a temporary folder, to tell writes of the storage file from writes of the reading-state file
 * beside it.
 */
#include "core/library/installation_library.h"
#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/installation_error.h"
#include "tests/core/library/library_network_support.h"
#include "tests/support/test_files.h"

#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::fileWith;
using test_support::firstID;
using test_support::firstRevision;
using test_support::installedChannel;
using test_support::LibraryNetworkTest;
using test_support::manifestResponse;
using test_support::otherView;
using test_support::readingView;
using test_support::runTask;
using test_support::secondID;
using test_support::secondRevision;
using test_support::startedErrorOf;
using test_support::StartedTask;
using test_support::taskErrorOf;
using test_support::TestHTTPResponse;
using test_support::TestManifest;

// Belongs to the manifest of the overlap test, so that its outcome cannot be mistaken for one that
// stored secondRevision.
const QUuid thirdRevision(u"f3000000-0000-4000-8000-000000000003"_s);

// The installed revision has two views; the newer ones drop the second and change the first.
const TestManifest stored{firstID, firstRevision, u"First"_s, {readingView, otherView}};
// Changes the Channel's name as well as its views, so a test can see whether the name in the
// Channel list follows the stored manifest.
const TestManifest renamed{firstID, secondRevision, u"First, renamed"_s, {readingView}, 2};
const TestManifest newest{firstID, thirdRevision, u"First"_s, {readingView}, 1};

// Adds one prepared starting state to the network fixture, chosen so that showing a newer manifest
// has to repair the reader's place.
class InstallationLibraryRefreshTest : public LibraryNetworkTest {
protected:
    // The stored Channel installed from /first.json with entity tag "v1", with a saved location
    // in each view and the active location in the second.
    void openStored() {
        // The address is on the test server, so a refresh of this Channel reaches whatever the
        // test has routed at /first.json.
        InstalledChannel channel = installedChannel(stored, server.urlText(u"/first.json"));
        // The inner quotes are part of the entity tag. It goes back to the server exactly like
        // this in If-None-Match.
        channel.cache.entityTag = u"\"v1\""_s;
        channel.sidebar.lastUsedViewID = otherView;
        const ChannelSnapshotPtr snapshot = std::make_shared<const ChannelSnapshot>(
            ChannelManifestDecoder().decode(channel.cache.bytes, channel.cache.contentType));
        // Lies two collections deep in the view that the newer manifests drop, so nothing of this
        // path can survive once one of them is shown.
        const ChannelNavigationLocation deep{
            firstID,
            otherView,
            {test_support::chainCollectionID(0), test_support::chainCollectionID(1)},
            std::nullopt};
        // One location is in a view that survives and one in a view that goes. A repair must
        // therefore keep the first and delete the second, leaving one entry.
        channel.viewLocations = ChannelViewLocations{
            {readingView,
             {firstID, readingView, {test_support::chainCollectionID(0)}, std::nullopt}},
            {otherView, deep}};
        InstallationFile file = fileWith({channel});
        file.activeLocation = deep;
        open(file);
    }

    // Runs a refresh to its end. A failed task surfaces here as an exception, which the
    // failed-save test relies on, so tests that expect a particular error call refreshChannel
    // themselves.
    ChannelRefreshResult refresh(bool updatesDisplayedContent) {
        return runTask(library->refreshChannel(firstID, updatesDisplayedContent),
                       std::chrono::seconds(30));
    }

    // Needs at least one installed Channel, since front() on an empty list is undefined. The
    // result is a reference into the library's state: a test that compares before and after must
    // copy it first.
    const InstalledChannel& channel() const { return library->channels().front(); }
};

// A 304 has no manifest in it, so the stored copy stays in use. The caching header still counts
// and must reach the guidance.
TEST_F(InstallationLibraryRefreshTest, A304ConfirmsTheStoredCache) {
    server.route("/first.json",
                 TestHTTPResponse::withBody(304, {}).withHeader("Cache-Control", "max-age=60"));
    openStored();
    const InstallationFile before = library->file();

    EXPECT_EQ(refresh(false), ChannelRefreshResult::notModified);

    // Proves that the request was conditional, made with the stored tag. Without that header a
    // server has no basis for a 304.
    EXPECT_EQ(server.lastRequest("/first.json")->header("If-None-Match"), QByteArray("\"v1\""));
    EXPECT_EQ(library->file(), before);
    // The file is unchanged, so the storage must not be written at all. Comparing files alone
    // would miss a save of identical content.
    EXPECT_EQ(contents->saves, 0);
    EXPECT_EQ(library->responseGuidance().at(firstID).cacheControl, u"max-age=60"_s);
}

TEST_F(InstallationLibraryRefreshTest, ABackgroundRefreshStoresTheNewManifestButKeepsTheShownOne) {
    serve("/first.json", renamed, {{"ETag", "\"v2\""}});
    openStored();
    // Kept as a pointer, so the check after the refresh asks for the very same snapshot object and
    // not just for an equal one.
    const ChannelSnapshotPtr shown = library->displayedSnapshot(firstID);
    const InstalledChannel before = channel();

    EXPECT_EQ(refresh(false), ChannelRefreshResult::updated);

    // The two snapshots part here: snapshot gives the downloaded revision, while displayedSnapshot
    // still gives the old one.
    EXPECT_EQ(library->snapshot(firstID)->publication.id, secondRevision);
    EXPECT_EQ(library->displayedSnapshot(firstID), shown);
    EXPECT_EQ(library->displayedManifestURL(firstID), address(u"/first.json"));
    // The name follows the stored manifest at once, even though the old content is still on
    // display.
    EXPECT_EQ(channel().name, u"First, renamed"_s);
    // Bytes, type, revision, entity tag and address are replaced together. A new tag beside old
    // bytes would let a later 304 confirm the wrong content.
    EXPECT_EQ(channel().cache,
              (ChannelCache{renamed.bytes(), test_support::manifestContentType, secondRevision,
                            u"\"v2\""_s, address(u"/first.json")}));
    // The reading state waits until the new content is shown.
    EXPECT_EQ(channel().sidebar, before.sidebar);
    EXPECT_EQ(channel().viewLocations, before.viewLocations);
    // The active location points into a view that the stored manifest no longer has. That is right
    // for now, because the displayed manifest still has it.
    EXPECT_EQ(library->activeLocation(), library->file().activeLocation);
    EXPECT_EQ(library->activeLocation()->viewID, otherView);
    // The refresh leaves the schedule alone. It is changed through updateRefreshSchedule, after
    // the attempt.
    EXPECT_EQ(channel().refreshSchedule, before.refreshSchedule);

    // The dropped view's seen fingerprint goes; the changed view keeps its old one, so its new
    // content counts as unseen.
    EXPECT_EQ(channel().viewedInterfaceContent,
              (ChannelInterfaceFingerprints{
                  {readingView, before.viewedInterfaceContent->at(readingView)}}));
    EXPECT_TRUE(channel().viewHasUnviewedContent(readingView));
    // The old manifest was on display in the earlier library only. One opened afresh starts by
    // showing the stored revision.
    open();
    EXPECT_EQ(library->displayedSnapshot(firstID)->publication.id, secondRevision);
}

TEST_F(InstallationLibraryRefreshTest, AForegroundRefreshShowsTheNewManifestAndRepairsTheReading) {
    serve("/first.json", renamed);
    openStored();

    EXPECT_EQ(refresh(true), ChannelRefreshResult::updated);

    // After a foreground refresh both calls return the same object, so no difference remains
    // between stored and shown content.
    EXPECT_EQ(library->displayedSnapshot(firstID), library->snapshot(firstID));
    EXPECT_EQ(library->displayedSnapshot(firstID)->publication.id, secondRevision);
    EXPECT_EQ(library->displayedManifestURL(firstID), address(u"/first.json"));
    // The second view is gone: the reader stands at the Channel alone.
    EXPECT_EQ(library->activeLocation(),
              (ChannelNavigationLocation{firstID, std::nullopt, {}, std::nullopt}));
    // The remembered view was the dropped one. It is cleared, not moved to the view that remains.
    EXPECT_FALSE(channel().sidebar.lastUsedViewID.has_value());
    ASSERT_TRUE(channel().viewLocations.has_value());
    EXPECT_EQ(channel().viewLocations->size(), 1u);
    EXPECT_TRUE(channel().viewLocations->contains(readingView));
}

// After a background refresh stored a newer manifest, a 304 to a refresh the user asked for
// shows it.
TEST_F(InstallationLibraryRefreshTest, A304ToAForegroundRefreshShowsWhatWasDownloaded) {
    // Sets up the split state: the first refresh stores renamed with tag "v2" but leaves the old
    // manifest on display.
    serve("/first.json", renamed, {{"ETag", "\"v2\""}});
    openStored();
    refresh(false);
    // Replaces the route, so the next refresh receives no manifest. What it shows can only come
    // from the cache.
    server.route("/first.json", TestHTTPResponse::withBody(304, {}));

    // The result speaks of the server's answer, not of the display: it is notModified although the
    // displayed revision changes.
    EXPECT_EQ(refresh(true), ChannelRefreshResult::notModified);

    // The tag sent is the one the background refresh stored, not the "v1" of the starting file.
    EXPECT_EQ(server.lastRequest("/first.json")->header("If-None-Match"), QByteArray("\"v2\""));
    EXPECT_EQ(library->displayedSnapshot(firstID)->publication.id, secondRevision);
    // The repair that the background refresh put off happens now, when the content is shown.
    EXPECT_EQ(library->activeLocation(),
              (ChannelNavigationLocation{firstID, std::nullopt, {}, std::nullopt}));
    EXPECT_EQ(library->file().channels.front().cache.revision, secondRevision);
}

TEST_F(InstallationLibraryRefreshTest, ARefusedResponseKeepsTheStoredContent) {
    // Edits the encoded manifest as text. The pattern must match the encoder's key order and
    // spacing exactly: replace changes nothing when it finds no match, and the server would then
    // send an acceptable manifest.
    const QByteArray changedKind = stored.bytes().replace(
        QByteArray(R"("name":"View","kind":"browse")"), R"("name":"View","kind":"bookmarks")");
    const struct {
        const char* name;
        TestHTTPResponse response;
        std::optional<QString> text; // none: the manifest's own check refuses it
    } cases[] = {
        {"no-store", manifestResponse(renamed.bytes()).withHeader("Cache-Control", "no-store"),
         u"This Channel server prohibits saving its response. The previous saved content was "
         u"kept."_s},
        {"another Channel",
         manifestResponse(
             TestManifest{secondID, secondRevision, u"Second"_s, {readingView}}.bytes()),
         u"This address now returns a different Channel. The existing installation was kept. "
         u"Ask the publisher for the correct address."_s},
        {"a view changes its kind", manifestResponse(changedKind), std::nullopt},
        {"503", TestHTTPResponse::withBody(503, {}).withHeader("Retry-After", "120"),
         u"The Channel server returned HTTP 503. Check the address and try again."_s},
    };
    // The routes cover a refusal by header, by Channel identity, by the manifest's rules and by
    // HTTP status. All must leave the same state behind.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.route("/first.json", testCase.response);
        // Opens again for every case, so that none starts from what an earlier one left in the
        // library.
        openStored();
        const InstallationFile before = library->file();
        const ChannelSnapshotPtr snapshot = library->snapshot(firstID);

        if (testCase.text) {
            // Asks for a foreground refresh, the mode that may change the display, so the snapshot
            // checks below cover the stricter case.
            const auto error =
                taskErrorOf<ChannelInstallationError>(library->refreshChannel(firstID, true));
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->errorDescription(), *testCase.text);
        } else {
            const auto error =
                taskErrorOf<ChannelContractError>(library->refreshChannel(firstID, true));
            ASSERT_TRUE(error.has_value());
            // Looks for a fragment, since the message comes from the manifest's check, and prints
            // the whole text when the fragment is missing.
            EXPECT_EQ(error->errorDescription().contains(u"kind cannot change"_s), true)
                << error->errorDescription().toStdString();
        }
        EXPECT_EQ(library->file(), before);
        EXPECT_EQ(contents->saves, 0);
        EXPECT_EQ(library->snapshot(firstID), snapshot);
        EXPECT_EQ(library->displayedSnapshot(firstID), snapshot);
        // The scheduler still learns what the server said.
        EXPECT_TRUE(library->responseGuidance().contains(firstID));
    }
}

// The attempt started first is overtaken by the second even though its response arrives last:
// it stores nothing and reports no outcome of its own.
TEST_F(InstallationLibraryRefreshTest, TheOlderOfTwoOverlappingRefreshesIsSuperseded) {
    // The route must answer 304 while the older attempt starts. It is swapped before the newer one
    // starts, so the two hold different responses.
    server.route("/first.json", TestHTTPResponse::withBody(304, {}));
    openStored();
    auto older = startHeld(library->refreshChannel(firstID, true));
    serve("/first.json", newest, {{"Cache-Control", "max-age=300"}});
    auto newer = startHeld(library->refreshChannel(firstID, false));

    // Releases in reverse order of starting: the newer attempt completes and stores its manifest
    // before the older one sees its response.
    client->release(newer.response);
    EXPECT_EQ(newer.task.result(), ChannelRefreshResult::updated);
    const InstallationFile afterNewer = library->file();
    const ChannelSnapshotPtr shown = library->displayedSnapshot(firstID);
    client->release(older.response);

    // If the older 304 still counted, its foreground request would put the newly stored manifest
    // on display. The snapshot check below would catch that.
    EXPECT_EQ(older.task.result(), ChannelRefreshResult::superseded);
    EXPECT_EQ(library->file(), afterNewer);
    EXPECT_EQ(library->snapshot(firstID)->publication.id, thirdRevision);
    EXPECT_EQ(library->displayedSnapshot(firstID), shown);
    // The older response has no Cache-Control header, so the value from the newer one must still
    // be in place.
    EXPECT_EQ(library->responseGuidance().at(firstID).cacheControl, u"max-age=300"_s);
}

// Whatever the attempt received, a removal, an installation or a newer attempt overtakes it.
TEST_F(InstallationLibraryRefreshTest, ARefreshOvertakenWhileItWaitsEndsQuietly) {
    const struct {
        const char* name;
        bool failingResponse;
        bool remove;
    } cases[] = {
        {"removed, new manifest", false, true},
        {"removed, failed response", true, true},
        {"discarded, new manifest", false, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A 500 would normally end the refresh with an error. Once the Channel is gone, the
        // attempt must report superseded instead.
        if (testCase.failingResponse) {
            server.route("/first.json", TestHTTPResponse::withBody(500, {}));
        } else {
            serve("/first.json", renamed);
        }
        openStored();
        // The response is held, so the removal or discard below happens while the refresh is still
        // waiting.
        auto refreshing = startHeld(library->refreshChannel(firstID, true));

        if (testCase.remove) {
            test_support::runTask(library->removeChannel(firstID));
        } else {
            // Discarding keeps the membership, and a followed Channel can be installed by a
            // refresh. If the late manifest were accepted, it would bring back the content just
            // discarded.
            test_support::runTask(library->discardContent(firstID));
        }
        // Copied after the removal or discard and before the release, so any difference found
        // later comes from the late response.
        const InstallationFile before = library->file();
        client->release(refreshing.response);

        EXPECT_EQ(refreshing.task.result(), ChannelRefreshResult::superseded);
        EXPECT_EQ(library->file(), before);
        EXPECT_TRUE(library->channels().empty());
        // Even the caching guidance of an overtaken response is dropped, unlike that of a refused
        // one.
        EXPECT_FALSE(library->responseGuidance().contains(firstID));
    }
}

TEST_F(InstallationLibraryRefreshTest, ACancelledRefreshIsACancellationNotAFailure) {
    // An error status is routed on purpose: an attempt that went on to use the response would end
    // with a different error type than the one expected below.
    server.route("/first.json", TestHTTPResponse::withBody(500, {}));
    openStored();
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    auto refreshing = startHeld(library->refreshChannel(firstID, false, cancellation));

    // The held response is not released, so it is the cancellation that has to end the task.
    cancellation->cancel();

    EXPECT_TRUE(startedErrorOf<TaskCancelledError>(refreshing.task).has_value());
    EXPECT_EQ(contents->saves, 0);
}

TEST_F(InstallationLibraryRefreshTest, AFollowedChannelWithoutContentIsInstalledByItsRefresh) {
    InstallationFile file;
    ChannelMembershipState state;
    // A membership record with no entry among the file's channels: followed, not removed, at
    // version 3, with no content yet.
    state.records.push_back(
        {firstID, address(u"/first.json"), u"Followed"_s, false, 3, QUuid::createUuid()});
    state.order.push_back(firstID);
    file.membership = state;
    serve("/first.json", renamed);
    open(file);

    // The two errors tell apart a Channel that is followed but has no content and one that the
    // library does not know.
    EXPECT_EQ(test_support::errorOf<ChannelInstallationError>([&] { library->snapshot(firstID); }),
              ChannelInstallationError::contentUnavailable(firstID));
    EXPECT_EQ(test_support::errorOf<ChannelInstallationError>([&] { library->snapshot(secondID); }),
              ChannelInstallationError::notInstalled(secondID));
    EXPECT_EQ(taskErrorOf<ChannelInstallationError>(library->refreshChannel(secondID, false)),
              ChannelInstallationError::notInstalled(secondID));

    // A first download counts as updated, although there was no earlier content to compare it
    // with.
    EXPECT_EQ(refresh(false), ChannelRefreshResult::updated);
    EXPECT_EQ(library->snapshot(firstID)->publication.id, secondRevision);
    // Equal records mean the same version and mutation ID: downloading content is not a change of
    // membership.
    EXPECT_EQ(library->membershipRecords(), state.records);

    test_support::runTask(library->removeChannel(firstID));
    // The removed Channel is now refused like an unknown one. Its refresh must not install it
    // again.
    EXPECT_EQ(taskErrorOf<ChannelInstallationError>(library->refreshChannel(firstID, false)),
              ChannelInstallationError::notInstalled(firstID));
}

TEST_F(InstallationLibraryRefreshTest, AFailedSaveStoresNothingInMemory) {
    serve("/first.json", renamed);
    openStored();
    // Set after opening, so that it is the refresh's own save that fails.
    contents->failSaves = true;
    const InstallationFile before = library->file();
    const ChannelSnapshotPtr snapshot = library->snapshot(firstID);

    // Runs both modes on one library. The second also starts from what the first failure left, so
    // a half-applied change would show there too.
    for (const bool updatesDisplayedContent : {false, true}) {
        EXPECT_THROW(refresh(updatesDisplayedContent), std::runtime_error);
        EXPECT_EQ(library->file(), before);
        EXPECT_EQ(library->snapshot(firstID), snapshot);
        EXPECT_EQ(library->displayedSnapshot(firstID), snapshot);
    }
}

// The storage file on disk, as a refresh leaves it: its inode changes with every write, since
// each replaces it whole.
struct StoredFileState {
    ino_t inode = 0;
    QByteArray bytes;

    // Takes inode and bytes together, because a rewrite with identical bytes shows in the inode
    // alone. If the file is missing the expectation fails, but a value with inode 0 and empty
    // bytes still comes back.
    static StoredFileState of(const QString& path) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        return {status.st_ino, test_support::readTestFile(path).value_or(QByteArray())};
    }
};

// The Channel of openStoredOnDisk as a library over the storage file at `path` holds it.
struct OnDiskLibrary {
    QString path;
    std::shared_ptr<ChannelHTTPClient> client;
    Instant now;

    // Every call builds a separate library with its own storage object on the same path, so what
    // it holds was read from disk. Calling it again stands in for a restart.
    std::unique_ptr<ChannelInstallationLibrary> open() const {
        // A local copy lets the clock capture the value. Using the member in the lambda would
        // capture this, and the library may outlive this object.
        const Instant fixed = now;
        return std::make_unique<ChannelInstallationLibrary>(
            std::make_unique<FileChannelInstallationStorage>(path), client,
            ChannelManifestDecoder(), [fixed] { return fixed; });
    }
};

// Waits until what the library handed to its writer is on disk.
void expectWritten(ChannelInstallationLibrary& library) {
    // The future yields an exception pointer: null means the write succeeded, anything else is the
    // error it failed with.
    const QFuture<std::exception_ptr> written = library.whenWritten();
    // Spins the event loop while waiting instead of blocking the thread. ASSERT_TRUE leaves just
    // this helper, so the calling test goes on after a timeout.
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return written.isFinished(); },
                                                 std::chrono::seconds(30)));
    EXPECT_EQ(written.result(), nullptr);
}

// A server without validators sends the whole manifest at every refresh. Unchanged, it leaves
// the storage file, with every cached manifest, as it was, and the refresh's schedule goes to
// the small reading-state file. So do the same bytes under a new entity tag or from a new
// address of their origin, which are kept with it; new content, or the same bytes from another
// origin (where the Content Pages would resolve elsewhere), is stored in the storage file.
TEST_F(InstallationLibraryRefreshTest, AnUnchangedManifestRewritesNothingButAChangeIsStored) {
    const ChannelURL stayed = address(u"/first.json");
    const ChannelURL moved = address(u"/moved.json");
    // Has the same path as moved but the host name localhost. Host is part of an origin, so this
    // address belongs to a different one.
    const ChannelURL elsewhere = *ChannelURL::parse(server.urlText(u"localhost", u"/moved.json"));
    const struct {
        const char* name;
        TestManifest served;
        test_support::TestHeaderList headers;
        // Where /first.json redirects to, serving the manifest there.
        std::optional<ChannelURL> redirect;
        bool updatesDisplayedContent;
        ChannelRefreshResult result;
        bool rewritten;
    } cases[] = {
        {"the same bytes, in the background",
         stored,
         {},
         {},
         false,
         ChannelRefreshResult::notModified,
         false},
        {"the same bytes, shown", stored, {}, {}, true, ChannelRefreshResult::notModified, false},
        {"new content", renamed, {}, {}, false, ChannelRefreshResult::updated, true},
        {"the same bytes under an entity tag",
         stored,
         {{"ETag", "\"v2\""}},
         {},
         false,
         ChannelRefreshResult::notModified,
         false},
        {"the same bytes under an entity tag, shown",
         stored,
         {{"ETag", "\"v2\""}},
         {},
         true,
         ChannelRefreshResult::notModified,
         false},
        {"the same bytes from another address of the origin",
         stored,
         {},
         moved,
         false,
         ChannelRefreshResult::notModified,
         false},
        {"the same bytes from another origin",
         stored,
         {},
         elsewhere,
         false,
         ChannelRefreshResult::updated,
         true},
    };
    // Each case has its own folder, file and library, so inodes and reading state cannot carry
    // over from the case before.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(u"Channels.plist"_s);
        // With a redirect, /first.json sends just the new address, and the manifest and its
        // headers come from /moved.json.
        if (testCase.redirect) {
            server.route("/first.json", TestHTTPResponse::redirect(
                                            302, testCase.redirect->absoluteString().toUtf8()));
            serve("/moved.json", testCase.served, testCase.headers);
        } else {
            serve("/first.json", testCase.served, testCase.headers);
        }
        InstalledChannel channel = installedChannel(stored, server.urlText(u"/first.json"));
        // Records where the cached bytes came from. The redirect cases turn on whether the final
        // address shares this one's origin.
        channel.cache.manifestURL = stayed;
        FileChannelInstallationStorage(path).save(fileWith({channel}).encodedData());
        const OnDiskLibrary onDisk{path, client, now};
        library = onDisk.open();
        // Written once by the library, the file has a generation the reading state can match.
        InstallationLibraryTesting::persistFile(*library, library->file());
        // Must come after the write above, which replaces the file and would otherwise look like a
        // rewrite by the refresh.
        const StoredFileState before = StoredFileState::of(path);

        EXPECT_EQ(refresh(testCase.updatesDisplayedContent), testCase.result);
        // What the scheduler stores after every attempt.
        const ChannelRefreshScheduleState schedule{Instant::fromSecondsSince1970(1'800'000'000), 0,
                                                   std::nullopt};
        library->updateRefreshSchedule(schedule, firstID);
        // Without this wait the file could be examined before a pending write reached it.
        expectWritten(*library);

        const StoredFileState after = StoredFileState::of(path);
        EXPECT_EQ(after.inode != before.inode, testCase.rewritten);
        EXPECT_EQ(after.bytes != before.bytes, testCase.rewritten);
        // A second library reads the result back from disk, so the schedule, tag and address must
        // have been saved, whichever of the two files holds them.
        const InstalledChannel reread = *onDisk.open()->file().channel(firstID);
        EXPECT_EQ(reread.refreshSchedule, schedule);
        EXPECT_EQ(reread.cache.bytes, testCase.served.bytes());
        EXPECT_EQ(reread.cache.entityTag,
                  testCase.headers.empty() ? std::nullopt : std::optional(u"\"v2\""_s));
        EXPECT_EQ(reread.cache.manifestURL, testCase.redirect.value_or(stayed));
        // The library is a fixture member and would outlive this round's temporary folder, so it
        // is closed before the folder is deleted.
        library.reset();
    }
}

// A server that sends the same bytes under a new entity tag on every 200 (per-host tags behind a
// load balancer, a generated feed): only the tag is new. It is kept with the reading state, so
// the storage file is not written; the next request sends it, a restart takes it from the
// reading-state file, and the next commit folds it into the storage file.
TEST_F(InstallationLibraryRefreshTest, ARotatingEntityTagIsKeptWithoutRewritingTheStorageFile) {
    int answered = 0;
    // Answers with a fresh tag per request: "tag-1" to the first, "tag-2" to the second. The body
    // stays the same, so the tag is the sole news.
    server.route("/first.json", [&](const test_support::RecordedHTTPRequest&) {
        ++answered;
        TestHTTPResponse response = manifestResponse(stored.bytes());
        response.withHeader("ETag", "\"tag-" + QByteArray::number(answered) + '"');
        return response;
    });
    const auto tag = [](int number) { return u"\"tag-%1\""_s.arg(number); };
    // Reads the tag the library last sent. A request without the header gives "none", which fails
    // the comparison with a readable value.
    const auto sentTag = [&] {
        return QString::fromLatin1(
            server.lastRequest("/first.json")->header("If-None-Match").value_or("none"));
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Channels.plist"_s);
    InstalledChannel first = installedChannel(stored, server.urlText(u"/first.json"));
    // The server does not hand out tag-0, so seeing it in the first request proves that it came
    // from the stored file.
    first.cache.entityTag = tag(0);
    first.cache.manifestURL = address(u"/first.json");
    // Takes no part in the refreshes. It is there so that the order can be changed later, which
    // forces a full commit.
    const InstalledChannel second =
        installedChannel(TestManifest{secondID, secondRevision, u"Second"_s, {readingView}},
                         server.urlText(u"/second.json"));
    FileChannelInstallationStorage(path).save(fileWith({first, second}).encodedData());
    const OnDiskLibrary onDisk{path, client, now};
    library = onDisk.open();
    InstallationLibraryTesting::persistFile(*library, library->file());
    const StoredFileState before = StoredFileState::of(path);

    // Each request carries the tag of the answer before it: round 1 sends tag-0 and gets tag-1,
    // round 3 sends tag-2 and gets tag-3.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(refresh(false), ChannelRefreshResult::notModified);
        EXPECT_EQ(sentTag(), tag(round - 1));
        expectWritten(*library);
    }
    const StoredFileState kept = StoredFileState::of(path);
    EXPECT_EQ(kept.inode, before.inode);
    EXPECT_EQ(kept.bytes, before.bytes);
    EXPECT_EQ(library->file().channel(firstID)->cache.entityTag, tag(3));

    // A restart takes the newest tag from the reading-state file.
    library.reset();
    library = onDisk.open();
    EXPECT_EQ(library->file().channel(firstID)->cache.entityTag, tag(3));
    // This fourth answer brings tag-4, which is the one the commit below has to fold in.
    EXPECT_EQ(refresh(false), ChannelRefreshResult::notModified);
    EXPECT_EQ(sentTag(), tag(3));
    expectWritten(*library);
    EXPECT_EQ(StoredFileState::of(path).inode, before.inode);

    // The next commit writes the whole file, the tag with it, and the reading-state file goes.
    runTask(library->reorderChannels({secondID, firstID}));
    // Decodes the storage file on its own, without the reading state, so the tag found must be in
    // this file.
    const StoredInstallationFile folded =
        StoredInstallationFile::decodedData(test_support::readTestFile(path).value_or(""));
    EXPECT_EQ(folded.file.channel(firstID)->cache.entityTag, tag(4));
    EXPECT_FALSE(QFile::exists(FileChannelInstallationStorage(path).readingStatePath()));
    library.reset();
    library = onDisk.open();
    EXPECT_EQ(refresh(false), ChannelRefreshResult::notModified);
    // With the reading-state file gone, the tag sent after this restart can only have come from
    // the storage file.
    EXPECT_EQ(sentTag(), tag(4));
}

} // namespace
} // namespace orrisweave
