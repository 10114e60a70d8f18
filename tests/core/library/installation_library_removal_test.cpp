/*
 * Checks the two ways a Channel's content leaves the library: removeChannel, which also ends the
 * membership, and discardContent, which leaves it alone. SetUp encodes a file into a memory store
 * and opens the library on it. The tests then look at the library's state, the number of saves and
 * the number of membership notifications. The store is shared with the test, which can make saves
 * fail or swap the bytes and open another library on them.
 */
#include "core/library/installation_library.h"
#include "core/network/installation_error.h"
#include "tests/core/library/library_network_support.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::errorOf;
using test_support::fileWith;
using test_support::firstID;
using test_support::firstRevision;
using test_support::followedID;
using test_support::installedChannel;
using test_support::MemoryStorage;
using test_support::openLibrary;
using test_support::readingView;
using test_support::runTask;
using test_support::secondID;
using test_support::secondRevision;
using test_support::taskErrorOf;
using test_support::TestManifest;
using test_support::testURL;

const TestManifest first{firstID, firstRevision, u"First"_s, {readingView}};
const TestManifest second{secondID, secondRevision, u"Second"_s, {readingView}};

// Needs no HTTP server, because nothing here refreshes a Channel.
class InstallationLibraryRemovalTest : public ::testing::Test {
protected:
    // Two installed Channels and a third followed without content, each with a pending content
    // schedule or none, the reader in the first.
    void SetUp() override {
        InstallationFile file =
            fileWith({installedChannel(first, u"https://example.com/first.json"_s),
                      installedChannel(second, u"https://example.com/second.json"_s)});
        // Relies on fileWith having created the membership. This Channel gets a record but no
        // installed content, and its version 7 is what the removal test counts up from.
        file.membership->records.push_back({followedID,
                                            testURL(u"https://example.com/third.json"_s),
                                            u"Third"_s, false, 7, QUuid::createUuid()});
        file.membership->order.push_back(followedID);
        // A Channel without content has no installed entry to hold its schedule, so the schedule
        // is kept in this separate map.
        file.pendingContentSchedules = ChannelPendingContentSchedules{
            {followedID, {Instant::fromSecondsSince1970(1'700'000'000), 2, std::nullopt}}};
        file.activeLocation = ChannelNavigationLocation{firstID, readingView, {}, std::nullopt};
        contents->bytes = file.encodedData();
        library = openLibrary(contents);
        // Counts notifications of this library object. A test that opens another one must set the
        // callback again if it wants to count.
        library->setMembershipDidChange([this] { ++membershipChanges; });
        // Reset last, so that the counts in the tests leave out anything saved during setup.
        contents->saves = 0;
    }

    // Lists Channels with content, in the library's order. Those merely followed do not appear.
    std::vector<QUuid> installedIDs() const {
        std::vector<QUuid> ids;
        for (const InstalledChannel& channel : library->channels()) {
            ids.push_back(channel.id);
        }
        return ids;
    }

    std::shared_ptr<MemoryStorage::Contents> contents = std::make_shared<MemoryStorage::Contents>();
    std::unique_ptr<ChannelInstallationLibrary> library;
    int membershipChanges = 0;
};

TEST_F(InstallationLibraryRemovalTest, RemovingAChannelLeavesARemovalMarkerAndDropsItsContent) {
    // Copies the record, because the removal changes it and the checks below need the old version
    // and mutation ID.
    const ChannelMembership before = *library->file().membership->record(firstID);

    runTask(library->removeChannel(firstID));

    EXPECT_EQ(installedIDs(), std::vector<QUuid>{secondID});
    // The reader was in the removed Channel. The location is cleared, not moved to the Channel
    // that remains.
    EXPECT_FALSE(library->activeLocation().has_value());
    const ChannelMembership* marker = library->file().membership->record(firstID);
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->isRemoved);
    // The marker is a new change to the same record: one version higher, with its own mutation ID,
    // and also listed as pending below.
    EXPECT_EQ(marker->version, before.version + 1);
    EXPECT_NE(marker->mutationID, before.mutationID);
    EXPECT_EQ(marker->installURL, before.installURL);
    // The record stays as a marker, but its ID leaves the order.
    EXPECT_EQ(library->file().membership->order, (std::vector<QUuid>{secondID, followedID}));
    EXPECT_TRUE(library->file().membership->pending.contains(firstID));
    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { library->snapshot(firstID); }),
              ChannelInstallationError::notInstalled(firstID));
    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { library->displayedSnapshot(firstID); }),
              ChannelInstallationError::notInstalled(firstID));
    // Unlike the snapshot calls, this one answers with an empty value instead of throwing.
    EXPECT_FALSE(library->displayedManifestURL(firstID).has_value());
    EXPECT_EQ(membershipChanges, 1);
    EXPECT_EQ(contents->saves, 1);

    // A second removal finds nothing to remove.
    EXPECT_EQ(taskErrorOf<ChannelInstallationError>(library->removeChannel(firstID)),
              ChannelInstallationError::notInstalled(firstID));
    EXPECT_EQ(taskErrorOf<ChannelInstallationError>(
                  library->removeChannel(QUuid(u"c4000000-0000-4000-8000-000000000004"_s)))
                  ->errorDescription(),
              u"This Channel is no longer installed."_s);
    EXPECT_EQ(contents->saves, 1);
}

TEST_F(InstallationLibraryRemovalTest, RemovingAChannelWithoutContentRecordsTheMarker) {
    runTask(library->removeChannel(followedID));

    EXPECT_EQ(installedIDs(), (std::vector<QUuid>{firstID, secondID}));
    // The version goes from 7 to 8, just as for a Channel with content.
    EXPECT_EQ(library->file().membership->record(followedID)->version, 8);
    EXPECT_TRUE(library->file().membership->record(followedID)->isRemoved);
    // The waiting schedule goes together with the membership it belonged to.
    EXPECT_TRUE(library->file().pendingContentSchedules->empty());
    EXPECT_TRUE(library->activeLocation().has_value());
    EXPECT_EQ(contents->saves, 1);
}

TEST_F(InstallationLibraryRemovalTest, AFailedWriteLeavesTheChannelInstalledAndFollowed) {
    contents->failSaves = true;
    const InstallationFile before = library->file();
    const ChannelSnapshotPtr snapshot = library->snapshot(firstID);

    EXPECT_TRUE(taskErrorOf<std::runtime_error>(library->removeChannel(firstID)));
    EXPECT_TRUE(taskErrorOf<std::runtime_error>(library->discardContent(firstID)));

    // Both calls must leave memory as it was when the save fails. Otherwise the library would show
    // a removal that a restart undoes.
    EXPECT_EQ(library->file(), before);
    EXPECT_EQ(library->snapshot(firstID), snapshot);
    EXPECT_EQ(library->displayedSnapshot(firstID), snapshot);
    EXPECT_EQ(library->memberships().size(), 3u);
    EXPECT_EQ(membershipChanges, 0);
}

TEST_F(InstallationLibraryRemovalTest, AnExhaustedMembershipVersionCannotBeRemoved) {
    InstallationFile file = library->file();
    ChannelMembership& record = file.membership->records.front();
    // At the maximum there is no higher version for a removal marker to take, so the removal has
    // to be refused.
    record.version = ChannelMembership::maximumVersion;
    contents->bytes = file.encodedData();
    // Replaces the library from SetUp with one that reads the altered bytes.
    library = openLibrary(contents);

    EXPECT_EQ(taskErrorOf<ChannelInstallationError>(library->removeChannel(record.id)),
              ChannelInstallationError::invalidStorage(u"Channel membership version exhausted"_s));
    EXPECT_EQ(library->file(), file);
}

TEST_F(InstallationLibraryRemovalTest, DiscardingContentKeepsTheMembership) {
    const std::vector<ChannelMembership> followed = library->memberships();

    runTask(library->discardContent(firstID));

    // Equal records, version and mutation ID included, show that discarding is not recorded as a
    // change of membership.
    EXPECT_EQ(library->memberships(), followed);
    EXPECT_EQ(installedIDs(), std::vector<QUuid>{secondID});
    EXPECT_FALSE(library->activeLocation().has_value());
    // The error is contentUnavailable and not notInstalled, because the Channel is still followed.
    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { library->snapshot(firstID); }),
              ChannelInstallationError::contentUnavailable(firstID));
    EXPECT_EQ(
        errorOf<ChannelInstallationError>([&] { library->snapshot(firstID); })->errorDescription(),
        u"Channel content hasn\u2019t downloaded on this device yet."_s);
    EXPECT_EQ(membershipChanges, 0);
    EXPECT_EQ(contents->saves, 1);

    // A Channel without content has nothing to write.
    runTask(library->discardContent(followedID));
    // An unknown ID is accepted quietly here, whereas removeChannel reports it as an error.
    runTask(library->discardContent(QUuid(u"c4000000-0000-4000-8000-000000000004"_s)));
    EXPECT_EQ(contents->saves, 1);
    // The followed Channel keeps its waiting schedule, which a removal would have dropped.
    EXPECT_EQ(library->file().pendingContentSchedules->size(), 1u);
}

} // namespace
} // namespace orrisweave
