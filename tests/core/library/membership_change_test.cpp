/*
 * Builds an InstallationFile in memory, applies one static operation of ChannelInstallationLibrary
 * to it, and compares the result with the expected records, order, pending set or locations. The
 * first group covers recordMembershipChange, which updates the membership in place; the second
 * covers rebuildReadingState, which fits saved navigation to a newer manifest. The last tests
 * compare seen with current content and round-trip the membership's stored form. The ID constants
 * are shared throughout, while files are built afresh in each test, so the tests do not depend on
 * their order.
 */
#include "core/library/installation_library.h"
#include "core/library/stored_forms.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tests/core/library/library_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

const QUuid channelID(u"c1000000-0000-4000-8000-000000000001"_s);
const QUuid otherID(u"c2000000-0000-4000-8000-000000000002"_s);
const QUuid revision(u"f1000000-0000-4000-8000-000000000001"_s);
const QUuid readingView(u"d1000000-0000-4000-8000-000000000001"_s);
const QUuid otherView(u"d2000000-0000-4000-8000-000000000002"_s);
// An https address, which recordMembershipChange accepts; the test of a refused address passes its
// own http one.
const ChannelURL address = testURL(u"https://news.example.com/channel"_s);

// The two flags sit side by side: `true, false` is a removal, `false, true` a seed, and `false,
// false` an ordinary installation. The address is fixed, so a test that needs another one has to
// call the library directly.
void record(InstallationFile& file, const QString& name, bool isRemoved, bool isSeed,
            const QUuid& id = channelID) {
    ChannelInstallationLibrary::recordMembershipChange(file, id, address, name, isRemoved, isSeed);
}

// A file whose membership holds one record of the Channel and one of another, both followed.
InstallationFile fileWithRecord(qint64 version, bool isRemoved) {
    InstallationFile file;
    file.membership = ChannelMembershipState{};
    file.membership->records = {
        {channelID, address, u"News"_s, isRemoved, version, QUuid::createUuid()},
        {otherID, address, u"Other"_s, false, 1, otherID}};
    // The order names followed Channels only, so a removed record stays in `records` but is left
    // out here. Nothing is put in `pending`, so an ID found there after a change was added by that
    // change.
    file.membership->order = isRemoved ? std::vector{otherID} : std::vector{channelID, otherID};
    return file;
}

TEST(MembershipChangeTest, AFirstInstallationRecordsVersionOneWithANewMutation) {
    InstallationFile file;

    record(file, u"News"_s, false, false);

    ASSERT_TRUE(file.membership.has_value());
    ASSERT_EQ(file.membership->records.size(), 1u);
    const ChannelMembership& written = file.membership->records.front();
    EXPECT_EQ(written.version, 1);
    EXPECT_FALSE(written.isRemoved);
    // A mutation equal to the Channel's ID is the mark of a seed, so an ordinary installation must
    // have a different one.
    EXPECT_NE(written.mutationID, channelID);
    EXPECT_FALSE(written.mutationID.isNull());
    EXPECT_EQ(file.membership->pending, std::set{channelID});
    EXPECT_EQ(file.membership->order, std::vector{channelID});
    EXPECT_EQ(file.membership->metadata, ChannelMembershipSyncMetadata{});
}

TEST(MembershipChangeTest, ASeedIsVersionZeroWithTheChannelIdAsMutationEvenOverARecord) {
    InstallationFile fresh;
    InstallationFile existing = fileWithRecord(6, false);

    record(fresh, u"News"_s, false, true);
    record(existing, u"News"_s, false, true);

    // Both files must end alike: a seed ignores the stored version, so the existing record goes
    // from 6 to 0 instead of 7. The written record is read from the back because replacing a
    // record moves it to the end of `records`.
    for (const InstallationFile* file : {&fresh, &existing}) {
        const ChannelMembership& written = file->membership->records.back();
        EXPECT_EQ(written.id, channelID);
        EXPECT_EQ(written.version, 0);
        EXPECT_EQ(written.mutationID, channelID);
        EXPECT_TRUE(file->membership->pending.contains(channelID));
    }
    // Only the record moves to the end; a Channel already followed keeps its place in the order.
    EXPECT_EQ(existing.membership->order, (std::vector{channelID, otherID}));
}

TEST(MembershipChangeTest, ReinstallingOverATombstoneFollowsAgainAtTheEndOfTheOrder) {
    InstallationFile file = fileWithRecord(4, true);

    record(file, u"News"_s, false, false);

    const ChannelMembership& written = file.membership->records.back();
    // The version continues from the tombstone, 4 to 5, and does not restart at 1.
    EXPECT_EQ(written.version, 5);
    EXPECT_FALSE(written.isRemoved);
    // The tombstone is replaced, not kept beside the new record: there are still two records, with
    // the other Channel's now first. The order had lost this Channel, so it is added after the
    // other one.
    EXPECT_EQ(file.membership->records.size(), 2u);
    EXPECT_EQ(file.membership->records.front().id, otherID);
    EXPECT_EQ(file.membership->order, (std::vector{otherID, channelID}));
}

TEST(MembershipChangeTest, RemovingKeepsAPendingTombstoneOutOfTheOrder) {
    InstallationFile file = fileWithRecord(2, false);

    record(file, u"News"_s, true, false);

    // Removal keeps the record and marks it, raising the version from 2 to 3. The ID becomes
    // pending like that of an installation, while the order loses it.
    const ChannelMembership& written = *file.membership->record(channelID);
    EXPECT_TRUE(written.isRemoved);
    EXPECT_EQ(written.version, 3);
    EXPECT_EQ(file.membership->pending, std::set{channelID});
    EXPECT_EQ(file.membership->order, std::vector{otherID});
}

TEST(MembershipChangeTest, TheLastVersionCannotBeChangedAndTheOneBeforeReachesIt) {
    // No version follows the maximum, so a change to this record has to fail. One below the
    // maximum still has room for exactly one change.
    InstallationFile exhausted = fileWithRecord(ChannelMembership::maximumVersion, false);
    const InstallationFile before = exhausted;
    InstallationFile almost = fileWithRecord(ChannelMembership::maximumVersion - 1, false);

    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { record(exhausted, u"News"_s, true, false); }),
              ChannelInstallationError::invalidStorage(u"Channel membership version exhausted"_s));
    // A seed would write version 0 and needs no higher number, yet it is refused as well: an
    // exhausted record cannot be reset by seeding over it.
    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { record(exhausted, u"News"_s, false, true); }),
              ChannelInstallationError::invalidStorage(u"Channel membership version exhausted"_s));
    record(almost, u"News"_s, false, false);

    // The refused changes must leave no trace, neither in the record nor in the order or the
    // pending set.
    EXPECT_EQ(exhausted, before);
    EXPECT_EQ(almost.membership->record(channelID)->version, ChannelMembership::maximumVersion);
}

TEST(MembershipChangeTest, NamesOutsideTheByteLimitAreStoredAsChannel) {
    // One name is too long, since 4097 ASCII letters take 4097 bytes in UTF-8, and the other is
    // empty. Neither is an error: the change is recorded under the replacement name.
    for (const QString& name : {QString(4097, u'a'), QString()}) {
        InstallationFile file;
        record(file, name, false, false);
        EXPECT_EQ(file.membership->records.front().displayName, u"Channel"_s);
    }
}

TEST(MembershipChangeTest, AnUnsafeAddressChangesNothing) {
    InstallationFile file = fileWithRecord(1, false);
    const InstallationFile before = file;

    const auto failure = errorOf<ChannelContractError>([&] {
        ChannelInstallationLibrary::recordMembershipChange(
            file, channelID, testURL(u"http://news.example.com/"_s), u"News"_s, false, false);
    });

    EXPECT_EQ(failure, ChannelContractError::unsafeURL(u"http://news.example.com/"_s));
    EXPECT_EQ(file, before);
}

// Starts from a stored file with two Channels and rebuilds the first one's reading state against a
// newer manifest. A test varies the views left and the depth of the collection chain, which decide
// what survives of the saved locations.
class ReadingStateRebuildTest : public ::testing::Test {
protected:
    // The Channel as stored, with two views and a chain of three collections.
    InstallationFile storedFile() const {
        InstalledChannel channel = installedChannel(
            {channelID, revision, u"News"_s, {readingView, otherView}}, address.absoluteString());
        channel.sidebar.lastUsedViewID = readingView;
        // The two locations differ on purpose: one is a single collection deep with nothing
        // selected, the other two deep with a placement selected, so a test can tell which of them
        // was kept, cut or replaced.
        channel.viewLocations = ChannelViewLocations{
            {readingView, {channelID, readingView, {chainCollectionID(0)}, {}}},
            {otherView,
             {channelID,
              otherView,
              {chainCollectionID(0), chainCollectionID(1)},
              ChannelNavigationSelection::placement(chainPlacementID(1))}},
        };
        // This Channel has a view with the same ID as one of the first Channel's, so a view ID
        // alone does not tell whose location is meant.
        InstalledChannel other = installedChannel({otherID, revision, u"Other"_s, {readingView}},
                                                  u"https://other.example.com/"_s);
        return fileWith({channel, other});
    }

    // The Channel's newer manifest: `views`, and a chain of `depth` collections.
    static ChannelSnapshot newer(std::vector<QUuid> views, int depth) {
        // The manifest is encoded and decoded again, so the rebuild works on a snapshot as the
        // decoder makes it. A depth of 2 leaves collections 0 and 1 of the chain.
        return ChannelManifestDecoder().decode(
            TestManifest{channelID, revision, u"News"_s, std::move(views), depth}.bytes(),
            manifestContentType);
    }
};

TEST_F(ReadingStateRebuildTest, AnActiveLocationWhoseViewIsGoneKeepsOnlyTheChannel) {
    InstallationFile file = storedFile();
    file.activeLocation = file.channels[0].viewLocations->at(readingView);

    ChannelInstallationLibrary::rebuildReadingState(file, channelID, newer({otherView}, 3));

    // With its view gone, the active location loses view, path and selection together and does not
    // move to the remaining view. The last used view is cleared for the same reason, while the
    // other view's saved location is untouched because collections 0 and 1 are still in the chain.
    EXPECT_EQ(file.activeLocation, (ChannelNavigationLocation{channelID, {}, {}, {}}));
    EXPECT_EQ(file.channels[0].sidebar.lastUsedViewID, std::nullopt);
    EXPECT_EQ(
        file.channels[0].viewLocations,
        (ChannelViewLocations{{otherView,
                               {channelID,
                                otherView,
                                {chainCollectionID(0), chainCollectionID(1)},
                                ChannelNavigationSelection::placement(chainPlacementID(1))}}}));
}

TEST_F(ReadingStateRebuildTest, AnActiveLocationThatSurvivesBecomesTheViewsSavedLocation) {
    InstallationFile file = storedFile();
    // The path is one collection deeper than the newer manifest, and the selected placement has a
    // random ID that the manifest does not contain.
    file.activeLocation = ChannelNavigationLocation{
        channelID,
        otherView,
        {chainCollectionID(0), chainCollectionID(1), chainCollectionID(2)},
        ChannelNavigationSelection::placement(QUuid::createUuid())};
    const InstallationFile before = file;

    ChannelInstallationLibrary::rebuildReadingState(file, channelID,
                                                    newer({readingView, otherView}, 2));

    // The path 0, 1, 2 is cut to 0, 1 at the first collection that is gone, and the unknown
    // selection is dropped.
    const ChannelNavigationLocation cut{
        channelID, otherView, {chainCollectionID(0), chainCollectionID(1)}, {}};
    EXPECT_EQ(file.activeLocation, cut);
    // The active location wins over what was saved: the last used view changes from the reading
    // view to this one, and the view's earlier location, with its selected placement, is
    // overwritten by the cut one.
    EXPECT_EQ(file.channels[0].sidebar.lastUsedViewID, otherView);
    EXPECT_EQ(
        file.channels[0].viewLocations,
        (ChannelViewLocations{{readingView, {channelID, readingView, {chainCollectionID(0)}, {}}},
                              {otherView, cut}}));
    EXPECT_EQ(file.channels[1], before.channels[1]);
}

TEST_F(ReadingStateRebuildTest, AnActiveLocationInAnotherChannelIsLeftAlone) {
    InstallationFile file = storedFile();
    // Its view ID is in the newer manifest but its collection is not. It must stay whole all the
    // same, because the rebuild applies only to locations of the Channel being rebuilt.
    const ChannelNavigationLocation elsewhere{otherID, readingView, {QUuid::createUuid()}, {}};
    file.activeLocation = elsewhere;

    ChannelInstallationLibrary::rebuildReadingState(file, channelID, newer({readingView}, 3));

    EXPECT_EQ(file.activeLocation, elsewhere);
    EXPECT_EQ(file.channels[0].sidebar.lastUsedViewID, readingView);
}

TEST_F(ReadingStateRebuildTest, MissingViewLocationsEndPresentAndEmptyAndAreWrittenSo) {
    InstallationFile file = storedFile();
    file.channels[0].viewLocations.reset();

    ChannelInstallationLibrary::rebuildReadingState(file, channelID, newer({readingView}, 3));

    // An absent map and an empty one are different states: the rebuild turns the first into the
    // second, which is then written as an empty array instead of leaving the key out.
    EXPECT_EQ(file.channels[0].viewLocations, ChannelViewLocations{});
    const KeyedValue encoded = file.channels[0].encode();
    ASSERT_NE(encoded.member(u"viewLocations"), nullptr);
    EXPECT_EQ(*encoded.member(u"viewLocations"), KeyedValue::array());
}

TEST(InstalledChannelTest, TellsUnviewedContentByComparingFingerprints) {
    const QByteArray seen(32, 's');
    const QByteArray changed(32, 'c');
    const auto channel = [&](ChannelInterfaceFingerprints current,
                             std::optional<ChannelInterfaceFingerprints> viewed) {
        InstalledChannel result = installedChannel({channelID, revision, u"News"_s, {readingView}},
                                                   address.absoluteString());
        result.interfaceContent = std::move(current);
        result.viewedInterfaceContent = std::move(viewed);
        return result;
    };
    struct Case {
        const char* name;
        InstalledChannel channel;
        bool hasUnviewed;
        bool readingViewUnviewed;
        bool otherViewUnviewed;
    };
    // A view counts as unviewed when it has current content whose fingerprint is not the one seen,
    // or was never seen. Having been seen is not enough by itself: in the last case the other view
    // has a seen fingerprint but no current one, so there is nothing to show as new. The extra
    // braces in the second argument wrap the map in its optional.
    const Case cases[] = {
        {"nothing seen yet", channel({{readingView, seen}}, std::nullopt), true, true, false},
        {"seen as it is", channel({{readingView, seen}}, {{{readingView, seen}}}), false, false,
         false},
        {"changed since", channel({{readingView, changed}}, {{{readingView, seen}}}), true, true,
         false},
        {"only another view seen", channel({{readingView, seen}}, {{{otherView, seen}}}), true,
         true, false},
        {"a seen view without current content", channel({}, {{{otherView, seen}}}), false, false,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.channel.hasUnviewedContent(), c.hasUnviewed) << c.name;
        EXPECT_EQ(c.channel.viewHasUnviewedContent(readingView), c.readingViewUnviewed) << c.name;
        EXPECT_EQ(c.channel.viewHasUnviewedContent(otherView), c.otherViewUnviewed) << c.name;
    }
}

TEST(MembershipStateTest, MetadataNeedsSystemFieldsButNotItsOptionalKeys) {
    KeyedValue metadata = KeyedValue::dictionary();
    // The map is stored as a flat array in which each ID is followed by its value, so these two
    // elements decode to one entry.
    metadata.set(u"systemFields"_s,
                 KeyedValue::array({keyedUUID(channelID), KeyedValue::data("fields")}));

    const ChannelMembershipSyncMetadata decoded =
        ChannelMembershipSyncMetadata::decode(KeyedReader(metadata));

    EXPECT_EQ(decoded.accountID, std::nullopt);
    EXPECT_EQ(decoded.engineState, std::nullopt);
    EXPECT_EQ(decoded.systemFields, (std::map<QUuid, QByteArray>{{channelID, "fields"}}));
    const auto missing = errorOf<KeyedDecodingError>(
        [] { ChannelMembershipSyncMetadata::decode(KeyedReader(KeyedValue::dictionary())); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->kind(), KeyedDecodingError::Kind::keyNotFound);
}

TEST(MembershipStateTest, EveryRecordKeyIsWrittenAndRequired) {
    const ChannelMembership membership{channelID, address, u"News"_s, true, 12, otherID};
    const KeyedValue encoded = encodeMembership(membership);

    EXPECT_EQ(decodeMembership(KeyedReader(encoded)), membership);
    // Leaves out one key at a time and expects decoding to fail, so a key that silently fell back
    // to a default would be reported by name.
    for (const KeyedValue::Entry& entry : *encoded.asDictionary()) {
        KeyedValue::Dictionary without = *encoded.asDictionary();
        std::erase_if(without, [&](const KeyedValue::Entry& e) { return e.first == entry.first; });
        const auto missing = errorOf<KeyedDecodingError>(
            [&] { decodeMembership(KeyedReader(KeyedValue::dictionary(without))); });
        EXPECT_TRUE(missing.has_value()) << entry.first.toStdString();
    }
    // The loop only covers keys that were written; the count also catches one that is added or
    // dropped.
    EXPECT_EQ(encoded.asDictionary()->size(), 6u);
}

} // namespace
} // namespace orrisweave
