/*
 * Checks the one-time installation of the Channels that ship with the program, which happens
 * completely or not at all. The library opens over in-memory storage that starts empty, so the
 * starters are due. A successful call installs the whole list with one write, marks the setup as
 * completed and reports one membership change. Failing calls go through a helper that checks that
 * memory, storage and the change counter are untouched, so the same library can be used for the
 * next attempt.
 */
#include "core/library/installation_library.h"
#include "core/library/starter_channel.h"
#include "core/model/contract_error.h"
#include "core/network/installation_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::firstID;
using test_support::firstRevision;
using test_support::manifestContentType;
using test_support::MemoryStorage;
using test_support::openLibrary;
using test_support::readingView;
using test_support::runTask;
using test_support::secondID;
using test_support::secondRevision;
using test_support::TestManifest;
using test_support::testURL;

const TestManifest first{firstID, firstRevision, u"First"_s, {readingView}};
const TestManifest second{secondID, secondRevision, u"Second"_s, {readingView}};

// Without an id the starter takes the one in its manifest. Passing another id gives a starter
// whose declared identity and manifest disagree.
StarterChannel starter(const TestManifest& manifest, const QString& installURL,
                       std::optional<QString> manifestURL = std::nullopt,
                       std::optional<QUuid> id = std::nullopt) {
    // A missing manifest address stays empty instead of being filled with the install address
    // here, so the library has to choose the fallback itself.
    std::optional<ChannelURL> manifestAddress;
    if (manifestURL) {
        manifestAddress = testURL(*manifestURL);
    }
    return StarterChannel(id.value_or(manifest.channelID), testURL(installURL),
                          std::move(manifestAddress), manifestContentType, manifest.bytes());
}

class InstallationLibraryStartersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing has been stored in the contents yet, and this missing file is what makes the
        // library report that starters are needed.
        library = openLibrary(contents);
        library->setMembershipDidChange([this] { ++membershipChanges; });
    }

    // Installing fails with the error of type Error and leaves everything as it was.
    template <typename Error>
    std::optional<Error> failure(const std::vector<StarterChannel>& starters) {
        // Call this only while nothing is installed. Besides comparing the file with its earlier
        // state, it expects empty storage, no snapshots and a change count of zero. Since a
        // failure leaves exactly that state, tests can call it repeatedly in a loop.
        const InstallationFile before = library->file();
        const auto error = test_support::errorOf<Error>(
            [&] { runTask(library->installStarterChannels(starters)); });
        EXPECT_EQ(library->file(), before);
        EXPECT_TRUE(library->needsStarterChannels());
        EXPECT_FALSE(contents->bytes.has_value());
        EXPECT_TRUE(InstallationLibraryTesting::snapshots(*library).empty());
        EXPECT_EQ(membershipChanges, 0);
        return error;
    }

    std::shared_ptr<MemoryStorage::Contents> contents = std::make_shared<MemoryStorage::Contents>();
    std::unique_ptr<ChannelInstallationLibrary> library;
    int membershipChanges = 0;
};

TEST_F(InstallationLibraryStartersTest, InstallsEveryStarterWithOneWrite) {
    const std::vector<StarterChannel> starters{
        starter(first, u"https://example.com/first.json"_s),
        starter(second, u"https://example.com/second"_s, u"https://cdn.example.com/second.json"_s),
    };

    EXPECT_TRUE(runTask(library->installStarterChannels(starters)));

    // Two Channels cost one save. Writing them one by one would give 2 here and could leave half
    // the list stored after an error.
    EXPECT_EQ(contents->saves, 1);
    EXPECT_FALSE(library->needsStarterChannels());
    ASSERT_EQ(library->channels().size(), 2u);
    InstalledChannel expectedSecond =
        test_support::installedChannel(second, u"https://example.com/second"_s);
    // A manifest address given by the starter goes into the cache as it is. The first starter
    // gives none, so its install address takes that place below.
    expectedSecond.cache.manifestURL = testURL(u"https://cdn.example.com/second.json"_s);
    InstalledChannel expectedFirst =
        test_support::installedChannel(first, u"https://example.com/first.json"_s);
    expectedFirst.cache.manifestURL = testURL(u"https://example.com/first.json"_s);
    EXPECT_EQ(library->channels(), (std::vector<InstalledChannel>{expectedFirst, expectedSecond}));
    const std::vector<ChannelMembership> records = library->membershipRecords();
    ASSERT_EQ(records.size(), 2u);
    // The record's own id serves as the mutation id, and the version is 0, so installing the same
    // starters elsewhere gives the same values instead of random ones. A received record with a
    // higher version can replace them.
    for (const ChannelMembership& record : records) {
        EXPECT_EQ(record.version, 0);
        EXPECT_EQ(record.mutationID, record.id);
        EXPECT_FALSE(record.isRemoved);
    }
    // Both records are marked as pending, which means they still have to be sent to the account.
    EXPECT_EQ(library->pendingMemberships().size(), 2u);
    EXPECT_EQ(library->file().membership->order, (std::vector<QUuid>{firstID, secondID}));
    EXPECT_EQ(library->file().starterSetupCompleted, true);
    // The first starter in the list becomes the active Channel, with no view chosen yet.
    EXPECT_EQ(library->activeLocation(),
              (ChannelNavigationLocation{firstID, std::nullopt, {}, std::nullopt}));
    EXPECT_EQ(library->displayedManifestURL(secondID),
              testURL(u"https://cdn.example.com/second.json"_s));
    EXPECT_EQ(library->displayedSnapshot(firstID), library->snapshot(firstID));
    // The callback runs once for the whole list, not once per Channel.
    EXPECT_EQ(membershipChanges, 1);

    // Done once: a second call changes nothing.
    EXPECT_FALSE(runTask(library->installStarterChannels(starters)));
    EXPECT_EQ(contents->saves, 1);
    // And what was written reads back.
    library = openLibrary(contents);
    EXPECT_EQ(library->channels(), (std::vector<InstalledChannel>{expectedFirst, expectedSecond}));
}

TEST_F(InstallationLibraryStartersTest, AnEmptyListInstallsNothingAndLeavesTheStartersDue) {
    // An empty list returns false and writes nothing, so it does not use up the one-time setup: a
    // later call with real starters can still install them.
    EXPECT_FALSE(runTask(library->installStarterChannels({})));
    EXPECT_TRUE(library->needsStarterChannels());
    EXPECT_EQ(contents->saves, 0);
}

// One bad starter, wherever it stands in the list, installs none of them.
TEST_F(InstallationLibraryStartersTest, ARepeatedIdentityOrAddressInstallsNone) {
    // This starter has two different addresses, so a repeat can collide with either of them.
    const StarterChannel good = starter(first, u"https://example.com/first.json"_s,
                                        u"https://cdn.example.com/first.json"_s);
    // Install and manifest addresses share one space: the second case repeats the manifest address
    // as an install address, and the third does the reverse. The first case uses a new address, so
    // only the id can be the cause. The message shows the id in upper case.
    const struct {
        const char* name;
        StarterChannel repeat;
        StarterChannelError error;
        QString text;
    } cases[] = {
        {"the same id at other addresses", starter(first, u"https://example.com/again.json"_s),
         StarterChannelError::duplicateIdentity(firstID),
         u"Starter Channels contain a repeated Channel identity: "
         u"C1000000-0000-4000-8000-000000000001."_s},
        {"the first's manifest address as install address",
         starter(second, u"https://cdn.example.com/first.json"_s),
         StarterChannelError::duplicateURL(testURL(u"https://cdn.example.com/first.json"_s)),
         u"Starter Channels contain a repeated address: https://cdn.example.com/first.json."_s},
        {"the first's install address as manifest address",
         starter(second, u"https://example.com/second.json"_s, u"https://example.com/first.json"_s),
         StarterChannelError::duplicateURL(testURL(u"https://example.com/first.json"_s)),
         u"Starter Channels contain a repeated address: https://example.com/first.json."_s},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The valid starter stands first, so it would be the one left behind if starters were
        // installed before the whole list had been checked.
        const auto error = failure<StarterChannelError>({good, testCase.repeat});
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, testCase.error);
        EXPECT_EQ(error->errorDescription(), testCase.text);
    }
}

TEST_F(InstallationLibraryStartersTest, AStarterWhoseManifestIsAnotherChannelInstallsNone) {
    // The starter claims this id, but the manifest it carries names the first Channel. The error
    // gives the claimed id and then the one found.
    const QUuid shippedAs(u"c9000000-0000-4000-8000-000000000009"_s);
    const auto error = failure<ChannelInstallationError>(
        {starter(second, u"https://example.com/second.json"_s),
         starter(first, u"https://example.com/first.json"_s, std::nullopt, shippedAs)});
    EXPECT_EQ(error, ChannelInstallationError::identityChanged(shippedAs, firstID));
}

TEST_F(InstallationLibraryStartersTest, AnUnsafeAddressOrABadManifestInstallsNone) {
    StarterChannel broken(firstID, testURL(u"https://example.com/first.json"_s), std::nullopt,
                          manifestContentType, "{\"schemaVersion\":4");
    // Each list has one fault: a plain http install address, a manifest address with a fragment,
    // or a manifest whose JSON ends before its closing brace. The starters are built before the
    // guarded call, so the errors come from installing them and not from constructing them.
    const std::vector<std::vector<StarterChannel>> lists{
        {starter(second, u"https://example.com/second.json"_s),
         starter(first, u"http://example.com/first.json"_s)},
        {starter(first, u"https://example.com/first.json"_s,
                 u"https://example.com/first.json#fragment"_s)},
        {starter(second, u"https://example.com/second.json"_s), broken},
    };
    for (const auto& list : lists) {
        EXPECT_TRUE(failure<ChannelContractError>(list).has_value());
    }
}

TEST_F(InstallationLibraryStartersTest, AFailedWriteInstallsNoneAndTheStartersStayDue) {
    contents->failSaves = true;
    const std::vector<StarterChannel> starters{starter(first, u"https://example.com/first.json"_s)};

    // The write fails after the starters themselves were acceptable. None of them may show up in
    // memory, because the library would then hold Channels that the storage lacks.
    EXPECT_THROW(runTask(library->installStarterChannels(starters)), std::runtime_error);
    EXPECT_TRUE(library->needsStarterChannels());
    EXPECT_TRUE(library->channels().empty());
    EXPECT_TRUE(InstallationLibraryTesting::snapshots(*library).empty());
    EXPECT_FALSE(library->displayedManifestURL(firstID).has_value());

    contents->failSaves = false;
    // The same library accepts the same list once saving works, so the failed attempt left nothing
    // that would count as a repeat.
    EXPECT_TRUE(runTask(library->installStarterChannels(starters)));
}

TEST_F(InstallationLibraryStartersTest, AStoredFileMeansTheStartersAreNotDue) {
    // An empty file is enough: its presence decides that the starters are not due, even though no
    // Channel is installed.
    library = test_support::openLibrary(InstallationFile{});
    EXPECT_FALSE(runTask(
        library->installStarterChannels({starter(first, u"https://example.com/first.json"_s)})));
    EXPECT_TRUE(library->channels().empty());
}

} // namespace
} // namespace orrisweave
