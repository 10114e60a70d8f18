/*
 * Drives WebDAV sync engines against a test server and checks what they leave on disk, in their
 * state and in the events they report. A typical test makes one or two SyncComputers on the
 * fixture's server, queues record saves, runs send or fetch, and then reads the events the
 * computer's delegate recorded. Those events pile up until a test clears them, so the clearing
 * decides which step a later count refers to. Tests also change the served folder directly, to
 * play another writer or a loss on the server. The last three tests need no server and check the
 * encodings, the state container and the default timing.
 */
#include "app/management/sync/webdav_entity_tag.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_sync_container.h"
#include "core/model/uuid_text.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/fake_application.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"
#include "tests/support/webdav_test_server.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// One below the largest qint64, 9223372036854775807. Numbers of this size lie far beyond 2^53,
// where a double no longer holds each integer, so a version that passed through a double would
// come back with other digits.
constexpr qint64 largestVersion = 9'223'372'036'854'775'806;

// GoogleTest makes a new fixture for each test, so each one starts with its own server. The server
// is a member, so it outlives the computers, which are locals of the test bodies.
class WebDAVSyncEngineTest : public ::testing::Test {
protected:
    QString zoneFolder() const { return server.collectionFolder() + u"/ChannelMembership"_s; }
    // The name has to be the upper-case form of the UUID: FilesThatAreNoRecordsAreLeftAlone shows
    // that a lower-case name is not taken for a record.
    QString recordFile(const QUuid& id) const {
        return zoneFolder() + u'/' + upperCaseUUIDText(id) + u".json"_s;
    }

    WebDAVTestServer server;
};

// A missing field gives a null QString, which compares equal to an empty one, so compare the
// result with non-empty text.
QString textField(const SyncRecord& record, const QString& key) {
    const std::optional<JSONValue> value = record.field(key);
    return value ? value->toString() : QString();
}

// Returns the number as text, so that large versions are compared digit for digit without a
// conversion.
QString numberField(const SyncRecord& record, const QString& key) {
    const std::optional<JSONValue> value = record.field(key);
    return value ? value->numberText() : QString();
}

// The result points into the given vector, or is null when no record has the ID. Copy the record
// before the vector goes away, or keep the vector in a local as the weak tag test does.
const SyncRecord* findRecord(const std::vector<SyncRecord>& records, const QUuid& id) {
    for (const SyncRecord& record : records) {
        if (record.recordID() == recordIDOf(id)) {
            return &record;
        }
    }
    return nullptr;
}

// Follows one record from A to B and back. Both directions must keep the fields exact, and a
// further fetch on each side must then deliver nothing.
TEST_F(WebDAVSyncEngineTest, TwoEnginesOnOneCollectionConverge) {
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    const QUuid id = QUuid::createUuid();

    // Starting one below largestVersion leaves room for B's later save: A writes ...805 and B
    // writes ...806, both still within qint64.
    a.queueSave(membershipLikeRecord(id, largestVersion - 1, u"Almanac"_s));
    a.send();

    const auto zones = a.delegate->eventsOf<SyncSentDatabaseChangesEvent>();
    ASSERT_EQ(zones.size(), 1u);
    // The test queued just a record, yet a zone save went out too: queueSave queues the record's
    // zone along with it, and one send makes the zone and then fills it.
    EXPECT_EQ(zones[0].savedZones, std::vector<SyncZoneID>{SyncZoneID{membershipZone}});
    ASSERT_EQ(a.delegate->savedRecords().size(), 1u);
    const SyncRecord saved = a.delegate->savedRecords()[0];
    ASSERT_TRUE(saved.changeTag());
    EXPECT_FALSE(isWeakEntityTag(*saved.changeTag())); // read back until strong
    EXPECT_TRUE(a.engine->state().pendingRecordZoneChanges().empty());
    EXPECT_TRUE(a.engine->state().pendingDatabaseChanges().empty());
    // The version is written digit for digit.
    EXPECT_TRUE(readTestFile(recordFile(id))->contains("\"version\":9223372036854775805"));

    b.fetch();
    const auto appeared = b.delegate->eventsOf<SyncFetchedDatabaseChangesEvent>();
    ASSERT_EQ(appeared.size(), 1u);
    EXPECT_EQ(appeared[0].modifications, std::vector<SyncZoneID>{SyncZoneID{membershipZone}});
    EXPECT_TRUE(appeared[0].deletions.empty());
    ASSERT_EQ(b.delegate->fetchedRecords().size(), 1u);
    SyncRecord received = b.delegate->fetchedRecords()[0];
    EXPECT_EQ(received.recordType(), u"ChannelMembership"_s);
    EXPECT_EQ(received.fields(), saved.fields());
    EXPECT_EQ(numberField(received, u"version"_s), u"9223372036854775805"_s);

    // B changes the record it received; A sees the change, and only that.
    b.queueSave(withVersion(received, largestVersion, u"Almanac on B"_s));
    b.send();
    ASSERT_EQ(b.delegate->savedRecords().size(), 1u);
    // The delegate's lists are drawn from its recorded events, so clearing them limits the next
    // checks to the coming fetch.
    a.delegate->events.clear();
    a.fetch();
    ASSERT_EQ(a.delegate->fetchedRecords().size(), 1u);
    EXPECT_EQ(textField(a.delegate->fetchedRecords()[0], u"displayName"_s), u"Almanac on B"_s);
    EXPECT_EQ(numberField(a.delegate->fetchedRecords()[0], u"version"_s), u"9223372036854775806"_s);
    EXPECT_TRUE(a.delegate->fetchedDeletions().empty());

    // Nothing changed since: no records are delivered again, not even B's own.
    a.delegate->events.clear();
    b.delegate->events.clear();
    a.fetch();
    b.fetch();
    // Asks that the whole event be absent, which is stricter than an event with empty lists.
    EXPECT_TRUE(a.delegate->eventsOf<SyncFetchedRecordZoneChangesEvent>().empty())
        << describeEvents(a.delegate->events).toStdString();
    EXPECT_TRUE(b.delegate->eventsOf<SyncFetchedRecordZoneChangesEvent>().empty())
        << describeEvents(b.delegate->events).toStdString();
}

// Two computers start from the same version and B saves first. A's save must then fail without
// touching B's file, and must bring along what A needs to merge and save again.
TEST_F(WebDAVSyncEngineTest, ASaveOverAnOutdatedVersionFailsWithTheServerCopy) {
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    const QUuid id = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(id, 1, u"First"_s));
    a.send();
    // This copy keeps the change tag of version 1, which B's save below makes outdated. If nothing
    // was saved, at() throws and the test fails there instead of reading past the end.
    const SyncRecord savedOnA = a.delegate->savedRecords().at(0);
    b.fetch();
    b.queueSave(withVersion(b.delegate->fetchedRecords().at(0), 2, u"Second"_s));
    b.send();

    // Version 3 is higher than B's 2 and is refused all the same: the change tag decides, not the
    // version number in the fields.
    a.queueSave(withVersion(savedOnA, 3, u"Third"_s));
    a.send();

    const auto failed = a.delegate->failedRecordSaves();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].error.code(), SyncError::Code::serverRecordChanged);
    ASSERT_TRUE(failed[0].error.serverRecord());
    // Refers into failed, which is a local copy, so it stays valid when the delegate's events are
    // cleared further down.
    const SyncRecord& serverCopy = *failed[0].error.serverRecord();
    EXPECT_EQ(textField(serverCopy, u"displayName"_s), u"Second"_s);
    // The server copy carries the tag of B's save, which is what makes it usable as the base for
    // the next attempt.
    EXPECT_EQ(serverCopy.changeTag(), b.delegate->savedRecords().at(0).changeTag());
    EXPECT_TRUE(readTestFile(recordFile(id))->contains("Second"));
    // The failed save is the delegate's to send again, after merging.
    EXPECT_TRUE(a.engine->state().pendingRecordZoneChanges().empty());

    // With the server copy's system fields the next save goes through.
    SyncRecord merged = SyncRecord::fromEncodedSystemFields(serverCopy.encodeSystemFields());
    const SyncRecord third = withVersion(savedOnA, 3, u"Third"_s);
    // A record restored from system fields has no fields of its own, so A's values are copied in
    // one by one. Taking third itself would bring back the outdated tag from savedOnA.
    for (const auto& [key, value] : third.fields()) {
        merged.setField(key, value);
    }
    // Without this the list would still hold A's first save, and the count below would be 2
    // instead of 1.
    a.delegate->events.clear();
    a.queueSave(merged);
    a.send();
    EXPECT_EQ(a.delegate->savedRecords().size(), 1u)
        << describeEvents(a.delegate->events).toStdString();
    EXPECT_TRUE(readTestFile(recordFile(id))->contains("Third"));
}

// B has not fetched, so it queues its record as a new one without a change tag. A file that is
// already there must not be overwritten; the save fails as a conflict and hands B the copy from A.
TEST_F(WebDAVSyncEngineTest, ANewRecordThatExistsOnTheServerFailsWithTheServerCopy) {
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    const QUuid id = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(id, 4, u"From A"_s));
    a.send();

    b.queueSave(membershipLikeRecord(id, 1, u"From B"_s));
    b.send();

    const auto failed = b.delegate->failedRecordSaves();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].error.code(), SyncError::Code::serverRecordChanged);
    ASSERT_TRUE(failed[0].error.serverRecord());
    EXPECT_EQ(textField(*failed[0].error.serverRecord(), u"displayName"_s), u"From A"_s);
}

// Covers both sides of a record that vanished from the server: a fetch reports the deletion, and a
// save based on the lost version fails instead of bringing the file back.
TEST_F(WebDAVSyncEngineTest, ADeletedRecordFileIsReportedDeletedAndUnknown) {
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    const QUuid kept = QUuid::createUuid();
    const QUuid deleted = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(kept, 1, u"Kept"_s));
    a.queueSave(membershipLikeRecord(deleted, 1, u"Deleted"_s));
    a.send();
    ASSERT_EQ(a.delegate->savedRecords().size(), 2u);
    // The record is copied within this expression, so the pointer from findRecord is not used
    // after the list it points into.
    const SyncRecord savedDeleted = *findRecord(a.delegate->savedRecords(), deleted);
    // B has to know both records before the file goes, because a deletion is reported against what
    // an earlier fetch has seen.
    b.fetch();
    ASSERT_EQ(b.delegate->fetchedRecords().size(), 2u);

    ASSERT_TRUE(QFile::remove(recordFile(deleted)));
    b.delegate->events.clear();
    b.fetch();
    EXPECT_EQ(b.delegate->fetchedDeletions(), std::vector<SyncRecordID>{recordIDOf(deleted)});
    // The record that was kept is unchanged and must not be delivered again beside the deletion.
    EXPECT_TRUE(b.delegate->fetchedRecords().empty());

    // A save based on the deleted version finds nothing to replace.
    a.delegate->events.clear();
    a.queueSave(withVersion(savedDeleted, 2, u"Changed"_s));
    a.send();
    const auto failed = a.delegate->failedRecordSaves();
    ASSERT_EQ(failed.size(), 1u);
    // With no file left there is no server copy to return, so the code is unknownItem and not
    // serverRecordChanged.
    EXPECT_EQ(failed[0].error.code(), SyncError::Code::unknownItem);
    EXPECT_FALSE(QFile::exists(recordFile(deleted)));
}

// Losing the whole zone folder is treated differently from losing one file: the records in it are
// not reported as deleted, so a computer does not drop its own data because the folder is gone.
// The zone comes back when it is saved again.
TEST_F(WebDAVSyncEngineTest, ADeletedZoneIsNotFoundIsMadeAgainAndDeletesNothing) {
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(first, 1, u"First"_s));
    a.queueSave(membershipLikeRecord(second, 1, u"Second"_s));
    a.send();
    const SyncRecord savedFirst = *findRecord(a.delegate->savedRecords(), first);
    b.fetch();
    ASSERT_EQ(b.delegate->fetchedRecords().size(), 2u);

    ASSERT_TRUE(QDir(zoneFolder()).removeRecursively());

    // Fetching finds the zone missing and reads that as nothing deleted.
    a.delegate->events.clear();
    a.fetch();
    const auto zoneFetches = a.delegate->eventsOf<SyncDidFetchRecordZoneChangesEvent>();
    ASSERT_EQ(zoneFetches.size(), 1u);
    ASSERT_TRUE(zoneFetches[0].error);
    EXPECT_EQ(zoneFetches[0].error->code(), SyncError::Code::zoneNotFound);
    EXPECT_TRUE(a.delegate->fetchedDeletions().empty());

    // Saving into it fails with zoneNotFound...
    a.delegate->events.clear();
    a.queueSave(withVersion(savedFirst, 2, u"First again"_s));
    // queueSave has queued the zone as well. Left in place, that zone save would make the folder
    // anew before the record is sent, and the record would not meet a missing zone. Taking it out
    // forces the zoneNotFound case.
    const auto pendingZone = a.engine->state().pendingDatabaseChanges();
    a.engine->state().removePendingDatabaseChanges(pendingZone);
    a.send();
    ASSERT_EQ(a.delegate->failedRecordSaves().size(), 1u)
        << describeEvents(a.delegate->events).toStdString();
    EXPECT_EQ(a.delegate->failedRecordSaves()[0].error.code(), SyncError::Code::zoneNotFound);

    // ... and the zone save with the record's save again, without its old system fields, makes
    // the zone anew with the record in it.
    a.delegate->events.clear();
    a.queueSave(membershipLikeRecord(first, 2, u"First again"_s));
    a.send();
    EXPECT_EQ(a.delegate->savedRecords().size(), 1u);
    EXPECT_TRUE(readTestFile(recordFile(first))->contains("First again"));

    // The other computer fetches the new zone whole and is told of no deletion.
    b.delegate->events.clear();
    b.fetch();
    // B knew two records and the new zone holds one. The second is gone from the server, but since
    // its zone was replaced B hears of no deletion, unlike when a single file is removed from a
    // zone that stays.
    ASSERT_EQ(b.delegate->fetchedRecords().size(), 1u);
    EXPECT_EQ(b.delegate->fetchedRecords()[0].recordID(), recordIDOf(first));
    EXPECT_TRUE(b.delegate->fetchedDeletions().empty());
}

// The record comes from a file written straight into the zone folder, so that B receives it with a
// weak tag. B's save must still go through and end with a strong tag.
TEST_F(WebDAVSyncEngineTest, AWeakTagOfAFreshWriteIsMadeStrongBeforeASaveReliesOnIt) {
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    // Writing files directly needs the zone folder to exist, and this send makes it.
    a.queueSave(membershipLikeRecord(QUuid::createUuid(), 1, u"Makes the zone"_s));
    a.send();
    // Written elsewhere just now: Apache tags it weak for a second. A busy machine may list it
    // later than that, so fresh records are written until one is listed while its tag is weak.
    QUuid id;
    std::optional<SyncRecord> received;
    // Testing received first keeps the tag from being read before the first round. Each round uses
    // a new ID, so B lists the file as a new record, and id and received end up belonging to the
    // same record.
    for (int attempt = 0; attempt < 10 && !(received && isWeakEntityTag(*received->changeTag()));
         ++attempt) {
        id = QUuid::createUuid();
        writeTestFile(recordFile(id), encodeRecordFile(membershipLikeRecord(id, 1, u"Fresh"_s)));
        b.delegate->events.clear();
        b.fetch();
        // Kept in a local because listed points into it.
        const std::vector<SyncRecord> fetched = b.delegate->fetchedRecords();
        const SyncRecord* listed = findRecord(fetched, id);
        ASSERT_TRUE(listed);
        ASSERT_TRUE(listed->changeTag());
        received = *listed;
    }
    // If all ten rounds gave strong tags, the test stops here instead of passing without having
    // tried the weak case.
    ASSERT_TRUE(isWeakEntityTag(*received->changeTag()));

    b.queueSave(withVersion(*received, 2, u"Changed on B"_s));
    b.send();
    EXPECT_TRUE(b.delegate->failedRecordSaves().empty())
        << describeEvents(b.delegate->events).toStdString();
    ASSERT_EQ(b.delegate->savedRecords().size(), 1u);
    EXPECT_FALSE(isWeakEntityTag(*b.delegate->savedRecords()[0].changeTag()));
    EXPECT_TRUE(readTestFile(recordFile(id))->contains("Changed on B"));
}

// A refused login must surface as notAuthenticated from every call tried here, keep the password
// out of the message and leave the queued changes in place, so that signing in properly is enough
// to send them.
TEST_F(WebDAVSyncEngineTest, AWrongPasswordIsAnAccountErrorAndLosesNothing) {
    SyncComputer computer = makeComputer(server, u"wrong password"_s);
    const QUuid id = QUuid::createUuid();
    computer.queueSave(membershipLikeRecord(id, 1, u"Kept"_s));

    try {
        runTask(computer.container->userRecordName());
        // FAIL() returns from the test body instead of throwing, so the catch below does not
        // swallow it. An exception of another type passes the handler and fails the test as well.
        FAIL() << "no error";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code(), SyncError::Code::notAuthenticated);
        EXPECT_FALSE(error.errorDescription().contains(u"wrong password"_s));
    }
    // Both operations have the same signature, so one loop can call them through member pointers.
    // Here sending throws too, whereas with a stopped server it reports its failures through
    // events.
    for (const auto& operation : {&SyncEngine::sendChanges, &SyncEngine::fetchChanges}) {
        try {
            runTask(((*computer.engine).*operation)(), std::chrono::seconds(30));
            FAIL() << "no error";
        } catch (const SyncError& error) {
            EXPECT_EQ(error.code(), SyncError::Code::notAuthenticated);
        }
    }
    // One record save and one zone save remain: neither failed operation has used up what was
    // queued.
    EXPECT_EQ(computer.engine->state().pendingRecordZoneChanges().size(), 1u);
    EXPECT_EQ(computer.engine->state().pendingDatabaseChanges().size(), 1u);
    EXPECT_FALSE(QFile::exists(zoneFolder()));

    // With the right password the same state goes through.
    runTask(computer.account->signIn(server.collectionURL(), server.userName(), server.password()));
    // Nothing is queued again after the sign-in, so the saved record can only come from the
    // changes kept above.
    computer.send();
    EXPECT_EQ(computer.delegate->savedRecords().size(), 1u);
    EXPECT_TRUE(QFile::exists(recordFile(id)));
}

// An unreachable server shows up differently in the two directions: a fetch throws and also
// reports the error for the zone, while a send returns normally and reports it for each record. In
// both cases the error is networkUnavailable.
TEST_F(WebDAVSyncEngineTest, AStoppedServerIsATransientFailureThatKeepsThePendingChanges) {
    SyncComputer computer = makeComputer(server);
    computer.queueSave(membershipLikeRecord(QUuid::createUuid(), 1, u"Before"_s));
    // This first send makes the zone while the server still runs, which the check on
    // failedZoneSaves further down relies on.
    computer.send();
    const QUuid id = QUuid::createUuid();
    computer.queueSave(membershipLikeRecord(id, 1, u"While stopped"_s));
    computer.delegate->events.clear();

    server.stop();
    try {
        computer.fetch();
        FAIL() << "no error";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code(), SyncError::Code::networkUnavailable);
        EXPECT_TRUE(error.isRetryable());
    }
    const auto zoneFetches = computer.delegate->eventsOf<SyncDidFetchRecordZoneChangesEvent>();
    ASSERT_EQ(zoneFetches.size(), 1u);
    ASSERT_TRUE(zoneFetches[0].error);
    EXPECT_EQ(zoneFetches[0].error->code(), SyncError::Code::networkUnavailable);

    computer.send();
    const auto failedZones = computer.delegate->eventsOf<SyncSentDatabaseChangesEvent>();
    ASSERT_EQ(failedZones.size(), 1u) << describeEvents(computer.delegate->events).toStdString();
    // The zone was made in this session already: its save asks nothing of the server.
    EXPECT_TRUE(failedZones[0].failedZoneSaves.empty());
    ASSERT_EQ(computer.delegate->failedRecordSaves().size(), 1u);
    EXPECT_EQ(computer.delegate->failedRecordSaves()[0].error.code(),
              SyncError::Code::networkUnavailable);
    // The engine keeps this save queued for another try. After serverRecordChanged it drops the
    // save, because that one needs a merge first.
    EXPECT_EQ(computer.engine->state().pendingRecordZoneChanges().size(), 1u);

    server.start();
    computer.delegate->events.clear();
    computer.send();
    EXPECT_EQ(computer.delegate->savedRecords().size(), 1u);
    EXPECT_TRUE(QFile::exists(recordFile(id)));
}

// A stored state of unknown format must not stop the engine from starting. It is dropped with a
// single log line, and with no tokens left the next fetch delivers everything.
TEST_F(WebDAVSyncEngineTest, AnUnreadableStoredStateIsDroppedAndEverythingFetched) {
    SyncComputer a = makeComputer(server);
    const QUuid id = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(id, 1, u"Stored"_s));
    a.send();

    SyncComputer b = makeComputer(server);
    // Has to exist before makeEngine, since the line about the dropped state is logged while the
    // engine is made.
    const SyncLogCapture log;
    b.makeEngine(SyncEngineStateSerialization("{\"format\":\"something else\"}"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(u"dropped"_s));
    b.fetch();

    ASSERT_EQ(b.delegate->fetchedRecords().size(), 1u);
    EXPECT_EQ(b.delegate->fetchedRecords()[0].recordID(), recordIDOf(id));
    // A readable state replaces the unreadable one.
    ASSERT_TRUE(b.delegate->lastState);
    EXPECT_NO_THROW(SyncEngineState::decode(*b.delegate->lastState));
}

// Hands B's state to a second engine, as a restart would. Tokens must survive, so that known
// records are not fetched again, and pending saves must survive, so that they are still sent.
TEST_F(WebDAVSyncEngineTest, TheStoredStateCarriesTokensAndPendingChangesToTheNextEngine) {
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    const QUuid id = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(id, 1, u"One"_s));
    a.send();
    b.fetch();
    const QUuid pending = QUuid::createUuid();
    b.queueSave(membershipLikeRecord(pending, 1, u"Pending"_s));
    // Stops the engine from working by itself, so that the pending save is still unsent when the
    // state is handed over.
    runTask(b.engine->cancelOperations());
    // The delegate may receive the state some time after the change, so this waits for a state
    // that already contains the pending save. An earlier one would lose it in the handover.
    ASSERT_TRUE(spinEventLoopUntil([&] {
        return b.delegate->lastState &&
               !SyncEngineState::decode(*b.delegate->lastState).pendingRecordZoneChanges().empty();
    }));

    b.delegate->events.clear();
    b.makeEngine(b.delegate->lastState);
    EXPECT_EQ(b.engine->state().pendingRecordZoneChanges(),
              std::vector<SyncPendingRecordSave>{SyncPendingRecordSave{recordIDOf(pending)}});
    b.fetch();
    EXPECT_TRUE(b.delegate->fetchedRecords().empty()); // the token knew the record
    b.send();
    EXPECT_EQ(b.delegate->savedRecords().size(), 1u)
        << describeEvents(b.delegate->events).toStdString();
    EXPECT_TRUE(QFile::exists(recordFile(pending)));
}

// The account's name comes from a file in the collection: the first computer to ask makes it, and
// later ones read it, so all of them agree on who the user is.
TEST_F(WebDAVSyncEngineTest, TheAccountIdentityFileIsMadeOnceAndShared) {
    SyncComputer a = makeComputer(server);
    SyncComputer b = makeComputer(server);
    const QString path = server.collectionFolder() + u"/orrisweave-account-id"_s;

    const QString first = runTask(a.container->userRecordName());
    const QByteArray written = readTestFile(path).value();
    const QString second = runTask(b.container->userRecordName());

    EXPECT_EQ(first, second);
    // Parsing and writing the name again must give the same text. Text that is no UUID would parse
    // to the null UUID and come back different.
    EXPECT_EQ(first, upperCaseUUIDText(QUuid::fromString(first)));
    EXPECT_EQ(readTestFile(path), written);
    // The file ends with a newline that is not part of the name, so the reader has to strip it.
    EXPECT_EQ(written, (first + u'\n').toUtf8());

    // A new computer takes the file that is there; its first sync reports a sign-in to it.
    writeTestFile(path, "6B1F5A52-57B8-4B4F-9A3B-8C8E2C2A6F10\n");
    SyncComputer c = makeComputer(server);
    EXPECT_EQ(runTask(c.container->userRecordName()), u"6B1F5A52-57B8-4B4F-9A3B-8C8E2C2A6F10"_s);
    c.fetch();
    const auto changes = c.delegate->eventsOf<SyncAccountChangeEvent>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, SyncAccountChangeEvent::Kind::signIn);
    EXPECT_EQ(changes[0].currentUser, u"6B1F5A52-57B8-4B4F-9A3B-8C8E2C2A6F10"_s);

    // An existing file without a valid identity leads to badContainer; the engine does not make up
    // a new identity for the collection.
    writeTestFile(path, "not an identity");
    SyncComputer d = makeComputer(server);
    try {
        runTask(d.container->userRecordName());
        FAIL() << "no error";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code(), SyncError::Code::badContainer);
    }
}

// The engine compares the account in its state with the one it finds on a fetch. Nothing before is
// known as signing in, nothing after as signing out, and two different ones as a switch.
TEST_F(WebDAVSyncEngineTest, SigningOutAndInToAnotherCollectionAreAccountChanges) {
    SyncComputer computer = makeComputer(server);
    computer.queueSave(membershipLikeRecord(QUuid::createUuid(), 1, u"One"_s));
    computer.send();
    const QString firstAccount = runTask(computer.container->userRecordName());

    runTask(computer.account->signOut());
    computer.delegate->events.clear();
    computer.fetch();
    auto changes = computer.delegate->eventsOf<SyncAccountChangeEvent>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, SyncAccountChangeEvent::Kind::signOut);
    EXPECT_EQ(changes[0].previousUser, firstAccount);
    // Zone tokens describe what was seen in the old account, so they must not outlive the
    // sign-out.
    EXPECT_TRUE(computer.engine->state().zoneTokens().empty());

    runTask(computer.account->signIn(server.collectionURL(), server.userName(), server.password()));
    // This fetch makes the first account known to the engine again. Without it the next sign-in
    // would start from no account and would not count as a switch.
    computer.fetch();
    WebDAVTestServer other;
    runTask(computer.account->signIn(other.collectionURL(), other.userName(), other.password()));
    computer.delegate->events.clear();
    // A separate computer on the second server is used just to learn that account's name,
    // independently of the computer under test.
    const auto otherComputer = makeComputer(other);
    const QString secondAccount = runTask(otherComputer.container->userRecordName());
    computer.fetch();
    changes = computer.delegate->eventsOf<SyncAccountChangeEvent>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, SyncAccountChangeEvent::Kind::switchAccounts);
    EXPECT_EQ(changes[0].previousUser, firstAccount);
    EXPECT_EQ(changes[0].currentUser, secondAccount);
}

// Nothing here calls send or fetch directly; each transfer has to come from a timer or from the
// application becoming active.
TEST_F(WebDAVSyncEngineTest, TheEngineSendsSoonAfterChangesAndFetchesWhenPolledOrActivated) {
    WebDAVSyncTiming timing;
    timing.sendDelay = std::chrono::milliseconds(100);
    // An hour is far longer than the test runs, which rules out polling as the cause of B's fetch.
    timing.pollInterval = std::chrono::hours(1);
    // Declared before the computers so that it outlives b, which is given its address.
    FakeApplication application;
    SyncComputer a = makeComputer(server, std::nullopt, timing);
    SyncComputer b = makeComputer(server, std::nullopt, timing, &application);
    // Both fetch once at start.
    ASSERT_TRUE(spinEventLoopUntil([&] {
        return !a.delegate->eventsOf<SyncDidFetchChangesEvent>().empty() &&
               !b.delegate->eventsOf<SyncDidFetchChangesEvent>().empty();
    }));

    const QUuid id = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(id, 1, u"Sent by itself"_s));
    ASSERT_TRUE(spinEventLoopUntil([&] { return !a.delegate->savedRecords().empty(); },
                                   std::chrono::seconds(20)));

    // A has sent the record by now, but B has had no reason to look.
    EXPECT_TRUE(b.delegate->fetchedRecords().empty());
    Q_EMIT application.applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT application.applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !b.delegate->fetchedRecords().empty(); }));
    EXPECT_EQ(b.delegate->fetchedRecords()[0].recordID(), recordIDOf(id));

    timing.pollInterval = std::chrono::milliseconds(200);
    SyncComputer c = makeComputer(server, std::nullopt, timing);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !c.delegate->fetchedRecords().empty(); }));
    a.queueSave(withVersion(a.delegate->savedRecords()[0], 2, u"Polled"_s));
    ASSERT_TRUE(spinEventLoopUntil(
        [&] {
            const auto records = c.delegate->fetchedRecords();
            // The events are not cleared, so the list grows from the first version to the polled
            // one and the last entry is the newest. It cannot be empty, as the wait above required
            // a record.
            return textField(records.back(), u"displayName"_s) == u"Polled"_s;
        },
        std::chrono::seconds(20)));
}

// A failed send must be followed by a pause and then a retry without any call from outside. The
// timing keeps the two apart: 50 ms would bring a quick retry, 2500 ms is the pause.
TEST_F(WebDAVSyncEngineTest, AfterAFailedSendTheEnginePausesThenTriesAgainByItself) {
    WebDAVSyncTiming timing;
    timing.sendDelay = std::chrono::milliseconds(50);
    timing.pollInterval = std::chrono::hours(1);
    timing.failureDelay = std::chrono::milliseconds(2500);
    SyncComputer computer = makeComputer(server, std::nullopt, timing);
    // The server is stopped only after the start fetch is done, so the first failure is that of
    // the send.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return !computer.delegate->eventsOf<SyncDidFetchChangesEvent>().empty(); }));
    server.stop();
    const auto sends = [&] {
        return computer.delegate->eventsOf<SyncWillSendChangesEvent>().size();
    };

    computer.queueSave(membershipLikeRecord(QUuid::createUuid(), 1, u"Waits"_s));
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return !computer.delegate->failedRecordSaves().empty(); }));
    EXPECT_EQ(sends(), 1u);
    // Watches for 1500 ms of the 2500 ms pause. A retry after the normal 50 ms would show up here,
    // and about a second remains to start the server before the real retry.
    EXPECT_FALSE(spinEventLoopUntil([&] { return sends() > 1; }, std::chrono::milliseconds(1500)));

    server.start();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !computer.delegate->savedRecords().empty(); }));
    // One failed send and one successful retry, with no further attempts between them.
    EXPECT_EQ(sends(), 2u);
}

// After cancelOperations the engine neither sends nor polls by itself, but a direct call to fetch
// still works, even once the delegate is gone.
TEST_F(WebDAVSyncEngineTest, ACancelledEngineStopsWorkingByItself) {
    WebDAVSyncTiming timing;
    timing.sendDelay = std::chrono::milliseconds(50);
    timing.pollInterval = std::chrono::milliseconds(100);
    SyncComputer computer = makeComputer(server, std::nullopt, timing);
    runTask(computer.engine->cancelOperations());
    computer.delegate->events.clear();

    computer.queueSave(membershipLikeRecord(QUuid::createUuid(), 1, u"Not sent"_s));
    // The wait has to run out. Its 800 ms are sixteen send delays and eight poll intervals, so a
    // timer still alive would have fired, and the fetch check below relies on the same span.
    EXPECT_FALSE(spinEventLoopUntil(
        [&] { return !computer.delegate->eventsOf<SyncWillSendChangesEvent>().empty(); },
        std::chrono::milliseconds(800)));
    EXPECT_TRUE(computer.delegate->eventsOf<SyncWillFetchChangesEvent>().empty());
    EXPECT_FALSE(QFile::exists(zoneFolder()));

    // A delegate that is gone hears nothing, and the engine goes on without it.
    const std::weak_ptr<RecordingDelegate> gone = computer.delegate;
    computer.delegate.reset();
    // Shows that the engine holds no owning reference: once the computer lets go of the delegate,
    // it is destroyed.
    EXPECT_TRUE(gone.expired());
    EXPECT_NO_THROW(computer.fetch());
}

// Places several near misses beside one true record: a name that is no UUID, a lower-case UUID, a
// proper name with broken content, a folder named like a record, and a folder that is no known
// zone. None of them may stop the fetch or be delivered.
TEST_F(WebDAVSyncEngineTest, FilesThatAreNoRecordsAreLeftAlone) {
    SyncComputer a = makeComputer(server);
    const QUuid id = QUuid::createUuid();
    a.queueSave(membershipLikeRecord(id, 1, u"Record"_s));
    a.send();
    writeTestFile(zoneFolder() + u"/notes.json"_s, "{}");
    // The content has the shape of a record, so it is the lower-case name that rules this file
    // out.
    writeTestFile(zoneFolder() + u'/' + lowerCaseUUIDText(QUuid::createUuid()) + u".json"_s,
                  "{\"recordType\":\"ChannelMembership\",\"fields\":{}}");
    const QUuid broken = QUuid::createUuid();
    writeTestFile(recordFile(broken), "not JSON");
    QDir(zoneFolder()).mkdir(upperCaseUUIDText(QUuid::createUuid()) + u".json"_s);
    QDir(server.collectionFolder()).mkdir(u"Photos"_s);

    SyncComputer b = makeComputer(server);
    const SyncLogCapture log;
    b.fetch();

    ASSERT_EQ(b.delegate->fetchedRecords().size(), 1u);
    EXPECT_EQ(b.delegate->fetchedRecords()[0].recordID(), recordIDOf(id));
    const auto appeared = b.delegate->eventsOf<SyncFetchedDatabaseChangesEvent>();
    ASSERT_EQ(appeared.size(), 1u);
    EXPECT_EQ(appeared[0].modifications, std::vector<SyncZoneID>{SyncZoneID{membershipZone}});
    // The broken file has a valid record name, so it is skipped with a log line that names it.
    EXPECT_TRUE(log.lines().join(u'\n').contains(upperCaseUUIDText(broken)));
}

// System fields carry the type, the ID and the server's fields, but not the values. Bytes in
// another format must be refused with invalidArguments instead of giving a half-filled record.
TEST(SyncRecordSystemFields, RoundTripAndRefuseOtherBytes) {
    SyncRecord record = membershipLikeRecord(QUuid::createUuid(), 1, u"Name"_s);
    record.setServerFields(SyncRecordServerFields{u"ChannelMembership/X.json"_s,
                                                  u"\"7-662bd2da84081\""_s, QUuid::createUuid()});

    const SyncRecord restored = SyncRecord::fromEncodedSystemFields(record.encodeSystemFields());
    EXPECT_EQ(restored.recordType(), record.recordType());
    EXPECT_EQ(restored.recordID(), record.recordID());
    EXPECT_EQ(restored.serverFields(), record.serverFields());
    EXPECT_TRUE(restored.fields().empty());

    // Tries empty input, the opening of a binary property list, and JSON that is well formed but
    // names another format.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("bplist00"),
                                    QByteArray("{\"format\":\"other\",\"recordType\":\"A\"}")}) {
        try {
            SyncRecord::fromEncodedSystemFields(bytes);
            FAIL() << bytes.constData();
        } catch (const SyncError& error) {
            EXPECT_EQ(error.code(), SyncError::Code::invalidArguments);
        }
    }
}

// Checks the state container alone: the order and uniqueness of pending changes, when the change
// handler runs, and that a decoded state equals the one encoded.
TEST(SyncEngineStateTest, KeepsPendingChangesInOrderOnceEachAndRoundTrips) {
    SyncEngineState state;
    int changes = 0;
    state.setChangeHandler([&changes] { ++changes; });
    const SyncPendingRecordSave first{recordIDOf(QUuid::createUuid())};
    const SyncPendingRecordSave second{recordIDOf(QUuid::createUuid())};
    // The second entry for the same record is dropped and the first keeps its place, so the queue
    // becomes second, first.
    state.addPendingRecordZoneChanges({second, first, second});
    state.addPendingRecordZoneChanges({first});
    state.addPendingDatabaseChanges({SyncPendingZoneSave{SyncZoneID{membershipZone}}});
    state.setAccountID(u"ACCOUNT"_s);
    state.setZoneToken(
        membershipZone,
        SyncZoneChangeToken{QUuid::createUuid(), u"W/\"1\""_s, {{u"A"_s, u"\"2\""_s}}});

    // The parentheses keep the preprocessor from splitting the macro's arguments at the comma
    // inside the braces.
    EXPECT_EQ(state.pendingRecordZoneChanges(), (std::vector{second, first}));
    // Five calls change the state above, but adding first again alters nothing and does not run
    // the handler. Adding two records in one call counts once.
    EXPECT_EQ(changes, 4);
    const SyncEngineState restored = SyncEngineState::decode(state.serialization());
    EXPECT_EQ(restored.pendingRecordZoneChanges(), state.pendingRecordZoneChanges());
    EXPECT_EQ(restored.pendingDatabaseChanges(), state.pendingDatabaseChanges());
    EXPECT_EQ(restored.accountID(), state.accountID());
    EXPECT_EQ(restored.zoneTokens(), state.zoneTokens());

    state.removePendingRecordZoneChanges({second});
    EXPECT_EQ(state.pendingRecordZoneChanges(), std::vector{first});
}

// The engine's own timing: a fetch every five minutes, a send two seconds after changes, and at
// least a minute's pause after a failure.
TEST(WebDAVSyncTiming, PollsEveryFiveMinutesSendsAfterTwoSecondsAndPausesAMinute) {
    // Left untouched on purpose: the timer tests set their own short delays, so the defaults are
    // checked here.
    const WebDAVSyncTiming timing;
    EXPECT_EQ(timing.pollInterval, std::chrono::minutes(5));
    EXPECT_EQ(timing.sendDelay, std::chrono::seconds(2));
    EXPECT_EQ(timing.failureDelay, std::chrono::seconds(60));
    EXPECT_TRUE(timing.automatic);
}

} // namespace
} // namespace orrisweave
