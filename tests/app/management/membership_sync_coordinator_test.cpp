/*
 * Runs the membership sync coordinator against a local WebDAV server, with a separate library,
 * account and coordinator for each simulated computer. A followed Channel is first stored in the
 * library as pending; a sync sends it to the server as a file in the ChannelMembership folder, and
 * another computer's sync merges that file into its own library. The tests steer who sends and who
 * fetches first by the order of their sync calls, then compare the records on both sides. Further
 * tests hand events straight to a started coordinator, or replace the account answers, to reach
 * sign-outs, malformed records and retries.
 */
#include "app/management/sync/channel_membership_record.h"
#include "app/management/sync/channel_membership_sync_coordinator.h"
#include "app/management/sync/membership_sync_managing.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/uuid_text.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"
#include "tests/support/webdav_test_server.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// What the Channel manager would be told.
class RecordingManager final : public MembershipSyncManaging {
public:
    // The flag is true when the change came from a switch to another account and false when
    // Channels merely changed, so the tests look at its value as well as at the number of calls.
    void membershipDidChange(bool accountSwitched) override { changes.push_back(accountSwitched); }
    // An empty message is recorded too: it says that sync is in order, so a last entry of nullopt
    // shows that an earlier error was cleared.
    void membershipSyncDidFail(std::optional<QString> message) override {
        messages.push_back(std::move(message));
    }

    std::vector<bool> changes;
    std::vector<std::optional<QString>> messages;
};

// One computer: a library on its own storage file, its sync account and a coordinator.
struct Computer {
    // The library and the coordinator are made in the body, when the storage folder and the
    // manager they are built on already exist.
    Computer(const WebDAVTestServer& server, std::optional<QString> password = std::nullopt)
        : sync(makeComputer(server, std::move(password))) {
        library = openLibrary(std::make_unique<FileChannelInstallationStorage>(
            storage.filePath(u"Channels.plist"_s)));
        coordinator = ChannelMembershipSyncCoordinator::create(library, sync.container, manager);
    }

    // Also starts sync when no healthy engine is running, so some tests call it without start() or
    // use it to recover from a failure.
    void syncNow() { runTask(coordinator->syncNow(), std::chrono::seconds(60)); }

    // Follows (or edits) a Channel as an installation would, and tells sync about it.
    void follow(const QUuid& id, const QString& name) {
        // Works on a copy of the library's file. The change counts only once the copy is
        // persisted, so sync must be told after that, or it would look at the old records.
        InstallationFile file = library->file();
        ChannelInstallationLibrary::recordMembershipChange(
            file, id,
            testURL(u"https://channels.example.com/"_s + id.toString(QUuid::WithoutBraces)), name,
            false, false);
        InstallationLibraryTesting::persistFile(*library, std::move(file));
        // The callback is a function object that may be empty, and calling an empty one would
        // throw.
        if (library->membershipDidChange()) {
            library->membershipDidChange()();
        }
    }

    // Searches the records, which include removal markers, unlike memberships(). A removed Channel
    // is therefore still found here with isRemoved set, and nullopt means that this library has no
    // record of it at all.
    std::optional<ChannelMembership> record(const QUuid& id) const {
        for (const ChannelMembership& record : library->membershipRecords()) {
            if (record.id == id) {
                return record;
            }
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the coordinator is let go before the manager it
    // reports to, and the library before the folder that holds its file. Keep this order when
    // adding members.
    SyncComputer sync;
    QTemporaryDir storage;
    std::shared_ptr<ChannelInstallationLibrary> library;
    RecordingManager manager;
    std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator;
};

class MembershipSyncCoordinatorTest : public ::testing::Test {
protected:
    // Starts both, follows the Channel on A and brings it to B.
    void followOnBoth(Computer& a, Computer& b) {
        // Both must be started and A must sync before B, since B can only fetch what A has already
        // sent. Afterwards both hold the Channel at version 1 with nothing pending, which is where
        // the version numbers in the tests start from.
        runTask(a.coordinator->start());
        runTask(b.coordinator->start());
        a.follow(channelID, u"First"_s);
        a.syncNow();
        b.syncNow();
        // A failed ASSERT in a helper marks the test as failed but returns from the helper only.
        ASSERT_TRUE(b.record(channelID));
    }

    // The server keeps one JSON file for each record, named by the id in upper case. QUuid writes
    // its text in lower case, so the id has to go through upperCaseUUIDText to match on a file
    // system that tells the cases apart.
    QString recordFile(const QUuid& id) const {
        return server.collectionFolder() + u"/ChannelMembership/"_s + upperCaseUUIDText(id) +
               u".json"_s;
    }

    // GoogleTest builds a new fixture for each test, so each starts with its own server and a new
    // Channel id. As a fixture member the server also outlives the computers, which are local to
    // the test bodies.
    WebDAVTestServer server;
    const QUuid channelID = QUuid::createUuid();
};

TEST_F(MembershipSyncCoordinatorTest, AChannelFollowedOnOneComputerAppearsOnTheOtherAfterAFetch) {
    Computer a(server);
    Computer b(server);
    runTask(a.coordinator->start());
    runTask(b.coordinator->start());
    ASSERT_TRUE(a.coordinator->isAccountReady());
    ASSERT_TRUE(b.coordinator->isAccountReady());
    EXPECT_EQ(a.manager.messages.back(), std::nullopt);

    a.follow(channelID, u"Harbour News"_s);
    a.syncNow();
    // An accepted save leaves the pending list, and the system fields the server returned are kept
    // under the record's id. B knows nothing yet, because it has not fetched since.
    EXPECT_TRUE(a.library->pendingMemberships().empty());
    EXPECT_TRUE(a.library->membershipSyncMetadata().systemFields.contains(channelID));
    EXPECT_FALSE(b.record(channelID));

    b.syncNow();
    ASSERT_TRUE(b.record(channelID));
    EXPECT_EQ(*b.record(channelID), *a.record(channelID));
    ASSERT_EQ(b.library->memberships().size(), 1u);
    // A record that came from the server is not pending on B, so B has nothing to send back.
    EXPECT_TRUE(b.library->pendingMemberships().empty());
    EXPECT_FALSE(b.manager.changes.empty());
    // False, since the Channel arrived under the same account.
    EXPECT_FALSE(b.manager.changes.back());
    // The engine's state is kept in the library for the next start.
    EXPECT_TRUE(b.library->membershipSyncMetadata().engineState);
}

TEST_F(MembershipSyncCoordinatorTest, AChannelRemovedOnOneComputerReachesTheOtherAsARemovalMarker) {
    Computer a(server);
    Computer b(server);
    followOnBoth(a, b);

    // The removal is made on B, which got the Channel from A, so a computer can remove what it did
    // not follow itself. B must then sync before A for the marker to be on the server.
    runTask(b.library->removeChannel(channelID));
    b.syncNow();
    EXPECT_TRUE(b.library->pendingMemberships().empty());
    a.syncNow();

    ASSERT_TRUE(a.record(channelID));
    EXPECT_TRUE(a.record(channelID)->isRemoved);
    // Following made version 1 and the removal counted it up to 2, so the marker beats the copy
    // that A still holds.
    EXPECT_EQ(a.record(channelID)->version, 2);
    EXPECT_EQ(*a.record(channelID), *b.record(channelID));
    EXPECT_TRUE(a.library->memberships().empty());
}

TEST_F(MembershipSyncCoordinatorTest, ADeletedRecordFileBecomesARemovalMarkerAlikeEverywhere) {
    Computer a(server);
    Computer b(server);
    followOnBoth(a, b);
    // Taken before the file is deleted, because the marker's version is counted up from this one.
    const ChannelMembership followed = *b.record(channelID);

    // Deletes the file behind the server's back, so there is no marker to fetch and the computer
    // must make one itself.
    ASSERT_TRUE(QFile::remove(recordFile(channelID)));
    b.syncNow();

    ASSERT_TRUE(b.record(channelID));
    EXPECT_TRUE(b.record(channelID)->isRemoved);
    EXPECT_EQ(b.record(channelID)->version, followed.version + 1);
    // The marker takes the Channel's own id as its mutation id instead of a random one, and its
    // version is the old one plus one, here 1 + 1 = 2. Computers that notice the deletion
    // separately thus make equal records without having to agree first.
    EXPECT_EQ(b.record(channelID)->mutationID, channelID);
    // The system fields described a file that is gone, so they must not be used for a later save.
    EXPECT_FALSE(b.library->membershipSyncMetadata().systemFields.contains(channelID));
    EXPECT_TRUE(b.library->memberships().empty());
    a.syncNow();
    EXPECT_EQ(*a.record(channelID), *b.record(channelID));
}

TEST_F(MembershipSyncCoordinatorTest, ADeletedZoneIsMadeAgainAndThePendingRecordsSentAgain) {
    Computer a(server);
    Computer b(server);
    followOnBoth(a, b);
    // Removes the whole folder, not single files, so A's next save finds no place to go.
    ASSERT_TRUE(QDir(server.collectionFolder() + u"/ChannelMembership"_s).removeRecursively());

    const QUuid otherID = QUuid::createUuid();
    // The two pending records differ: the renamed Channel still has system fields from the lost
    // folder, while the other one was never on the server. Both have to arrive.
    a.follow(channelID, u"Renamed"_s);
    a.follow(otherID, u"Other"_s);
    a.syncNow();
    // A second round, so that records put back in the queue when the folder was found missing can
    // be sent.
    a.syncNow();

    EXPECT_FALSE(a.coordinator->hasFailed());
    EXPECT_TRUE(a.library->pendingMemberships().empty());
    EXPECT_TRUE(QFile::exists(recordFile(channelID)));
    EXPECT_TRUE(QFile::exists(recordFile(otherID)));
    b.syncNow();
    EXPECT_EQ(*b.record(channelID), *a.record(channelID));
    EXPECT_EQ(*b.record(otherID), *a.record(otherID));
    // A folder found missing is filled again from the libraries. Only a reported deletion of the
    // zone, as in AccountAndZoneEventsKeepWhatThePartsSay, turns its Channels into removal
    // markers.
    EXPECT_FALSE(b.record(channelID)->isRemoved) << "a missing zone is no deletion";
}

TEST_F(MembershipSyncCoordinatorTest, ADeletedZoneIsMadeAgainWithEveryMembershipForANewComputer) {
    Computer a(server);
    Computer b(server);
    followOnBoth(a, b);
    const QUuid otherID = QUuid::createUuid();
    a.follow(otherID, u"Other"_s);
    a.syncNow();
    b.syncNow();
    ASSERT_TRUE(b.record(otherID));
    ASSERT_TRUE(QDir(server.collectionFolder() + u"/ChannelMembership"_s).removeRecursively());

    // Nothing is pending anywhere; both computers still bring the folder back, whole.
    a.syncNow();
    b.syncNow();
    // A goes once more after B, so that both have seen what the other wrote into the new folder.
    a.syncNow();
    EXPECT_FALSE(a.coordinator->hasFailed());
    EXPECT_TRUE(a.library->pendingMemberships().empty());
    EXPECT_TRUE(b.library->pendingMemberships().empty());
    EXPECT_TRUE(QFile::exists(recordFile(channelID)));
    EXPECT_TRUE(QFile::exists(recordFile(otherID)));
    EXPECT_EQ(a.manager.messages.back(), std::nullopt);

    // C starts with an empty library, so the server is its only source: finding both Channels
    // there proves that the folder was refilled completely and not just with the latest change.
    Computer c(server);
    runTask(c.coordinator->start());
    c.syncNow();
    ASSERT_EQ(c.library->memberships().size(), 2u);
    EXPECT_EQ(*c.record(channelID), *a.record(channelID));
    EXPECT_EQ(*c.record(otherID), *a.record(otherID));
    EXPECT_EQ(*b.record(otherID), *a.record(otherID));
}

// Each edit adds one to the version, so starting from the shared version 1, one edit gives 2 and
// two edits give 3. The cases use this to set up ties and clear leads.
struct ConcurrentEdit {
    // Becomes the suffix of the test's name, so it must be unique in the suite and use only
    // letters, digits and underscores.
    const char* name;
    // Edits after the shared first version; a removal when the name is empty.
    std::vector<QString> editsOnA;
    std::vector<QString> editsOnB;
    // Whose record wins.
    bool aWins;
};

class ConcurrentEditTest : public MembershipSyncCoordinatorTest,
                           public ::testing::WithParamInterface<ConcurrentEdit> {
protected:
    // Applies the edits to the local library without syncing between them, so the versions add up
    // before the other computer hears of any.
    void edit(Computer& computer, const std::vector<QString>& edits) {
        for (const QString& name : edits) {
            if (name.isEmpty()) {
                runTask(computer.library->removeChannel(channelID));
            } else {
                computer.follow(channelID, name);
            }
        }
    }
};

// Both computers change the same Channel before either has seen the other's change. B sends
// without fetching, so the server refuses B's save (412) and hands back A's version.
TEST_P(ConcurrentEditTest, BothEndEqualByTheMergeOrderAndARefusedSaveAdoptsTheWinner) {
    Computer a(server);
    Computer b(server);
    followOnBoth(a, b);

    edit(a, GetParam().editsOnA);
    edit(b, GetParam().editsOnB);
    // Both records are copied before any sync, because merging will overwrite the loser's; one of
    // the two copies is the expected final state on both computers.
    const ChannelMembership aEdit = *a.record(channelID);
    const ChannelMembership bEdit = *b.record(channelID);
    a.syncNow();
    // Counted so that the check below can tell a merge during the send from the changes reported
    // earlier.
    const std::size_t changesBefore = b.manager.changes.size();
    runTask(b.coordinator->engine()->sendChanges(), std::chrono::seconds(60));

    EXPECT_FALSE(b.coordinator->hasFailed());
    EXPECT_GT(b.manager.changes.size(), changesBefore) << "the server's copy was merged";
    // If A wins, B takes over A's record and has nothing left to send. If B wins, its record stays
    // as it was and must remain pending, since the server refused it and still holds A's.
    if (GetParam().aWins) {
        EXPECT_EQ(*b.record(channelID), aEdit);
        EXPECT_TRUE(b.library->pendingMemberships().empty());
    } else {
        EXPECT_EQ(*b.record(channelID), bEdit);
        EXPECT_EQ(b.library->pendingMemberships().size(), 1u) << "the local winner is sent again";
    }

    // B goes first, because where B won, its record has to reach the server before A fetches. In
    // the other cases the order makes no difference to the result.
    b.syncNow();
    a.syncNow();
    const ChannelMembership winner = GetParam().aWins ? aEdit : bEdit;
    EXPECT_EQ(*a.record(channelID), winner);
    EXPECT_EQ(*b.record(channelID), winner);
    EXPECT_TRUE(a.library->pendingMemberships().empty());
    EXPECT_TRUE(b.library->pendingMemberships().empty());
    EXPECT_FALSE(a.coordinator->hasFailed());
    EXPECT_FALSE(b.coordinator->hasFailed());
}

// In the first case both sides reach version 2, and the removal wins the tie. In the second A's
// removal is at 2 and B's two renames reach 3, so the higher version wins even over a removal. In
// the third A's two renames at 3 beat B's single one at 2.
INSTANTIATE_TEST_SUITE_P(
    Edits, ConcurrentEditTest,
    ::testing::Values(
        ConcurrentEdit{"RemovalBeatsARenameOfTheSameVersion", {QString()}, {u"Renamed"_s}, true},
        ConcurrentEdit{"HigherVersionBeatsARemoval", {QString()}, {u"Once"_s, u"Twice"_s}, false},
        ConcurrentEdit{"HigherVersionOnTheServerWins", {u"Once"_s, u"Twice"_s}, {u"Once"_s}, true}),
    [](const ::testing::TestParamInfo<ConcurrentEdit>& info) { return info.param.name; });

TEST_F(MembershipSyncCoordinatorTest, AWrongPasswordIsAnAccountErrorAndLosesNothing) {
    Computer a(server);
    Computer b(server, u"wrong password"_s);
    runTask(a.coordinator->start());
    // B has not been started, so the Channel waits in its library and the sync below has to do the
    // start that fails.
    b.follow(channelID, u"Kept"_s);
    // The encoded file is compared as a whole, so a failed start that changed anything stored
    // would show up, not just a lost Channel.
    const QByteArray storedBefore = b.library->file().encodedData();

    b.syncNow();

    EXPECT_TRUE(b.coordinator->hasFailed());
    EXPECT_FALSE(b.coordinator->hasStartRetry()) << "an account error waits for the user";
    ASSERT_FALSE(b.manager.messages.empty());
    ASSERT_TRUE(b.manager.messages.back());
    // Only the beginning is compared, since the shown message may go on with details after the
    // description. Those details are why the next check looks for the password.
    EXPECT_TRUE(b.manager.messages.back()->startsWith(
        SyncError(SyncError::Code::notAuthenticated).errorDescription()))
        << b.manager.messages.back()->toStdString();
    EXPECT_FALSE(b.manager.messages.back()->contains(u"wrong password"_s));
    EXPECT_EQ(b.library->file().encodedData(), storedBefore);
    EXPECT_EQ(b.library->pendingMemberships().size(), 1u);

    // Signed in with the right password, the same Channel goes up and reaches A.
    runTask(b.sync.account->signIn(server.collectionURL(), server.userName(), server.password()));
    // No explicit restart is needed: after the new sign-in the sync starts again and sends the
    // Channel that stayed pending.
    b.syncNow();
    EXPECT_FALSE(b.coordinator->hasFailed());
    EXPECT_EQ(b.manager.messages.back(), std::nullopt);
    EXPECT_TRUE(b.library->pendingMemberships().empty());
    a.syncNow();
    ASSERT_TRUE(a.record(channelID));
    EXPECT_EQ(a.record(channelID)->displayName, u"Kept"_s);
}

namespace {
// A Qt message handler is a plain function and cannot capture anything, so its state has to be
// global. The mutex is needed because messages can come from several threads.
QMutex everyLogMutex;
QStringList everyLogLine;
QtMessageHandler handlerBeforeEveryLog = nullptr;

void captureEveryMessage(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    {
        // The lock covers only the append. It is released before the earlier handler runs, so a
        // message logged from within that handler would not wait for a lock its own thread holds.
        const QMutexLocker locker(&everyLogMutex);
        everyLogLine.append(message);
    }
    // Still null if a message arrives while the handler is being installed for the first time,
    // before the earlier one has been stored.
    if (handlerBeforeEveryLog != nullptr) {
        handlerBeforeEveryLog(type, context, message);
    }
}
} // namespace

// Right and wrong passwords, in clear and as Basic credentials, appear in no stored file, no
// engine state, no log line of any category and no message shown to the user.
TEST_F(MembershipSyncCoordinatorTest, ThePasswordIsNeverStoredLoggedOrShown) {
    // Switches on the quiet categories too, so that debug lines which are normally dropped are
    // searched as well.
    QLoggingCategory::setFilterRules(u"orrisweave.*=true"_s);
    {
        const QMutexLocker locker(&everyLogMutex);
        // The list is global and may hold lines from an earlier run of the test in the same
        // process.
        everyLogLine.clear();
    }
    handlerBeforeEveryLog = qInstallMessageHandler(captureEveryMessage);
    Computer a(server);
    Computer b(server, u"wrong password"_s);
    runTask(a.coordinator->start());
    a.follow(channelID, u"Followed"_s);
    a.syncNow();
    // Uses an id of its own, so that finding channelID on B later proves that B really fetched
    // from the server after the second sign-in.
    b.follow(QUuid::createUuid(), u"Waiting"_s);
    b.syncNow();
    ASSERT_TRUE(b.coordinator->hasFailed());
    runTask(b.sync.account->signIn(server.collectionURL(), server.userName(), server.password()));
    b.syncNow();
    ASSERT_TRUE(b.record(channelID));
    // By now both computers have gone through their syncs, a refused sign-in and a successful one;
    // the captured lines stay in the list for the search below.
    qInstallMessageHandler(handlerBeforeEveryLog);
    QLoggingCategory::setFilterRules(QString());

    QStringList secrets;
    // Each password is looked for in two forms: as it is, and as the Base64 of "user:password",
    // which is what HTTP Basic authentication puts in its header. A search for the clear text
    // alone would miss a logged header.
    for (const QString& password : {server.password(), u"wrong password"_s}) {
        secrets.append(password);
        secrets.append(
            QString::fromLatin1((server.userName() + u':' + password).toUtf8().toBase64()));
    }
    for (Computer* computer : {&a, &b}) {
        QStringList places;
        // A file that cannot be read counts as empty text and so matches nothing, as does an
        // engine state that was not stored.
        places.append(QString::fromUtf8(
            readTestFile(computer->storage.filePath(u"Channels.plist"_s)).value_or(QByteArray())));
        places.append(QString::fromUtf8(
            computer->library->membershipSyncMetadata().engineState.value_or(QByteArray())));
        places.append(
            QString::fromUtf8(readTestFile(computer->sync.folder->filePath(u"settings.ini"_s))
                                  .value_or(QByteArray())));
        for (const std::optional<QString>& message : computer->manager.messages) {
            places.append(message.value_or(QString()));
        }
        {
            const QMutexLocker locker(&everyLogMutex);
            // The log is shared by both computers, so the same lines are searched in both rounds.
            places.append(everyLogLine);
        }
        for (const QString& secret : secrets) {
            for (const QString& place : places) {
                // On a failure only the first 200 characters of the place are printed, to keep a
                // long file or log line out of the output.
                EXPECT_FALSE(place.contains(secret))
                    << secret.toStdString() << " in " << place.left(200).toStdString();
            }
        }
    }
    // Makes sure that there were shown messages to search, so the test cannot pass on an empty
    // list.
    EXPECT_FALSE(b.manager.messages.empty());
}

TEST_F(MembershipSyncCoordinatorTest, CallsOfAnotherEngineAndCallsAfterAStopAreIgnored) {
    Computer a(server);
    runTask(a.coordinator->start());
    // Made by the same container and for the same coordinator, so the one thing that sets it apart
    // is that it is not the engine the coordinator currently uses.
    const std::shared_ptr<SyncEngine> other =
        a.sync.container->makeEngine(std::nullopt, a.coordinator);
    // A well-formed record, so when it is ignored the reason lies in who sent it or when, not in
    // its content.
    SyncRecord record = channel_membership_records::recordFromMembership(
        {channelID, testURL(u"https://channels.example.com/one"_s), u"One"_s, false, 1,
         QUuid::createUuid()},
        std::nullopt);
    const SyncEvent received = SyncFetchedRecordZoneChangesEvent{{record}, {}};

    runTask(a.coordinator->handleEvent(received, *other));
    EXPECT_FALSE(a.record(channelID)) << "another engine's event";
    const SyncSendChangesContext context;
    EXPECT_FALSE(runTask(a.coordinator->nextRecordZoneChangeBatch(context, *other)));

    // A malformed record stops sync and merges nothing of its event.
    SyncRecord malformed = record;
    // A version must be a whole number, so 1.5 makes the record invalid while its other fields
    // stay as they were.
    malformed.setField(u"version"_s, JSONValue::number(u"1.5"_s));
    // The good record stands before the malformed one. If the records were merged one by one, it
    // would already be in the library when the bad one is met, so this shows that the event is
    // checked as a whole.
    const SyncEvent bad = SyncFetchedRecordZoneChangesEvent{{record, malformed}, {}};
    // Holding the pointer keeps the old engine alive, so a new one cannot get the same address and
    // the comparison at the end stays meaningful.
    const std::shared_ptr<SyncEngine> stopped = a.coordinator->engine();
    runTask(a.coordinator->handleEvent(bad, *stopped));
    EXPECT_TRUE(a.coordinator->hasFailed());
    EXPECT_EQ(a.coordinator->engine(), stopped) << "kept until the next start";
    EXPECT_FALSE(a.record(channelID));
    ASSERT_TRUE(a.manager.messages.back());
    EXPECT_TRUE(a.manager.messages.back()->contains(u"invalid synced Channel record"_s));

    // The same good record from the coordinator's own engine: only the earlier failure can be the
    // reason that it is ignored.
    runTask(a.coordinator->handleEvent(received, *a.coordinator->engine()));
    EXPECT_FALSE(a.record(channelID)) << "an event after the stop";

    // The next sync starts a new engine and works again.
    a.syncNow();
    EXPECT_FALSE(a.coordinator->hasFailed());
    EXPECT_NE(a.coordinator->engine(), nullptr);
    EXPECT_NE(a.coordinator->engine(), stopped);
}

// The engine's events as the coordinator takes them: foreign records are left out of a merge, a
// sign-out forgets only the engine state, a sign-in tells whether the account is another one, and
// a deleted membership zone turns every followed Channel into the same removal marker everywhere.
TEST_F(MembershipSyncCoordinatorTest, AccountAndZoneEventsKeepWhatThePartsSay) {
    Computer a(server);
    runTask(a.coordinator->start());
    a.follow(channelID, u"One"_s);
    a.syncNow();
    ASSERT_TRUE(a.library->membershipSyncMetadata().systemFields.contains(channelID));
    // Read before the sign-out, because the later events have to name the same account again.
    const QString accountID = *a.library->membershipSyncMetadata().accountID;
    // Delivers an event as if the running engine had sent it, and checks each time that the
    // coordinator accepted it, so a later check does not fail for an earlier event's reason.
    const auto deliver = [&](SyncEvent event) {
        runTask(a.coordinator->handleEvent(std::move(event), *a.coordinator->engine()));
        ASSERT_FALSE(a.coordinator->hasFailed()) << a.manager.messages.back()->toStdString();
    };

    const QUuid otherID = QUuid::createUuid();
    const QUuid foreignID = QUuid::createUuid();
    // Has another record type but an id of the usual form, so it is the type that must keep it
    // out. It comes first in the event, which shows that the valid record after it is still
    // merged.
    SyncRecord foreign(u"Photo"_s, recordIDOf(foreignID));
    const SyncRecord received = channel_membership_records::recordFromMembership(
        {otherID, testURL(u"https://channels.example.com/two"_s), u"Two"_s, false, 3,
         QUuid::createUuid()},
        std::nullopt);
    deliver(SyncFetchedRecordZoneChangesEvent{{foreign, received}, {}});
    EXPECT_TRUE(a.record(otherID));
    EXPECT_FALSE(a.record(foreignID));
    ASSERT_EQ(a.library->memberships().size(), 2u);

    deliver(SyncAccountChangeEvent{SyncAccountChangeEvent::Kind::signOut, accountID, {}});
    EXPECT_FALSE(a.coordinator->isAccountReady());
    // The engine state goes, but the system fields and the Channels stay, so signing in to the
    // same account can carry on from what the server already has.
    EXPECT_FALSE(a.library->membershipSyncMetadata().engineState);
    EXPECT_TRUE(a.library->membershipSyncMetadata().systemFields.contains(channelID));
    EXPECT_EQ(a.library->memberships().size(), 2u);

    // Followed while signed out: it waits, and is scheduled once the account is back.
    const QUuid thirdID = QUuid::createUuid();
    a.follow(thirdID, u"Three"_s);
    // Looks in the engine's queue, which is separate from the library's pending list: the library
    // remembers what has to be sent, while the engine holds what is scheduled for sending.
    const auto isScheduled = [&](const QUuid& id) {
        const auto& pending = a.coordinator->engine()->state().pendingRecordZoneChanges();
        return std::find(pending.begin(), pending.end(), SyncPendingRecordSave{recordIDOf(id)}) !=
               pending.end();
    };
    EXPECT_FALSE(isScheduled(thirdID));

    // Sign-in carries the account as the new one and no previous one, the reverse of the sign-out.
    // The id equals the one from before, so no switch is reported.
    deliver(SyncAccountChangeEvent{SyncAccountChangeEvent::Kind::signIn, {}, accountID});
    EXPECT_TRUE(a.coordinator->isAccountReady());
    EXPECT_FALSE(a.manager.changes.back()) << "the same account";
    EXPECT_TRUE(isScheduled(thirdID));

    // Noted for each Channel because each marker counts up from its own version: the two followed
    // here go from 1 to 2, and the one received at 3 goes to 4.
    const std::map<QUuid, qint64> versions{{channelID, a.record(channelID)->version},
                                           {otherID, a.record(otherID)->version},
                                           {thirdID, a.record(thirdID)->version}};
    // The first list is for changed zones and is empty; the second names the membership zone as
    // deleted.
    deliver(SyncFetchedDatabaseChangesEvent{{}, {SyncZoneID{membershipZone}}});
    for (const auto& [id, version] : versions) {
        ASSERT_TRUE(a.record(id));
        EXPECT_TRUE(a.record(id)->isRemoved);
        EXPECT_EQ(a.record(id)->version, version + 1);
        EXPECT_EQ(a.record(id)->mutationID, id);
    }
    // The system fields of all three go with the zone, since none of its records exists on the
    // server any longer.
    EXPECT_TRUE(a.library->membershipSyncMetadata().systemFields.empty());
    EXPECT_TRUE(a.library->memberships().empty());
    EXPECT_FALSE(a.manager.changes.back());

    // The new account has a random id, so the library has no Channels stored for it from earlier.
    deliver(SyncAccountChangeEvent{SyncAccountChangeEvent::Kind::switchAccounts, accountID,
                                   upperCaseUUIDText(QUuid::createUuid())});
    EXPECT_TRUE(a.manager.changes.back()) << "another account";
    // Checks the records and not only the memberships, so the removal markers of the previous
    // account must be gone from view too.
    EXPECT_TRUE(a.library->membershipRecords().empty());
}

// A start during a start, or beside a healthy engine, does nothing; a sync-now whose fetch fails
// shows the error, sends nothing and keeps sync running.
TEST_F(MembershipSyncCoordinatorTest, ExtraStartsChangeNothingAndAFailedFetchSkipsTheSend) {
    Computer a(server);
    // A QCoro task starts running when it is called, so the first start is already under way and
    // waiting when the second one is made.
    QCoro::Task<void> first = a.coordinator->start();
    QCoro::Task<void> second = a.coordinator->start();
    // The second start is finished before the first is awaited; still having no engine afterwards
    // shows that it returned without doing the work itself.
    runTask(std::move(second));
    EXPECT_EQ(a.coordinator->engine(), nullptr) << "the first start is still waiting";
    runTask(std::move(first));
    ASSERT_NE(a.coordinator->engine(), nullptr);
    // One change for the one start that took the account over. The repeated start further down
    // must leave this count and the engine as they are.
    EXPECT_EQ(a.manager.changes.size(), 1u);
    const std::shared_ptr<SyncEngine> engine = a.coordinator->engine();
    runTask(a.coordinator->start());
    EXPECT_EQ(a.coordinator->engine(), engine);
    EXPECT_EQ(a.manager.changes.size(), 1u);

    a.follow(channelID, u"Waiting"_s);
    server.stop();
    a.syncNow();
    // A fetch that fails for lack of a network is shown to the user but does not stop sync, unlike
    // the refused sign-in and the malformed record in the tests above.
    EXPECT_FALSE(a.coordinator->hasFailed());
    EXPECT_EQ(a.coordinator->engine(), engine);
    ASSERT_TRUE(a.manager.messages.back());
    EXPECT_TRUE(a.manager.messages.back()->startsWith(
        SyncError(SyncError::Code::networkUnavailable).errorDescription()))
        << a.manager.messages.back()->toStdString();
    EXPECT_EQ(a.library->pendingMemberships().size(), 1u);
    EXPECT_FALSE(QFile::exists(recordFile(channelID)));

    server.start();
    // Nothing is followed anew: the Channel that stayed pending goes up, and the success clears
    // the shown message.
    a.syncNow();
    EXPECT_EQ(a.manager.messages.back(), std::nullopt);
    EXPECT_TRUE(a.library->pendingMemberships().empty());
    EXPECT_TRUE(QFile::exists(recordFile(channelID)));
}

// Signing in to another collection and back: each account finds its own Channels again, and
// what changed on the first account meanwhile arrives when it comes back.
TEST_F(MembershipSyncCoordinatorTest, SwitchingToAnotherAccountAndBackKeepsEachAccountsChannels) {
    // Each server has its own collection, so a second one serves as the other account.
    WebDAVTestServer otherServer;
    Computer computer(server);
    Computer stayingOnA(server);
    runTask(stayingOnA.coordinator->start());
    runTask(computer.coordinator->start());
    computer.follow(channelID, u"On A"_s);
    computer.syncNow();
    ASSERT_TRUE(computer.library->pendingMemberships().empty());
    // Signs in to the server's collection and syncs: the first change is the account switch.
    const auto switchTo = [&computer](const WebDAVTestServer& to) {
        runTask(computer.sync.account->signIn(to.collectionURL(), to.userName(), to.password()));
        computer.manager.changes.clear();
        computer.syncNow();
        EXPECT_FALSE(computer.coordinator->hasFailed());
        ASSERT_FALSE(computer.manager.changes.empty());
        EXPECT_TRUE(computer.manager.changes.front()) << "the account was switched";
    };

    // A -> B: the library takes an empty Channel set for B.
    switchTo(otherServer);
    EXPECT_TRUE(computer.library->memberships().empty());
    const QUuid onB = QUuid::createUuid();
    computer.follow(onB, u"On B"_s);
    computer.syncNow();
    EXPECT_TRUE(computer.library->pendingMemberships().empty());
    EXPECT_TRUE(QFile::exists(otherServer.collectionFolder() + u"/ChannelMembership/"_s +
                              upperCaseUUIDText(onB) + u".json"_s));
    // The Channel followed on the second account must not reach the first account's folder.
    EXPECT_FALSE(QFile::exists(recordFile(onB)));

    // Meanwhile another computer on A follows a Channel too.
    const QUuid addedOnA = QUuid::createUuid();
    stayingOnA.follow(addedOnA, u"Added while away"_s);
    stayingOnA.syncNow();

    // B -> A: A's Channels come back from the archive, B's stay with B, and A's change arrives.
    switchTo(server);
    std::vector<QUuid> followed;
    for (const ChannelMembership& membership : computer.library->memberships()) {
        followed.push_back(membership.id);
    }
    // Compares the order as well: the Channel restored from the archive comes first, then the one
    // fetched afterwards.
    EXPECT_EQ(followed, (std::vector<QUuid>{channelID, addedOnA}));
    // There is not even a removal marker for it. A marker here would be sent to the first account
    // as if the Channel had been removed there.
    EXPECT_FALSE(computer.record(onB));
    EXPECT_TRUE(computer.library->pendingMemberships().empty());
    EXPECT_EQ(computer.manager.messages.back(), std::nullopt);
}

// The account as a test sets it, with engines of the real server's container.
class ScriptedContainer final : public SyncContainer {
public:
    explicit ScriptedContainer(std::shared_ptr<SyncContainer> engines)
        : engines_(std::move(engines)) {}

    QCoro::Task<SyncAccountStatus> accountStatus() override { co_return status; }
    QCoro::Task<QString> userRecordName() override {
        // Thrown inside a coroutine, so the error reaches the coordinator when it awaits the task,
        // as an error from a real request would.
        if (identityError) {
            throw *identityError;
        }
        co_return u"account"_s;
    }
    std::shared_ptr<SyncEngine>
    makeEngine(std::optional<SyncEngineStateSerialization> stateSerialization,
               std::weak_ptr<SyncEngineDelegate> delegate) override {
        // Engines come from the real container, so only the account's answers are scripted.
        return engines_->makeEngine(std::move(stateSerialization), std::move(delegate));
    }

    SyncAccountStatus status = SyncAccountStatus::available;
    std::optional<SyncError> identityError;

private:
    std::shared_ptr<SyncContainer> engines_;
};

struct StartCase {
    const char* name;
    SyncAccountStatus status;
    // Thrown when the account's identity is asked for; the cases set it only together with an
    // available account.
    std::optional<SyncError> identityError;
    // The shown message: none, or the description of this error.
    std::optional<SyncError> shownError;
    // Empty when no retry is planned, either because nothing failed or because waiting would not
    // help.
    std::optional<std::chrono::seconds> retryDelay;
};

class CoordinatorStartTest : public MembershipSyncCoordinatorTest,
                             public ::testing::WithParamInterface<StartCase> {};

TEST_P(CoordinatorStartTest, ShowsTheErrorAndRetriesOnlyTransientOnesAfterAtLeastAMinute) {
    Computer computer(server);
    auto container = std::make_shared<ScriptedContainer>(computer.sync.container);
    container->status = GetParam().status;
    container->identityError = GetParam().identityError;
    // A second manager and coordinator on the computer's library. The computer's own coordinator
    // is never started, so what is recorded here comes from the scripted account alone.
    RecordingManager manager;
    const auto coordinator =
        ChannelMembershipSyncCoordinator::create(computer.library, container, manager);

    // The second round shows that a start after a failure really runs again, and that the delay
    // stays the same instead of growing with each attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        runTask(coordinator->start());
        ASSERT_FALSE(manager.messages.empty());
        if (GetParam().shownError) {
            EXPECT_EQ(manager.messages.back(), GetParam().shownError->errorDescription());
            EXPECT_TRUE(coordinator->hasFailed());
        } else {
            EXPECT_EQ(manager.messages.back(), std::nullopt);
            // Having no account is not an error: an engine is made and no message is shown, but no
            // account change is reported.
            EXPECT_NE(coordinator->engine(), nullptr);
            EXPECT_TRUE(manager.changes.empty()) << "no account was taken over";
        }
        EXPECT_EQ(coordinator->startRetryDelay(), GetParam().retryDelay);
    }
}

// The delay is the longer of one minute and the time the server asked for: 120 seconds stay 120,
// while 10 are raised to 60. A restricted account names no time and gets the minute. Refused
// credentials get no retry, since trying again with the same password would only be refused again.
INSTANTIATE_TEST_SUITE_P(
    Accounts, CoordinatorStartTest,
    ::testing::Values(StartCase{"NoAccount", SyncAccountStatus::noAccount, std::nullopt,
                                std::nullopt, std::nullopt},
                      StartCase{"Restricted", SyncAccountStatus::restricted, std::nullopt,
                                SyncError(SyncError::Code::accountTemporarilyUnavailable),
                                std::chrono::seconds(60)},
                      StartCase{"AskedForLonger", SyncAccountStatus::available,
                                SyncError(SyncError::Code::serviceUnavailable, {}, 120),
                                SyncError(SyncError::Code::serviceUnavailable, {}, 120),
                                std::chrono::seconds(120)},
                      StartCase{"AskedForShorter", SyncAccountStatus::available,
                                SyncError(SyncError::Code::requestRateLimited, {}, 10),
                                SyncError(SyncError::Code::requestRateLimited, {}, 10),
                                std::chrono::seconds(60)},
                      StartCase{"RefusedCredentials", SyncAccountStatus::available,
                                SyncError(SyncError::Code::notAuthenticated),
                                SyncError(SyncError::Code::notAuthenticated), std::nullopt}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// A server that takes the request and never answers: the start fails as a network failure,
// loses nothing, and is tried again by itself after a minute.
TEST(CoordinatorStallTest, AServerThatStallsIsATransientFailureRetriedAfterAMinute) {
    HTTPSTestServer server;
    TestHTTPResponse stalled = TestHTTPResponse::withBody(200, {});
    // Holds back even the status line and headers, so the client sees an open connection with no
    // answer and must give up by its own time limit.
    stalled.stallBeforeHead = true;
    server.route("/dav/orrisweave-account-id", stalled);
    WebDAVSyncTiming timing = manualTiming();
    // Short limits, so that the stalled request ends well within the 30 seconds that the start is
    // given below.
    timing.requestTimeouts =
        WebDAVTimeouts{std::chrono::seconds(5), std::chrono::milliseconds(300)};
    SyncComputer sync = makeComputer(server.urlText(u"/dav/"), u"reader"_s, u"secret"_s,
                                     server.clientConfiguration(), timing);
    const auto contents = std::make_shared<MemoryStorage::Contents>();
    const std::shared_ptr<ChannelInstallationLibrary> library = openLibrary(contents);
    RecordingManager manager;
    const auto coordinator =
        ChannelMembershipSyncCoordinator::create(library, sync.container, manager);

    runTask(coordinator->start(), std::chrono::seconds(30));

    // Proves that the request arrived, so the failure comes from the missing answer and not from a
    // connection that was never made.
    EXPECT_TRUE(server.lastRequest("/dav/orrisweave-account-id"));
    EXPECT_TRUE(coordinator->hasFailed());
    ASSERT_FALSE(manager.messages.empty());
    ASSERT_TRUE(manager.messages.back());
    // A stall is reported as networkFailure, whereas the stopped server in the test of extra
    // starts gives networkUnavailable.
    EXPECT_TRUE(manager.messages.back()->startsWith(
        SyncError(SyncError::Code::networkFailure).errorDescription()))
        << manager.messages.back()->toStdString();
    EXPECT_EQ(coordinator->startRetryDelay(), std::chrono::seconds(60));
}

} // namespace
} // namespace orrisweave
