/*
 * Checks how a library merges membership records received from an account's sync, confirms records
 * it has sent, and keeps a separate archive per account. A common starting file combines
 * installed, followed and removed Channels with pending marks and sync bookkeeping. Tests run an
 * operation on a library over in-memory storage, then compare the live state with what a second
 * library loads from the same contents. Failing operations are wrapped in a helper that also
 * checks the shown snapshot and the content generation. The last tests feed seeded random batches
 * to the library and compare the result with a plain version of the merge rule.
 */
#include "core/library/installation_library.h"
#include "core/model/contract_error.h"
#include "core/model/uuid_text.h"
#include "core/network/installation_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

const ChannelURL firstAddress = testURL(u"https://first.example.com/channel"_s);
const ChannelURL followedAddress = testURL(u"https://third.example.com/"_s);
const Instant soon = Instant::fromSecondsSince1970(1'800'000'000);

std::vector<QUuid> idsOf(const std::vector<ChannelMembership>& records) {
    std::vector<QUuid> ids;
    for (const ChannelMembership& record : records) {
        ids.push_back(record.id);
    }
    return ids;
}

// Comparing by id ignores the position of the records, which a merge may change even when their
// values stay the same.
std::map<QUuid, ChannelMembership> recordsByID(const ChannelInstallationLibrary& library) {
    std::map<QUuid, ChannelMembership> byID;
    for (const ChannelMembership& record : library.membershipRecords()) {
        byID.insert_or_assign(record.id, record);
    }
    return byID;
}

// The mutation id is random, so two calls with equal arguments give different records. Keep the
// returned object when the stored record is to be compared with it later.
ChannelMembership recordOf(const QUuid& id, qint64 version, bool isRemoved = false,
                           const ChannelURL& address = followedAddress) {
    return {id, address, u"Received"_s, isRemoved, version, QUuid::createUuid()};
}

// Account A's file: the first Channel installed and shown (a saved location, a schedule), a
// second one installed, a Channel followed without content with its retry schedule, a removed
// one, and sync bookkeeping.
InstallationFile accountFile(std::optional<QString> accountID) {
    InstalledChannel first =
        installedChannel({firstID, firstRevision, u"First"_s, {readingView, otherView}},
                         firstAddress.absoluteString());
    // The location, the sidebar state and the schedule must be set before the Channel is passed to
    // fileWith() below, which receives a copy.
    first.viewLocations = ChannelViewLocations{
        {readingView, {firstID, readingView, {chainCollectionID(0), chainCollectionID(1)}, {}}}};
    first.sidebar = {true, readingView};
    first.refreshSchedule = ChannelRefreshScheduleState{soon, 2, std::nullopt};
    const InstalledChannel second = installedChannel(
        {secondID, secondRevision, u"Second"_s, {readingView}}, u"https://second.example.com/"_s);
    InstallationFile file = fileWith({first, second});
    // The active location is the saved location of the first Channel's view, so the two agree in
    // the starting file.
    file.activeLocation = first.viewLocations->at(readingView);
    // Version 3 matters to the merge tests: a received version 4 replaces this record, and a lower
    // one loses to it.
    file.membership->records.push_back(
        {followedID, followedAddress, u"Followed"_s, false, 3, QUuid::createUuid()});
    file.membership->order.push_back(followedID);
    file.membership->records.push_back({removedID, testURL(u"https://gone.example.com/"_s),
                                        u"Gone"_s, true, 2, QUuid::createUuid()});
    // The second Channel is left out, so a test can see a merge add its mark. The other two show
    // marks being cleared or kept.
    file.membership->pending = {firstID, followedID};
    file.membership->metadata = {
        std::move(accountID), QByteArray("engine state"), {{firstID, QByteArray("first fields")}}};
    file.pendingContentSchedules =
        ChannelPendingContentSchedules{{followedID, {soon, 1, std::nullopt}}};
    return file;
}

class MembershipSyncTest : public ::testing::Test {
protected:
    void SetUp() override { open(accountFile(u"_accountA"_s)); }

    // Contents and library are replaced together. The library gets its state by decoding the
    // bytes, as it would at a normal start, and the save counter begins anew.
    void open(const InstallationFile& file) {
        contents = std::make_shared<MemoryStorage::Contents>();
        contents->bytes = file.encodedData();
        library = openLibrary(contents);
    }

    // Refers to the library's current state, so a later operation changes what is seen through it.
    // Tests that need the earlier value copy the record or the list first.
    const ChannelMembershipState& state() const { return *library->file().membership; }

    // Runs an operation that must fail and checks that neither memory nor storage changed.
    template <typename Error, typename Operation>
    std::optional<Error> failureChangingNothing(Operation operation) {
        // The first Channel must be installed when this is called, because its snapshot is read
        // before and after. That second read would throw if the failed operation had dropped the
        // Channel from memory. The unchanged generation shows that the loaded content was not
        // replaced by an equal copy either.
        const InstallationFile before = library->file();
        const std::optional<QByteArray> stored = contents->bytes;
        const ChannelSnapshotPtr displayed = library->displayedSnapshot(firstID);
        const QUuid generation = InstallationLibraryTesting::contentGeneration(*library);
        std::optional<Error> error = errorOf<Error>(operation);
        EXPECT_EQ(library->file(), before);
        EXPECT_EQ(contents->bytes, stored);
        EXPECT_EQ(library->displayedSnapshot(firstID), displayed);
        EXPECT_EQ(InstallationLibraryTesting::contentGeneration(*library), generation);
        return error;
    }

    std::shared_ptr<MemoryStorage::Contents> contents;
    std::unique_ptr<ChannelInstallationLibrary> library;
};

TEST_F(MembershipSyncTest, SavingTheFileWritesItUnchanged) {
    runTask(library->saveFile());

    EXPECT_EQ(InstallationFile::decodedData(*contents->bytes).membership, state());
}

// The save a start makes writes only what the file lacks: repairs of loading (also those of the
// Channels checked in the background, which it waits for) or a file that does not exist yet.
TEST_F(MembershipSyncTest, SavingTheFileWritesOnlyWhatTheFileLacks) {
    const InstallationFile stored =
        fileWith({installedChannel({firstID, firstRevision, u"First"_s, {readingView}},
                                   firstAddress.absoluteString()),
                  installedChannel({secondID, secondRevision, u"Second"_s, {readingView}},
                                   u"https://second.example.com/"_s)});
    // The stored file lacks a value that loading fills in again, so memory ends up holding more
    // than the file and a save is due.
    InstallationFile unrepaired = stored;
    unrepaired.channels[1].initialRevision.reset();
    InstallationFile withoutRecords = stored;
    withoutRecords.membership.reset();
    using Loading = ChannelInstallationLibrary::ContentLoading;
    const struct {
        const char* name;
        std::optional<InstallationFile> file;
        Loading loading;
        bool written;
    } cases[] = {
        {"a file as the library writes it", stored, Loading::immediate, false},
        {"the same, checked in the background", stored, Loading::deferred, false},
        {"a Channel loading repairs", unrepaired, Loading::immediate, true},
        {"the same, repaired in the background", unrepaired, Loading::deferred, true},
        {"a file without membership records", withoutRecords, Loading::immediate, true},
        {"no file", std::nullopt, Loading::immediate, true},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        contents = std::make_shared<MemoryStorage::Contents>();
        // Leaving the bytes unset stands for a first start without a file.
        if (example.file) {
            contents->bytes = example.file->encodedData();
        }
        library = openLibrary(contents, example.loading);

        // The task also waits for Channels that are still being checked in the background. A save
        // made earlier would miss their repairs, and the loading flag checked below would still be
        // set.
        runTask(library->saveFile());

        EXPECT_EQ(contents->saves, example.written ? 1 : 0);
        EXPECT_FALSE(library->isLoadingContent());
        // What was written holds what memory holds: the next start writes nothing.
        library = openLibrary(contents, example.loading);
        runTask(library->saveFile());
        // The counter belongs to the shared contents and continues across libraries, so a repaired
        // file must still show 1 here, not 2.
        EXPECT_EQ(contents->saves, example.written ? 1 : 0);
    }
}

TEST_F(MembershipSyncTest, TheSyncBookkeepingIsReplacedAsAWhole) {
    // The starting file has an account id, an engine state and fields for the first Channel. None
    // of them may remain after the update, including the account id, which is replaced by no
    // value.
    const ChannelMembershipSyncMetadata metadata{
        std::nullopt, QByteArray("new state"), {{secondID, QByteArray("second fields")}}};

    runTask(library->updateMembershipSyncMetadata(metadata));

    EXPECT_EQ(library->membershipSyncMetadata(), metadata);
    EXPECT_EQ(openLibrary(contents)->membershipSyncMetadata(), metadata);
}

TEST_F(MembershipSyncTest, TheHigherVersionWinsAndALocalWinnerIsSentAgain) {
    const ChannelMembership newer = recordOf(followedID, 4);
    const ChannelMembership older = recordOf(secondID, 0);
    const ChannelMembership storedSecond = *state().record(secondID);
    // Clearing the bookkeeping removes the first Channel's fields, so the exact comparison of the
    // map below sees only what the merge adds.
    runTask(library->updateMembershipSyncMetadata({u"_accountA"_s, std::nullopt, {}}));

    runTask(
        library->applyRemoteMemberships({newer, older}, {{secondID, QByteArray("lost fields")}}));

    EXPECT_EQ(*state().record(followedID), newer);
    // The followed Channel was pending with version 3. The received version 4 replaces that
    // record, so the local change has nothing left to send.
    EXPECT_FALSE(state().pending.contains(followedID));
    EXPECT_EQ(*state().record(secondID), storedSecond);
    // The second Channel was not pending before. Its stored record beats the received version 0,
    // and the mark makes sure the winner is sent back to the account.
    EXPECT_TRUE(state().pending.contains(secondID));
    // The system fields of the record that lost are kept all the same.
    EXPECT_EQ(state().metadata.systemFields,
              (std::map<QUuid, QByteArray>{{secondID, QByteArray("lost fields")}}));
    EXPECT_EQ(library->file().starterSetupCompleted, true);
    EXPECT_EQ(openLibrary(contents)->file().membership, state());
}

TEST_F(MembershipSyncTest, ReceivingTheStoredRecordOnlyConfirmsIt) {
    const ChannelMembership stored = *state().record(firstID);
    const std::map<QUuid, ChannelMembership> recordsBefore = recordsByID(*library);
    const std::vector<QUuid> orderBefore = state().order;
    const std::vector<InstalledChannel> channelsBefore = library->channels();

    // The record is equal to the stored one, so neither side wins. The merge takes it as proof
    // that the account has it, clears the mark and replaces the system fields.
    runTask(library->applyRemoteMemberships({stored}, {{firstID, QByteArray("cloud fields")}}));

    EXPECT_FALSE(state().pending.contains(firstID));
    EXPECT_EQ(state().metadata.systemFields.at(firstID), QByteArray("cloud fields"));
    // The records are compared by id because a confirmed record may move to the end of the list.
    // Sidebar order and installed Channels are compared with their positions, which must not move.
    EXPECT_EQ(recordsByID(*library), recordsBefore);
    EXPECT_EQ(state().order, orderBefore);
    EXPECT_EQ(library->channels(), channelsBefore);
}

TEST_F(MembershipSyncTest, AReceivedRemovalDropsTheShownChannelAndItsState) {
    // The test depends on the removed Channel being the shown one; otherwise the missing location
    // below would prove nothing.
    ASSERT_EQ(library->activeLocation()->channelID, firstID);

    runTask(library->applyRemoteMemberships(
        {recordOf(firstID, 2, true), recordOf(followedID, 4, true)}, {}));

    EXPECT_EQ(library->file().channel(firstID), nullptr);
    EXPECT_EQ(library->activeLocation(), std::nullopt);
    // The map is still present but empty, since its only entry belonged to the followed Channel
    // that was removed.
    EXPECT_EQ(library->file().pendingContentSchedules, ChannelPendingContentSchedules{});
    EXPECT_EQ(idsOf(library->memberships()), std::vector{secondID});
    EXPECT_EQ(state().order, std::vector{secondID});
    // The record stays, marked as removed, while the content and the place in the sidebar go. An
    // older record that still follows the Channel can then lose against it.
    EXPECT_TRUE(state().record(firstID)->isRemoved);
    for (const QUuid& id : {firstID, followedID}) {
        // One of the two had content and the other did not, but after removal both answer alike:
        // not installed, with no manifest address and no schedule.
        EXPECT_EQ(errorOf<ChannelInstallationError>([&] { library->displayedSnapshot(id); }),
                  ChannelInstallationError::notInstalled(id));
        EXPECT_EQ(library->displayedManifestURL(id), std::nullopt);
        EXPECT_EQ(library->refreshSchedule(id), std::nullopt);
    }
    EXPECT_FALSE(InstallationLibraryTesting::snapshots(*library).contains(firstID));
    EXPECT_NE(library->displayedSnapshot(secondID), nullptr);
    const auto reopened = openLibrary(contents);
    EXPECT_EQ(reopened->file(), library->file());
}

TEST_F(MembershipSyncTest, NewChannelsJoinTheSidebarInIdOrderWhateverTheDelivery) {
    const QUuid lowID(u"a0000000-0000-4000-8000-00000000000a"_s);
    const QUuid highID(u"e0000000-0000-4000-8000-00000000000e"_s);

    // The higher id is delivered first, yet the lower one joins first. Only newcomers are ordered
    // by id: they go after the existing three, which keep their places although their ids begin
    // with c.
    runTask(library->applyRemoteMemberships({recordOf(highID, 1), recordOf(lowID, 1)}, {}));

    EXPECT_EQ(state().order, (std::vector{firstID, secondID, followedID, lowID, highID}));
    EXPECT_EQ(library->installURL(lowID), followedAddress);
    // A Channel that is followed but has no content gives a different error from one that is not
    // followed at all.
    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { library->displayedSnapshot(lowID); }),
              ChannelInstallationError::contentUnavailable(lowID));
}

TEST_F(MembershipSyncTest, AnInvalidRecordIsRefusedOnItsOwnAndTheRestOfItsBatchIsStored) {
    // These records are valid except for the name they are given, so the name alone causes the
    // refusal.
    const auto named = [](const QUuid& id, const QString& name) {
        ChannelMembership record = recordOf(id, 1);
        record.displayName = name;
        return record;
    };
    const QUuid withNUL = QUuid::createUuid();
    const QUuid withSurrogate = QUuid::createUuid();
    const ChannelMembership firstRecord = recordOf(firstID, 5);
    const ChannelMembership secondRecord = recordOf(secondID, 5);
    // Valid records stand at both ends of the batch, so stopping at the first bad one would lose
    // the last record.
    const std::vector<ChannelMembership> batch = {
        firstRecord,
        named(unknownID, QString()),
        // The storage file cannot hold these names, which failed the whole batch on writing.
        named(withNUL, u"before"_s + QChar(u'\0') + u"after"_s),
        named(withSurrogate, u"a"_s + QChar(0xD800)),
        secondRecord,
    };
    // Two refused records bring system fields as well. These must be dropped with them, or the
    // bookkeeping would hold fields for Channels without a record.
    const std::map<QUuid, QByteArray> fields = {
        {secondID, "second fields"}, {withNUL, "refused fields"}, {withSurrogate, "refused"}};

    // An error still reaches the caller, but only after the valid records were stored. A caller
    // must not take it to mean that nothing changed.
    EXPECT_EQ(errorOf<ChannelInstallationError>(
                  [&] { runTask(library->applyRemoteMemberships(batch, fields)); }),
              ChannelInstallationError::invalidStorage(u"invalid Channel membership"_s));

    const std::map<QUuid, ChannelMembership> stored = recordsByID(*library);
    EXPECT_EQ(stored.at(firstID), firstRecord);
    EXPECT_EQ(stored.at(secondID), secondRecord);
    for (const QUuid& refused : {unknownID, withNUL, withSurrogate}) {
        EXPECT_FALSE(stored.contains(refused));
        EXPECT_FALSE(state().metadata.systemFields.contains(refused));
    }
    EXPECT_EQ(state().metadata.systemFields.at(secondID), QByteArray("second fields"));
    EXPECT_EQ(openLibrary(contents)->file(), library->file());

    const ChannelMembership followedRecord = recordOf(followedID, 7);
    // A plain http address is refused with another error type, and here the bad record comes
    // first. The record after it is stored all the same.
    EXPECT_TRUE(errorOf<ChannelContractError>([&] {
                    runTask(library->applyRemoteMemberships(
                        {recordOf(unknownID, 1, false, testURL(u"http://plain.example.com/"_s)),
                         followedRecord},
                        {}));
                }).has_value());
    EXPECT_EQ(recordsByID(*library).at(followedID), followedRecord);
}

TEST_F(MembershipSyncTest, AFailedWriteOfAMergeKeepsEverything) {
    contents->failSaves = true;

    EXPECT_TRUE(failureChangingNothing<std::runtime_error>([&] {
                    // Version 9 would win and remove the shown Channel. With the write failing,
                    // the Channel, its snapshot and the generation must stay as they were.
                    runTask(library->applyRemoteMemberships({recordOf(firstID, 9, true)}, {}));
                }).has_value());
}

TEST_F(MembershipSyncTest, ConfirmingClearsThePendingMarkOnlyForTheRecordStillStored) {
    // This copy plays the record that was handed out for sending. It equals the stored one, so the
    // confirmation may clear the mark.
    const ChannelMembership sent = *state().record(firstID);

    runTask(library->confirmSentMembership(sent, QByteArray("saved fields")));

    EXPECT_FALSE(state().pending.contains(firstID));
    EXPECT_EQ(state().metadata.systemFields.at(firstID), QByteArray("saved fields"));

    // The record changed while it was on its way: it stays to be sent.
    const ChannelMembership sentBefore = *state().record(followedID);
    InstallationFile changed = library->file();
    // The new name gives the stored record different values from the copy taken just above.
    // Persisting it puts the change in place as if it had happened during sending.
    ChannelInstallationLibrary::recordMembershipChange(changed, followedID, followedAddress,
                                                       u"Renamed"_s, false, false);
    InstallationLibraryTesting::persistFile(*library, std::move(changed));

    // The confirmation is for the older record, so the mark stays. The system fields are taken
    // over anyway, as they are in a merge for a record that lost.
    runTask(library->confirmSentMembership(sentBefore, QByteArray("stale fields")));

    EXPECT_TRUE(state().pending.contains(followedID));
    EXPECT_EQ(state().metadata.systemFields.at(followedID), QByteArray("stale fields"));
    EXPECT_EQ(openLibrary(contents)->file().membership, state());
}

TEST_F(MembershipSyncTest, ConfirmingARecordThatDiffersInAnyFieldKeepsItPending) {
    const ChannelMembership stored = *state().record(followedID);
    // Each copy differs from the stored record in exactly one field. The first has a version of 4
    // against the stored 3, so even a higher version does not count as a confirmation; the whole
    // record has to match.
    std::vector<ChannelMembership> variants(5, stored);
    variants[0].version += 1;
    variants[1].isRemoved = true;
    variants[2].mutationID = QUuid::createUuid();
    variants[3].installURL = testURL(u"https://elsewhere.example.com/"_s);
    variants[4].displayName = u"Other name"_s;
    for (const ChannelMembership& sent : variants) {
        runTask(library->confirmSentMembership(sent, QByteArray("fields")));
        EXPECT_TRUE(state().pending.contains(followedID));
    }
}

TEST_F(MembershipSyncTest, TheFirstAccountIsRecordedAndTheSameOneWritesNothing) {
    open(accountFile(std::nullopt));

    // Returns false because no other account's data was brought in. The Channels stay and now
    // belong to this account, while the engine state from the time without an account is dropped.
    EXPECT_FALSE(runTask(library->switchAccountArchive(u"_accountA"_s)));

    EXPECT_EQ(library->membershipSyncMetadata().accountID, u"_accountA"_s);
    EXPECT_EQ(library->membershipSyncMetadata().engineState, std::nullopt);
    EXPECT_EQ(library->channels().size(), 2u);
    EXPECT_EQ(openLibrary(contents)->membershipSyncMetadata(), library->membershipSyncMetadata());

    const int saves = contents->saves;
    EXPECT_FALSE(runTask(library->switchAccountArchive(u"_accountA"_s)));
    // Naming the account that is already active must not cause a save.
    EXPECT_EQ(contents->saves, saves);
}

TEST_F(MembershipSyncTest, SwitchingToANewAccountStartsEmptyAndBackRestoresTheFirstExactly) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Channels.plist"_s);
    FileChannelInstallationStorage(path).save(accountFile(u"_accountA"_s).encodedData());
    // Each call opens a new library on the same path, which shows what was really written,
    // independent of the library under test.
    const auto fileLibrary = [&] {
        return openLibrary(std::make_unique<FileChannelInstallationStorage>(path));
    };
    library = fileLibrary();
    // Taken after loading, so that it can be compared with the state after returning to this
    // account.
    const InstallationFile accountA = library->file();

    EXPECT_TRUE(runTask(library->switchAccountArchive(u"_accountB"_s)));

    EXPECT_TRUE(library->channels().empty());
    EXPECT_TRUE(library->membershipRecords().empty());
    EXPECT_EQ(library->activeLocation(), std::nullopt);
    // A new account is empty but counts as set up, so the starter Channels are not installed into
    // it.
    EXPECT_EQ(library->file().starterSetupCompleted, true);
    EXPECT_EQ(library->membershipSyncMetadata(),
              (ChannelMembershipSyncMetadata{u"_accountB"_s, std::nullopt, {}}));
    ASSERT_TRUE(library->file().accountArchives.has_value());
    // Only the account that was left is archived. The active one lives in the file itself.
    EXPECT_EQ(library->file().accountArchives->size(), 1u);
    EXPECT_TRUE(library->file().accountArchives->contains(u"_accountA"_s));
    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { library->displayedSnapshot(firstID); }),
              ChannelInstallationError::notInstalled(firstID));
    EXPECT_EQ(fileLibrary()->file(), library->file());

    // Account B follows a Channel of its own.
    runTask(library->applyRemoteMemberships({recordOf(unknownID, 1)}, {}));
    library->selectChannel(unknownID);
    // The copy is taken after the merge and the selection, because the archive made by the next
    // switch is compared with this state.
    const InstallationFile accountB = library->file();

    EXPECT_TRUE(runTask(library->switchAccountArchive(u"_accountA"_s)));

    InstallationFile expected = accountA;
    // The engine state is the one part of the account that does not come back. Records, pending
    // marks, system fields, locations and schedules must all be equal to before.
    expected.membership->metadata.engineState.reset();
    // The archives are copied from the actual result, since they now hold account B instead of
    // nothing. Their content is checked separately below.
    expected.accountArchives = library->file().accountArchives;
    EXPECT_EQ(library->file(), expected);
    EXPECT_EQ(fileLibrary()->file(), expected);
    EXPECT_EQ(library->activeLocation(), accountA.activeLocation);
    EXPECT_EQ(library->displayedSnapshot(firstID)->publication.id, firstRevision);
    EXPECT_EQ(library->displayedManifestURL(firstID), firstAddress);
    EXPECT_EQ(library->refreshSchedule(followedID), (ChannelRefreshScheduleState{soon, 1, {}}));
    // Returning takes account A's archive out and puts account B's in, so the count stays at one.
    ASSERT_EQ(library->file().accountArchives->size(), 1u);
    InstallationFile archivedB =
        InstallationFile::decodedData(library->file().accountArchives->at(u"_accountB"_s));
    InstallationFile expectedB = accountB;
    // An archive does not contain other archives. While account B was active its file held account
    // A's, which has to be left out of the comparison; nesting them would make the file grow with
    // each switch.
    expectedB.accountArchives.reset();
    EXPECT_EQ(archivedB, expectedB);
}

TEST_F(MembershipSyncTest, AnArchiveThatDoesNotLoadChangesNothing) {
    InstallationFile file = accountFile(u"_accountA"_s);
    // The outer file is valid and opens normally. The bad bytes are only met when the switch tries
    // to decode this archive.
    file.accountArchives = ChannelAccountArchives{{u"_accountB"_s, QByteArray("not a file")}};
    open(file);

    EXPECT_TRUE(failureChangingNothing<std::exception>([&] {
                    runTask(library->switchAccountArchive(u"_accountB"_s));
                }).has_value());
    EXPECT_EQ(library->membershipSyncMetadata().accountID, u"_accountA"_s);
}

// The archive passes the check with the standard limits but not this library's own, stricter
// decoder: the rebuild fails, and it fails before anything was written.
TEST_F(MembershipSyncTest, AFailingRebuildOfTheNewAccountLeavesFileAndMemoryAsTheyWere) {
    InstallationFile archivedB;
    archivedB.channels = {
        installedChannel({unknownID, secondRevision, u"Two views"_s, {readingView, otherView}},
                         u"https://new.example.com/"_s)};
    archivedB.membership =
        ChannelMembershipState{{followedRecord(archivedB.channels.front())}, {}, {unknownID}, {}};
    InstallationFile accountA = fileWith({installedChannel(
        {firstID, firstRevision, u"One view"_s, {readingView}}, firstAddress.absoluteString())});
    accountA.membership->metadata.accountID = u"_accountA"_s;
    accountA.accountArchives = ChannelAccountArchives{{u"_accountB"_s, archivedB.encodedData()}};
    contents = std::make_shared<MemoryStorage::Contents>();
    contents->bytes = accountA.encodedData();
    ChannelClientLimits oneView = ChannelClientLimits::standard();
    // Account A's Channel has one view and loads under this limit. The archived Channel has two
    // and is refused only when the switch builds its content.
    oneView.maximumViews = 1;
    // Built directly instead of through openLibrary(), so that the decoder with the stricter limit
    // can be passed in.
    library = std::make_unique<ChannelInstallationLibrary>(
        std::make_unique<MemoryStorage>(contents), nullptr, ChannelManifestDecoder(oneView),
        [] { return Instant::now(); });

    EXPECT_TRUE(failureChangingNothing<ChannelContractError>([&] {
                    runTask(library->switchAccountArchive(u"_accountB"_s));
                }).has_value());
    // No save was even attempted, so the order is to build the new account's content first and
    // write afterwards. The reverse order would leave the file on an account that cannot be shown.
    EXPECT_EQ(contents->saves, 0);
    EXPECT_EQ(library->membershipSyncMetadata().accountID, u"_accountA"_s);
}

TEST_F(MembershipSyncTest, AFailedWriteOfASwitchKeepsTheAccountAndASecondTrySucceeds) {
    contents->failSaves = true;

    EXPECT_TRUE(failureChangingNothing<std::runtime_error>([&] {
                    runTask(library->switchAccountArchive(u"_accountB"_s));
                }).has_value());

    contents->failSaves = false;
    // The second try runs on the same library and returns true, so the failed one left neither a
    // half-made archive nor the new account id behind.
    EXPECT_TRUE(runTask(library->switchAccountArchive(u"_accountB"_s)));
    EXPECT_EQ(library->membershipSyncMetadata().accountID, u"_accountB"_s);
}

// Random batches of received records over a few Channels, with few versions, mutation ids,
// addresses and names, so that every rule of the merge order comes into play.
class MergeProperty {
public:
    // The seed fixes the sequence of draws. With the same standard library, the seed shown by a
    // failing test's trace gives the same records, shuffles and cuts again.
    explicit MergeProperty(unsigned seed) : random_(seed) {}

    std::vector<ChannelMembership> records(int count) {
        // Four of these Channels have a record in the starting file and the fifth is new, so both
        // replacing and joining occur.
        static const QUuid ids[] = {firstID, secondID, followedID, removedID, unknownID};
        static const QUuid mutations[] = {QUuid(u"a0000000-0000-4000-8000-000000000001"_s),
                                          QUuid(u"b0000000-0000-4000-8000-000000000002"_s)};
        static const ChannelURL addresses[] = {testURL(u"https://a.example.com/"_s),
                                               testURL(u"https://b.example.com/"_s)};
        static const QString names[] = {u"a"_s, u"b"_s};
        std::vector<ChannelMembership> made;
        for (int index = 0; index < count; ++index) {
            // Braces evaluate their items from left to right, so the draws happen in a fixed
            // order; moving or adding one changes what every seed produces. About one record in
            // three is a removal. Versions run from 0 to 3 and often tie, which leaves the
            // decision to the other fields.
            made.push_back({ids[pick(5)], addresses[pick(2)], names[pick(2)], pick(3) == 0,
                            qint64(pick(4)), mutations[pick(2)]});
        }
        return made;
    }

    // Works on its own copy and moves the generator forward, so a second call with the same list
    // usually gives another order.
    std::vector<ChannelMembership> shuffled(std::vector<ChannelMembership> records) {
        std::shuffle(records.begin(), records.end(), random_);
        return records;
    }

    // The records cut into one to four batches at random places.
    std::vector<std::vector<ChannelMembership>> batches(const std::vector<ChannelMembership>& all) {
        std::vector<std::vector<ChannelMembership>> cut(1);
        for (const ChannelMembership& record : all) {
            // Before each record there is a one in four chance of starting a new batch, until
            // there are four. The order of the records is kept. A cut before the very first record
            // leaves an empty first batch, so merging an empty list is covered too.
            if (cut.size() < 4 && pick(4) == 0) {
                cut.emplace_back();
            }
            cut.back().push_back(record);
        }
        return cut;
    }

private:
    // Draws from 0 to count - 1 with equal chance, so count must be at least 1.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    std::mt19937 random_;
};

// Per Channel, the record that wins the merge order among the stored and the received ones.
std::map<QUuid, ChannelMembership> winners(const std::vector<ChannelMembership>& stored,
                                           const std::vector<ChannelMembership>& received) {
    std::map<QUuid, ChannelMembership> best;
    for (const auto* list : {&stored, &received}) {
        for (const ChannelMembership& record : *list) {
            const auto found = best.find(record.id);
            // An equal record does not replace the one already found. The result is independent of
            // the input order as long as, of two different records with one id, exactly one
            // supersedes the other.
            if (found == best.end() || record.supersedes(found->second)) {
                best.insert_or_assign(record.id, record);
            }
        }
    }
    return best;
}

// The merge rule applied the plain way: the received records sorted by id text and from the
// weakest to the strongest, then merged one at a time over whole lists.
void mergeByRule(InstallationFile& file, std::vector<ChannelMembership> received) {
    // Comparing the id as text fixes the order in which new Channels join the sidebar. Within one
    // id the strongest record comes last, so it has the final say on the stored record and on the
    // pending mark.
    std::stable_sort(received.begin(), received.end(), [](const auto& a, const auto& b) {
        if (a.id != b.id) {
            return upperCaseUUIDText(a.id) < upperCaseUUIDText(b.id);
        }
        return b.supersedes(a);
    });
    ChannelMembershipState& state = *file.membership;
    for (const ChannelMembership& record : received) {
        // The pointer leads into the record list, so it may only be used before the erase further
        // down.
        const ChannelMembership* stored = state.record(record.id);
        // A different record that loses only sets the mark. An equal one passes on and counts as a
        // confirmation. With version 3 stored, a received version 1 sets the mark; if the stored
        // record itself follows in the same batch, the mark is cleared again.
        if (stored != nullptr && !(*stored == record) && stored->supersedes(record)) {
            state.pending.insert(record.id);
            continue;
        }
        // Erasing and appending moves the record to the end even when its value is unchanged, so
        // the list ends in the order in which records were taken over.
        std::erase_if(state.records, [&](const auto& other) { return other.id == record.id; });
        state.records.push_back(record);
        state.pending.erase(record.id);
        // A removal takes effect even if a stronger record for the same Channel follows. For the
        // first Channel, a removal at version 2 and then a following record at version 3 drop its
        // content and its place; the later record puts it back at the end of the sidebar, without
        // content.
        if (record.isRemoved) {
            std::erase(state.order, record.id);
            std::erase_if(file.channels,
                          [&](const auto& channel) { return channel.id == record.id; });
        } else if (std::find(state.order.begin(), state.order.end(), record.id) ==
                   state.order.end()) {
            state.order.push_back(record.id);
        }
    }
}

TEST(MembershipMergePropertyTest, KeepsTheRecordOrderSidebarAndChannelsOfThePlainRule) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        MergeProperty property(seed);
        // Sixteen records over five Channels mean about three for each, so several steps per
        // Channel are usual within one batch.
        const std::vector<ChannelMembership> received = property.records(16);
        InstallationFile expected = accountFile(u"_accountA"_s);
        const auto library = openLibrary(expected);

        // The library gets the records shuffled and the plain rule gets them as made. Both must
        // agree on positions as well as values, so the library has to sort the batch itself.
        runTask(library->applyRemoteMemberships(property.shuffled(received), {}));
        mergeByRule(expected, received);

        EXPECT_EQ(library->file().membership->records, expected.membership->records);
        EXPECT_EQ(library->file().membership->order, expected.membership->order);
        EXPECT_EQ(library->file().membership->pending, expected.membership->pending);
        // Only the ids of the installed Channels are compared, which covers both which ones remain
        // and their order.
        std::vector<QUuid> installed;
        for (const InstalledChannel& channel : library->file().channels) {
            installed.push_back(channel.id);
        }
        std::vector<QUuid> expectedInstalled;
        for (const InstalledChannel& channel : expected.channels) {
            expectedInstalled.push_back(channel.id);
        }
        EXPECT_EQ(installed, expectedInstalled);
    }
}

TEST(MembershipMergePropertyTest, OneBatchInAnyOrderEndsInTheSameFile) {
    // Both libraries receive the same system fields, so the bookkeeping is part of the comparison
    // of the whole files.
    const std::map<QUuid, QByteArray> fields = {{firstID, QByteArray("x")},
                                                {unknownID, QByteArray("y")}};
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        MergeProperty property(seed);
        const std::vector<ChannelMembership> received = property.records(10);
        const InstallationFile start = accountFile(u"_accountA"_s);
        const auto one = openLibrary(start);
        const auto other = openLibrary(start);

        // Each call shuffles anew, so the two libraries usually see different deliveries of one
        // batch.
        runTask(one->applyRemoteMemberships(property.shuffled(received), fields));
        runTask(other->applyRemoteMemberships(property.shuffled(received), fields));

        ASSERT_EQ(one->file(), other->file());
        EXPECT_EQ(recordsByID(*one), winners(start.membership->records, received));
        // The merged file holds together: it loads again as it is.
        EXPECT_EQ(openLibrary(one->file())->file(), one->file());
    }
}

TEST(MembershipMergePropertyTest, BatchesInAnyOrderKeepTheSameWinnersAndFollowedChannels) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        MergeProperty property(seed);
        const std::vector<ChannelMembership> received = property.records(12);
        const InstallationFile start = accountFile(u"_accountA"_s);
        const auto one = openLibrary(start);
        const auto other = openLibrary(start);

        // The whole list is shuffled before it is cut, so records of one Channel can be spread
        // over several batches, with the strongest in any of them.
        for (const auto& batch : property.batches(property.shuffled(received))) {
            runTask(one->applyRemoteMemberships(batch, {}));
        }
        for (const auto& batch : property.batches(property.shuffled(received))) {
            runTask(other->applyRemoteMemberships(batch, {}));
        }

        // The winners do not depend on how the records were cut, so one expectation serves both
        // libraries.
        const std::map<QUuid, ChannelMembership> expected =
            winners(start.membership->records, received);
        ASSERT_EQ(recordsByID(*one), expected);
        ASSERT_EQ(recordsByID(*other), expected);
        std::vector<QUuid> followedOne = idsOf(one->memberships());
        std::vector<QUuid> followedOther = idsOf(other->memberships());
        // Over several batches only the set of followed Channels is fixed, not the sidebar order,
        // since a Channel joins with the batch that brings it. Installed content can differ too: a
        // removal at version 2 drops it when it arrives before version 3 but is ignored when it
        // arrives after. That is why the whole files are not compared here.
        std::sort(followedOne.begin(), followedOne.end());
        std::sort(followedOther.begin(), followedOther.end());
        EXPECT_EQ(followedOne, followedOther);
        // Although the two files may differ, each must load again without a repair changing it.
        for (const auto* library : {one.get(), other.get()}) {
            EXPECT_EQ(openLibrary(library->file())->file(), library->file());
        }
    }
}

} // namespace
} // namespace orrisweave
