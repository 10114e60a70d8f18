/*
 * Checks that saving an InstallationFile keeps the library's memory and its storage in step. A
 * richly filled file goes through persistFile, which encodes it, hands the bytes to the storage
 * and then exposes the new state; a second library or a direct decode reads the result back. Most
 * of these tests use a real file in a temporary folder, while those that need a failing save or a
 * save count use MemoryStorage, whose contents the test shares with the library. The last test
 * feeds encoded bytes straight to the static archive check.
 */
#include "core/library/installation_library.h"
#include "core/library/property_list.h"
#include "tests/core/library/library_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// A file that uses every field, with instants that are not whole microseconds.
InstallationFile everyField() {
    InstalledChannel first = installedChannel({firstID,
                                               QUuid(u"f1000000-0000-4000-8000-000000000001"_s),
                                               u"First 😀"_s,
                                               {readingView, otherView}},
                                              u"https://first.example.com/channel"_s);
    first.cache.entityTag = u"W/\"abc\""_s;
    first.cache.manifestURL = testURL(u"https://cdn.example.com/first.json?v=2"_s);
    first.sidebar = {false, otherView};
    first.lastViewedRevision = QUuid(u"f0000000-0000-4000-8000-00000000000a"_s);
    // A double near 1.9 billion moves in steps of about 0.24 microseconds, so these fractions
    // survive in memory but are finer than the stored form, which makes any rounding during a save
    // visible.
    first.refreshSchedule =
        ChannelRefreshScheduleState{Instant::fromSecondsSince1970(1'893'456'000.123456789), 3,
                                    Instant::fromSecondsSince1970(1'893'457'000.987654321)};
    first.viewLocations = ChannelViewLocations{
        {readingView,
         {firstID,
          readingView,
          {chainCollectionID(0), chainCollectionID(1)},
          ChannelNavigationSelection::placement(chainPlacementID(1))}},
        {otherView, {firstID, otherView, {chainCollectionID(0)}, {}}},
    };
    // Overwrites one fingerprint so that the viewed content differs from the current content.
    // Dereferencing begin() relies on installedChannel having filled a map with at least one
    // entry.
    first.viewedInterfaceContent->begin()->second = QByteArray(32, '\x7f');
    InstalledChannel second = installedChannel(
        {secondID, QUuid(u"f2000000-0000-4000-8000-000000000002"_s), u"Second"_s, {readingView}, 1},
        u"https://second.example.com/channel"_s);
    // Leaves one optional out, so that the same file carries a channel with view locations and one
    // without.
    second.viewLocations.reset();

    InstallationFile file = fileWith({first, second});
    file.pendingLegacyChannels = {{QUuid(u"a0000000-0000-4000-8000-000000000001"_s), u"Old"_s,
                                   testURL(u"https://old.example.com/"_s)}};
    file.activeLocation = first.viewLocations->at(readingView);
    file.starterSetupCompleted = true;
    // Followed but without content: the record has a place in the order below, yet no
    // InstalledChannel has this id.
    file.membership->records.push_back({followedID, testURL(u"https://third.example.com/"_s),
                                        u"Third"_s, false, 7, QUuid::createUuid()});
    file.membership->order.push_back(followedID);
    // A removed record stays out of the order. Its version is one below the largest qint64,
    // 9'223'372'036'854'775'807, so a detour through a double would lose it.
    file.membership->records.push_back({QUuid::createUuid(),
                                        testURL(u"https://gone.example.com/"_s), u"Gone"_s, true,
                                        9'223'372'036'854'775'806, QUuid::createUuid()});
    file.membership->metadata = {
        u"_account"_s, QByteArray("engine state"), {{firstID, QByteArray("system fields")}}};
    // Lies more than 30,000 years ahead, so the test can check how an extreme date is kept.
    file.pendingContentSchedules = ChannelPendingContentSchedules{
        {followedID, {Instant::fromSecondsSince1970(1e12), 20, std::nullopt}}};
    file.accountArchives = ChannelAccountArchives{{u"_other"_s, QByteArray("archived file")}};
    return file;
}

class InstallationLibraryCommitTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running when the folder could not be
    // created.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Builds a new storage over the same path on each call, so a second library knows just what
    // the first one wrote. Nothing here creates the Support folder; saving has to.
    std::unique_ptr<ChannelInstallationLibrary> openFileLibrary() const {
        return openLibrary(std::make_unique<FileChannelInstallationStorage>(
            folder.filePath(u"Support/Channels.plist"_s)));
    }

    QTemporaryDir folder;
};

TEST_F(InstallationLibraryCommitTest, ALibraryWrittenAndReopenedIsEqualFieldByField) {
    const auto library = openFileLibrary();
    InstallationLibraryTesting::persistFile(*library, everyField());

    const auto reopened = openFileLibrary();

    // The comparison is with the first library and not with everyField(), because saving adjusts
    // the instants and everyField() draws new random UUIDs on each call.
    EXPECT_EQ(reopened->file(), library->file());
    EXPECT_EQ(reopened->channels(), library->channels());
    EXPECT_EQ(reopened->memberships(), library->memberships());
    EXPECT_EQ(reopened->pendingMemberships(), library->pendingMemberships());
    EXPECT_EQ(reopened->membershipSyncMetadata(), library->membershipSyncMetadata());
    EXPECT_EQ(reopened->pendingLegacyChannelURLs(), library->pendingLegacyChannelURLs());
    EXPECT_EQ(reopened->activeLocation(), library->activeLocation());
    EXPECT_FALSE(reopened->needsStarterChannels());
    // A fresh everyField() is good enough as the reference here, since manifest URLs and snapshots
    // do not depend on its random UUIDs.
    for (const QUuid& id : {firstID, secondID}) {
        EXPECT_EQ(reopened->displayedManifestURL(id),
                  openLibrary(everyField())->displayedManifestURL(id));
        EXPECT_TRUE(sameSnapshotContent(reopened->displayedSnapshot(id),
                                        openLibrary(everyField())->displayedSnapshot(id)));
    }
    // The instants were kept in the form the file holds, close to what was given.
    const ChannelRefreshScheduleState& schedule = *library->channels()[0].refreshSchedule;
    // The tolerance of four microseconds covers the rounding of the stored form; the next check
    // shows that converting a kept instant again leaves it as it is, so repeated saves do not
    // drift.
    EXPECT_NEAR(schedule.nextAttemptAt.secondsSince1970, 1'893'456'000.123456789, 4e-6);
    EXPECT_EQ(schedule.nextAttemptAt,
              PropertyListSerialization::storedInstant(schedule.nextAttemptAt));
    EXPECT_EQ(library->file().pendingContentSchedules->at(followedID).nextAttemptAt,
              PropertyListSerialization::storedInstant(Instant::fromSecondsSince1970(1e12)));
}

TEST_F(InstallationLibraryCommitTest, TheWrittenFileIsABinaryPropertyListOfTheFile) {
    const auto library = openFileLibrary();
    InstallationLibraryTesting::persistFile(*library, everyField());

    const QByteArray bytes =
        *FileChannelInstallationStorage(folder.filePath(u"Support/Channels.plist"_s)).load();

    // These eight bytes are the signature of a binary property list.
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    // Everything but the current fingerprints, which are never stored.
    InstallationFile stored = library->file();
    for (InstalledChannel& channel : stored.channels) {
        channel.interfaceContent.clear();
    }
    EXPECT_EQ(InstallationFile::decodedData(bytes), stored);
    // With the generation that ties the reading-state file to it.
    const std::optional<QUuid> generation = StoredInstallationFile::decodedData(bytes).generation;
    ASSERT_TRUE(generation.has_value());
    // Encoding the same file with the same generation gives identical bytes, so the output depends
    // on nothing else, such as the iteration order of a hash.
    EXPECT_EQ(bytes, library->file().encodedData(*generation));
}

TEST_F(InstallationLibraryCommitTest, InterfaceContentIsNeverWrittenAndAbsentFieldsLeaveNoKeys) {
    InstalledChannel channel = installedChannel(
        {firstID, QUuid(u"f1000000-0000-4000-8000-000000000001"_s), u"First"_s, {readingView}},
        u"https://first.example.com/"_s);
    channel.initialRevision.reset();
    channel.viewLocations.reset();
    channel.viewedInterfaceContent.reset();
    InstalledChannel withoutContent = channel;
    withoutContent.interfaceContent.clear();

    const KeyedValue encoded = channel.encode();

    // One value has current fingerprints and the other has none, so equality proves that encode()
    // leaves them out.
    EXPECT_EQ(encoded, withoutContent.encode());
    QStringList keys;
    for (const KeyedValue::Entry& entry : *encoded.asDictionary()) {
        keys << entry.first;
    }
    // Comparing lists also fixes the order of the keys, and a reset optional must be missing
    // altogether instead of present with an empty value.
    EXPECT_EQ(keys, (QStringList{u"id"_s, u"name"_s, u"installURL"_s, u"cache"_s, u"sidebar"_s}));
    EXPECT_EQ(InstalledChannel::decode(KeyedReader(encoded)), withoutContent);
    // UUID text is stored in upper case without braces, unlike QUuid's default text form.
    EXPECT_EQ(*encoded.member(u"id")->asString(), u"C1000000-0000-4000-8000-000000000001"_s);
    EXPECT_EQ(*encoded.member(u"installURL")->member(u"relative")->asString(),
              u"https://first.example.com/"_s);
}

TEST_F(InstallationLibraryCommitTest, AFailedSaveChangesNothingInMemoryOrOnDisk) {
    auto contents = std::make_shared<MemoryStorage::Contents>();
    const auto library = openLibrary(contents);
    contents->failSaves = true;

    EXPECT_THROW(InstallationLibraryTesting::persistFile(*library, everyField()),
                 std::runtime_error);

    EXPECT_TRUE(library->needsStarterChannels());
    EXPECT_TRUE(library->channels().empty());
    // A library opened on empty storage serves as the reference for untouched state.
    EXPECT_EQ(library->file(), openLibrary(std::make_shared<MemoryStorage::Contents>())->file());
    EXPECT_EQ(contents->bytes, std::nullopt);

    contents->failSaves = false;
    InstallationLibraryTesting::persistFile(*library, everyField());
    const InstallationFile saved = library->file();
    const QByteArray savedBytes = *contents->bytes;
    contents->failSaves = true;
    // Starts from the saved state and takes things away, so a library that adopted the file before
    // the save failed would show one channel instead of two.
    InstallationFile changed = saved;
    changed.channels.pop_back();
    changed.activeLocation.reset();

    EXPECT_THROW(InstallationLibraryTesting::persistFile(*library, changed), std::runtime_error);

    EXPECT_EQ(library->file(), saved);
    EXPECT_EQ(library->channels().size(), 2u);
    EXPECT_EQ(contents->bytes, savedBytes);
    // The counter includes failed attempts: one failure, one success, one more failure.
    EXPECT_EQ(contents->saves, 3);
}

TEST_F(InstallationLibraryCommitTest, AFileThatCannotBeEncodedIsNeverSaved) {
    auto contents = std::make_shared<MemoryStorage::Contents>();
    const auto library = openLibrary(contents);
    InstallationFile file = everyField();
    // The string is joined around a QChar because the NUL has to sit inside the text, with more
    // text after it.
    file.pendingLegacyChannels.front().name = u"nul "_s + QChar(u'\0') + u" inside"_s;

    // A try block is used instead of EXPECT_THROW so that the error case can be inspected.
    try {
        InstallationLibraryTesting::persistFile(*library, file);
        ADD_FAILURE() << "saved a text the file cannot hold";
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.errorCase(), PropertyListError::Case::unwritableText);
    }

    // Failed saves are counted too, so zero means that encoding failed before the storage was
    // called.
    EXPECT_EQ(contents->saves, 0);
    EXPECT_TRUE(library->needsStarterChannels());
    EXPECT_TRUE(library->file().pendingLegacyChannels.empty());
}

TEST_F(InstallationLibraryCommitTest, AStoredFileEndsTheNeedForStarters) {
    EXPECT_TRUE(openFileLibrary()->needsStarterChannels());
    const auto library = openFileLibrary();

    // Persists the library's own file without a change, so it is the act of storing that ends the
    // need, even with no channel in it.
    InstallationLibraryTesting::persistFile(*library, library->file());

    EXPECT_FALSE(library->needsStarterChannels());
    EXPECT_FALSE(openFileLibrary()->needsStarterChannels());
}

TEST(ArchivedFileCheckTest, RunsTheWholeLoadOverTheArchiveAndNeverSaves) {
    InstallationFile broken = everyField();
    // Renames the channel but not its cached manifest. The file still encodes, and the mismatch
    // shows up when the load compares the two.
    broken.channels[1].name = u"Renamed"_s;

    EXPECT_NO_THROW(ChannelInstallationLibrary::checkArchivedFile(everyField().encodedData(), {}));
    EXPECT_EQ(errorOf<ChannelInstallationError>(
                  [&] { ChannelInstallationLibrary::checkArchivedFile(broken.encodedData(), {}); }),
              ChannelInstallationError::invalidStorage(u"cache identity or metadata mismatch"_s));
    EXPECT_EQ(
        errorOf<ChannelInstallationError>(
            [] { ChannelInstallationLibrary::checkArchivedFile("not a file", {}); }),
        ChannelInstallationError::invalidStorage(u"the storage file is damaged or incomplete"_s));
}

} // namespace
} // namespace orrisweave
