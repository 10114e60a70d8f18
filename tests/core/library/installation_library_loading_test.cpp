/*
 * Exercises how a library is opened from its stored bytes: which files are refused and with what
 * error, and which stale values are repaired on the way in. Most tests build an InstallationFile
 * from fixture Channels, change it, open a library over it and compare the result with the
 * expected state or error text. Tests that need the raw bytes or a second opening share a
 * MemoryStorage::Contents between the storage and the test. The later tests open with deferred
 * loading, where manifests are checked on demand or by finishLoading, and hold the outcome against
 * an immediate load of the same file.
 */
#include "core/library/installation_library.h"
#include "core/library/property_list.h"
#include "core/library/stored_forms.h"
#include "core/model/contract_error.h"
#include "core/model/keyed_value_forms.h"
#include "core/network/installation_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/hostile_property_lists.h"
#include "tests/support/run_task.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// Has two views, while the second Channel has one. Each call builds a new value, so a test can
// alter its copy in a file and call this again for the unaltered expectation.
InstalledChannel firstChannel() {
    return installedChannel({firstID, firstRevision, u"First"_s, {readingView, otherView}},
                            u"https://first.example.com/channel"_s);
}

InstalledChannel secondChannel() {
    return installedChannel({secondID, secondRevision, u"Second"_s, {readingView}},
                            u"https://second.example.com/channel"_s);
}

// A followed Channel without content: its record, in the order after the installed ones.
void follow(InstallationFile& file, const QUuid& id) {
    // The record is neither removed nor installed, and carries version 3. No entry goes into
    // file.channels, so the library knows the Channel but has no manifest for it.
    file.membership->records.push_back(
        {id, testURL(u"https://followed.example.com/"_s), u"Followed"_s, false, 3, id});
    // A record that is not removed must also stand in the order, otherwise the file is refused as
    // inconsistent. The caller must pass a file whose membership is present, because it is
    // dereferenced unchecked.
    file.membership->order.push_back(id);
}

// The description of what opening a library over `file` throws (with deferred loading, or what
// finishing its loading throws); empty when it loads.
QString loadFailure(const InstallationFile& file,
                    ContentLoading loading = ContentLoading::immediate) {
    try {
        const auto library = openLibrary(file, loading);
        // With deferred loading a bad manifest may only show up here, so opening alone would not
        // be enough to collect the failure. The wait belongs inside the try for that reason.
        runTask(library->finishLoading(), std::chrono::minutes(2));
    } catch (const DescribedError& error) {
        // Only errors that carry a description become a result. An exception of another type
        // leaves this function and fails the calling test.
        return error.errorDescription();
    }
    return {};
}

// Builds the expected text through the error class itself, so the cases spell out just the reason
// and don't depend on the wording around it.
QString invalidStorage(const QString& reason) {
    return ChannelInstallationError::invalidStorage(reason).errorDescription();
}

// A missing file is a valid start and not an error. It is the one situation in these tests where
// starter Channels are wanted; a legacy file, even an empty one, does not ask for them.
TEST(InstallationLibraryLoadingTest, WithoutAStoredFileTheLibraryIsEmptyAndWantsItsStarters) {
    const auto library = openLibrary(std::make_shared<MemoryStorage::Contents>());

    EXPECT_TRUE(library->channels().empty());
    EXPECT_TRUE(library->needsStarterChannels());
    EXPECT_EQ(library->file().membership, ChannelMembershipState{});
    EXPECT_EQ(library->activeLocation(), std::nullopt);
    EXPECT_TRUE(library->membershipRecords().empty());
    EXPECT_EQ(library->membershipSyncMetadata(), ChannelMembershipSyncMetadata{});
}

// A legacy file has an array at its root instead of a dictionary. Its entries install nothing:
// just their addresses are kept as pending, in the order of the array, and the file in memory
// takes version 1.
TEST(InstallationLibraryLoadingTest, ALegacyFileBecomesPendingAddressesInFileOrder) {
    const KeyedValue legacy = KeyedValue::array({
        LegacyChannel{firstID, u"First"_s, testURL(u"https://first.example.com/"_s)}.encode(),
        LegacyChannel{secondID, u"Second"_s, testURL(u"https://second.example.com/feed"_s)}
            .encode(),
    });
    auto contents = std::make_shared<MemoryStorage::Contents>();
    contents->bytes = PropertyListSerialization::binaryData(legacy);

    const auto library = openLibrary(contents);

    EXPECT_TRUE(library->channels().empty());
    EXPECT_FALSE(library->needsStarterChannels());
    EXPECT_EQ(library->file().version, 1);
    EXPECT_EQ(library->pendingLegacyChannelURLs(),
              (std::vector{testURL(u"https://first.example.com/"_s),
                           testURL(u"https://second.example.com/feed"_s)}));

    // An empty array still counts as a stored file. The user had a library with nothing in it, so
    // no starters are due, unlike the case without any file.
    contents->bytes = PropertyListSerialization::binaryData(KeyedValue::array());
    const auto empty = openLibrary(contents);
    EXPECT_TRUE(empty->pendingLegacyChannelURLs().empty());
    EXPECT_FALSE(empty->needsStarterChannels());
}

// The text leaves out the membership, the initial revision and the interface content, so it also
// shows that loading fills these in from the cache and the manifest.
TEST(InstallationLibraryLoadingTest, ReadsAnXMLFileLikeABinaryOne) {
    const InstalledChannel channel = firstChannel();
    // Property lists in XML carry binary data as base64. Embedding the real manifest lets the
    // loaded bytes be compared with the original ones exactly.
    const QString manifest = QString::fromLatin1(channel.cache.bytes.toBase64());
    // The entry named someFutureKey has no counterpart in the model and must be skipped, not
    // refused, so that a file with additional keys still loads.
    const QString xml = uR"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>version</key><integer>1</integer>
<key>channels</key><array><dict>
  <key>id</key><string>C1000000-0000-4000-8000-000000000001</string>
  <key>name</key><string>First</string>
  <key>installURL</key><dict><key>relative</key><string>https://first.example.com/channel</string></dict>
  <key>cache</key><dict>
    <key>bytes</key><data>)"_s +
                        manifest + uR"(</data>
    <key>contentType</key><string>application/vnd.veldtwing.channel+json; version=4</string>
    <key>revision</key><string>F1000000-0000-4000-8000-000000000001</string>
    <key>entityTag</key><string>"v1"</string>
  </dict>
  <key>sidebar</key><dict><key>isExpanded</key><true/></dict>
  <key>refreshSchedule</key><dict>
    <key>nextAttemptAt</key><date>2031-02-03T04:05:06Z</date>
    <key>failureCount</key><integer>2</integer>
  </dict>
  <key>someFutureKey</key><string>ignored</string>
</dict></array>
<key>pendingLegacyChannels</key><array/>
<key>activeLocation</key><dict>
  <key>channelID</key><string>C1000000-0000-4000-8000-000000000001</string>
  <key>viewID</key><string>D1000000-0000-4000-8000-000000000001</string>
  <key>collectionPath</key><array><string>E0000000-0000-4000-8000-000000000001</string></array>
</dict>
</dict></plist>
)"_s;
    auto contents = std::make_shared<MemoryStorage::Contents>();
    contents->bytes = xml.toUtf8();

    const auto library = openLibrary(contents);

    ASSERT_EQ(library->channels().size(), 1u);
    const InstalledChannel& loaded = library->channels().front();
    EXPECT_EQ(loaded.cache.bytes, channel.cache.bytes);
    EXPECT_EQ(loaded.cache.entityTag, u"\"v1\""_s);
    // The file stores no initial revision, so this value comes from the revision of the cache.
    EXPECT_EQ(loaded.initialRevision, firstRevision);
    EXPECT_EQ(loaded.interfaceContent, channel.interfaceContent);
    ASSERT_TRUE(loaded.refreshSchedule.has_value());
    // 2031-02-03 is day 22,313 after 1970-01-01, which makes 1,927,843,200 seconds; 04:05:06 adds
    // 14,706 and gives 1,927,857,906.
    EXPECT_EQ(loaded.refreshSchedule->nextAttemptAt.secondsSince1970, 1'927'857'906.0);
    EXPECT_EQ(loaded.refreshSchedule->failureCount, 2);
    EXPECT_EQ(library->activeLocation(),
              (ChannelNavigationLocation{firstID, readingView, {chainCollectionID(0)}, {}}));
    ASSERT_EQ(library->memberships().size(), 1u);
    // The membership was derived from the installed Channel because the file holds none. Derived
    // records start at version 0.
    EXPECT_EQ(library->memberships().front().version, 0);
}

TEST(InstallationLibraryLoadingTest, CompletesAMissingMembershipStateFromTheChannels) {
    // The name has 5000 characters, more than the 4096 that a membership record is shown to accept
    // below. The Channel itself may keep such a name, so the derived record needs a substitute.
    InstalledChannel longName = installedChannel(
        {secondID, secondRevision, QString(5000, u'n'), {readingView}}, u"https://b.example/"_s);
    InstallationFile file;
    file.channels = {firstChannel(), longName};

    const auto library = openLibrary(file);

    const ChannelMembershipState& state = *library->file().membership;
    ASSERT_EQ(state.records.size(), 2u);
    EXPECT_EQ(state.records[0], (ChannelMembership{firstID, firstChannel().installURL, u"First"_s,
                                                   false, 0, firstID}));
    // The overlong name is replaced as a whole by "Channel" and not cut to the limit.
    EXPECT_EQ(state.records[1],
              (ChannelMembership{secondID, longName.installURL, u"Channel"_s, false, 0, secondID}));
    EXPECT_EQ(state.order, (std::vector{firstID, secondID}));
    // Derived records are all marked pending, while the sync metadata stays at its default.
    EXPECT_EQ(state.pending, (std::set{firstID, secondID}));
    EXPECT_EQ(state.metadata, ChannelMembershipSyncMetadata{});
}

// Each case starts from a valid file with two Channels and breaks one rule. Where a single edit
// would trip a different check first, the related fields are changed with it, so that the expected
// reason is the one reached.
TEST(InstallationLibraryLoadingTest, RefusesEveryInconsistentFileWithItsReason) {
    const auto with = [](std::function<void(InstallationFile&)> change) {
        InstallationFile file = fileWith({firstChannel(), secondChannel()});
        change(file);
        return file;
    };
    // The return type is written out because a plain lambda would return the membership by value,
    // and the edits made through it would be lost.
    const auto membership = [](InstallationFile& file) -> ChannelMembershipState& {
        return *file.membership;
    };
    const ChannelRefreshScheduleState schedule{Instant::fromSecondsSince1970(2e9), 0, {}};
    struct Case {
        const char* name;
        InstallationFile file;
        QString failure;
    };
    const Case cases[] = {
        {"version 2", with([](auto& f) { f.version = 2; }),
         invalidStorage(u"unsupported storage version"_s)},
        {"version 0", with([](auto& f) { f.version = 0; }),
         invalidStorage(u"unsupported storage version"_s)},
        {"largest 64-bit version", with([&](auto& f) {
             // The type can hold this number, but it lies above ChannelMembership::maximumVersion,
             // which is the largest version that loads.
             membership(f).records[0].version = std::numeric_limits<qint64>::max();
         }),
         invalidStorage(u"invalid Channel membership"_s)},
        {"negative version", with([&](auto& f) { membership(f).records[1].version = -1; }),
         invalidStorage(u"invalid Channel membership"_s)},
        {"empty display name", with([&](auto& f) { membership(f).records[1].displayName.clear(); }),
         invalidStorage(u"invalid Channel membership"_s)},
        {"unsafe membership address", with([&](auto& f) {
             // Plain http is refused for a membership address too. The error is the contract error
             // naming the address, not one about storage, although the address was read from a
             // file.
             membership(f).records[1].installURL = testURL(u"http://second.example.com/"_s);
         }),
         ChannelContractError::unsafeURL(u"http://second.example.com/"_s).errorDescription()},
        {"record repeated",
         with([&](auto& f) { membership(f).records.push_back(membership(f).records[0]); }),
         invalidStorage(u"duplicate Channel membership"_s)},
        {"repeated Channel without membership state",
         [] {
             // Without stored membership the records are derived from the Channels, so the
             // repetition is reported as a duplicate membership. With membership present, the same
             // mistake is reported as a duplicate Channel identity, as a later case shows.
             InstallationFile file;
             file.channels = {firstChannel(), firstChannel()};
             return file;
         }(),
         invalidStorage(u"duplicate Channel membership"_s)},
        {"order lists an id twice", with([&](auto& f) {
             // The list has two entries for two followed records, so comparing the sizes would not
             // reveal that the second id is missing.
             membership(f).order = {firstID, firstID};
         }),
         invalidStorage(u"inconsistent Channel membership"_s)},
        {"order misses a followed id", with([&](auto& f) { membership(f).order = {firstID}; }),
         invalidStorage(u"inconsistent Channel membership"_s)},
        {"order lists a removed record", with([&](auto& f) {
             // The Channel has to go as well, otherwise the file would also have an installed
             // Channel with a removed record, which is a case of its own below.
             f.channels.pop_back();
             membership(f).records[1].isRemoved = true;
         }),
         invalidStorage(u"inconsistent Channel membership"_s)},
        {"installed Channel with a removed record", with([&](auto& f) {
             // Here the order is corrected to match the removal, which leaves the still installed
             // Channel as the only contradiction.
             membership(f).records[1].isRemoved = true;
             membership(f).order = {firstID};
         }),
         invalidStorage(u"inconsistent Channel membership"_s)},
        {"pending id without record",
         with([&](auto& f) { membership(f).pending.insert(followedID); }),
         invalidStorage(u"inconsistent Channel membership"_s)},
        {"retry schedule of a removed Channel", with([&](auto& f) {
             // Channel, record and order agree that the second Channel is gone. Only its retry
             // schedule is left over, and a schedule needs a Channel that is still followed.
             f.channels.pop_back();
             membership(f).records[1].isRemoved = true;
             membership(f).order = {firstID};
             f.pendingContentSchedules = ChannelPendingContentSchedules{{secondID, schedule}};
         }),
         invalidStorage(u"orphaned content retry schedule"_s)},
        {"retry schedule with 21 failures", with([&](auto& f) {
             // The Channel is followed without content, so the schedule is allowed to exist and
             // just its count is wrong. 21 is one more than the 20 failures that still load.
             follow(f, followedID);
             f.pendingContentSchedules =
                 ChannelPendingContentSchedules{{followedID, {schedule.nextAttemptAt, 21, {}}}};
         }),
         invalidStorage(u"invalid refresh schedule"_s)},
        {"Channel schedule with -1 failures", with([&](auto& f) {
             f.channels[1].refreshSchedule = {schedule.nextAttemptAt, -1, {}};
         }),
         invalidStorage(u"invalid refresh schedule"_s)},
        {"stored name differs from the manifest's", with([&](auto& f) {
             // The record gets the same new name, so that the manifest inside the cache is the
             // only place that disagrees.
             f.channels[1].name = u"Renamed"_s;
             membership(f).records[1].displayName = u"Renamed"_s;
         }),
         invalidStorage(u"cache identity or metadata mismatch"_s)},
        {"revision differs from the manifest's",
         with([&](auto& f) { f.channels[1].cache.revision = firstRevision; }),
         invalidStorage(u"cache identity or metadata mismatch"_s)},
        {"Channel id differs from the manifest's", with([&](auto& f) {
             // The id is exchanged in the record, the order and the pending set too. Otherwise the
             // membership checks would refuse the file before the manifest is compared.
             f.channels[1].id = followedID;
             membership(f).records[1].id = followedID;
             membership(f).order[1] = followedID;
             membership(f).pending = {firstID, followedID};
         }),
         invalidStorage(u"cache identity or metadata mismatch"_s)},
        {"Channel installed twice", with([&](auto& f) { f.channels.push_back(f.channels[0]); }),
         invalidStorage(u"duplicate Channel identity"_s)},
        {"unsafe install address", with([&](auto& f) {
             // An address with a user name in it is refused. The record gets the same address, so
             // both stored copies agree and the reported text is the same whichever of them is
             // checked first.
             f.channels[1].installURL = testURL(u"https://user@second.example.com/"_s);
             membership(f).records[1].installURL = f.channels[1].installURL;
         }),
         ChannelContractError::unsafeURL(u"https://user@second.example.com/"_s).errorDescription()},
        {"unsafe manifest address", with([&](auto& f) {
             // The manifest address is checked separately from the install address, which stays
             // valid here. A fragment is enough to have it refused.
             f.channels[1].cache.manifestURL = testURL(u"https://second.example.com/#top"_s);
         }),
         ChannelContractError::unsafeURL(u"https://second.example.com/#top"_s).errorDescription()},
        {"stored manifest no longer decodes",
         with([&](auto& f) { f.channels[1].cache.bytes.chop(1); }), u"decoder"_s},
    };
    for (const Case& c : cases) {
        const QString failure = loadFailure(c.file);
        // The word "decoder" is a marker and not an expected text. For that case the message
        // belongs to the manifest decoder, so the test merely asks for some failure that isn't
        // worded as a storage error.
        if (c.failure == u"decoder"_s) {
            EXPECT_NE(failure, QString()) << c.name;
            EXPECT_FALSE(failure.startsWith(u"Saved Channels"_s)) << c.name;
        } else {
            EXPECT_EQ(failure, c.failure) << c.name;
        }
    }
}

// The counterpart to the refused cases: each value here sits on the accepted side of a limit, with
// 4096 characters for a name and 20 failures for a schedule.
TEST(InstallationLibraryLoadingTest, LoadsTheBoundaryValuesThatAreStillValid) {
    InstallationFile file = fileWith({firstChannel(), secondChannel()});
    file.membership->records[0].version = ChannelMembership::maximumVersion;
    file.membership->records[1].displayName = QString(4096, u'x');
    follow(file, followedID);
    file.pendingContentSchedules =
        ChannelPendingContentSchedules{{followedID, {Instant::fromSecondsSince1970(2e9), 20, {}}}};
    // An attempt time far in the past is valid, and so is a third instant later than the attempt.
    // Loading does not require these times to be in any order.
    file.channels[1].refreshSchedule = {Instant::fromSecondsSince1970(1e9), 20,
                                        Instant::fromSecondsSince1970(3e9)};

    EXPECT_EQ(loadFailure(file), QString());
}

// These files are readable property lists except for the last case, but their tree doesn't fit the
// storage format. Such mismatches surface as KeyedDecodingError with a kind, while bytes that are
// no property list become an installation error.
TEST(InstallationLibraryLoadingTest, RefusesATreeThatIsNotAStorageFile) {
    // Works on a copy, so the full tree can be reused by other cases. The value must be a
    // dictionary, since its entries are dereferenced unchecked; a key that isn't present leaves
    // the copy equal to the source.
    const auto withoutKey = [](const KeyedValue& value, const QString& key) {
        KeyedValue::Dictionary entries = *value.asDictionary();
        std::erase_if(entries, [&](const KeyedValue::Entry& entry) { return entry.first == key; });
        return KeyedValue::dictionary(std::move(entries));
    };
    const KeyedValue full = fileWith({firstChannel()}).encode();
    KeyedValue withoutSystemFields = full;
    // This is a copy of the nested value, so after the change it has to be set back into the tree
    // to take effect.
    KeyedValue membership = *full.member(u"membership");
    membership.set(u"metadata"_s, KeyedValue::dictionary());
    withoutSystemFields.set(u"membership"_s, membership);
    KeyedValue badUUID = full;
    // A complete location is encoded first and then only its channelID is spoiled. That way the
    // unreadable UUID is the sole reason for the failure, not a missing key.
    badUUID.set(u"activeLocation"_s, ChannelNavigationLocation{firstID, {}, {}, {}}.encode());
    KeyedValue badLocation = *badUUID.member(u"activeLocation");
    badLocation.set(u"channelID"_s, KeyedValue::string(u"not a UUID"_s));
    badUUID.set(u"activeLocation"_s, badLocation);
    KeyedValue wrongKind = full;
    // The text "1" is not converted to the number 1; the kind of a value has to match.
    wrongKind.set(u"version"_s, KeyedValue::string(u"1"_s));
    struct Case {
        const char* name;
        QByteArray bytes;
        // Without a kind, the case expects the installation error about a damaged file instead of
        // a decoding error.
        std::optional<KeyedDecodingError::Kind> kind;
    };
    const auto bytes = [](const KeyedValue& value) {
        return PropertyListSerialization::binaryData(value);
    };
    const Case cases[] = {
        {"no pendingLegacyChannels", bytes(withoutKey(full, u"pendingLegacyChannels"_s)),
         KeyedDecodingError::Kind::keyNotFound},
        {"no channels", bytes(withoutKey(full, u"channels"_s)),
         KeyedDecodingError::Kind::keyNotFound},
        {"metadata without systemFields", bytes(withoutSystemFields),
         KeyedDecodingError::Kind::keyNotFound},
        {"a UUID that does not read", bytes(badUUID), KeyedDecodingError::Kind::dataCorrupted},
        {"a version of the wrong kind", bytes(wrongKind), KeyedDecodingError::Kind::typeMismatch},
        {"a root that is a string", bytes(KeyedValue::string(u"x"_s)),
         KeyedDecodingError::Kind::typeMismatch},
        {"no property list", "version = 1", std::nullopt},
    };
    for (const Case& c : cases) {
        auto contents = std::make_shared<MemoryStorage::Contents>();
        contents->bytes = c.bytes;
        try {
            openLibrary(contents);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const KeyedDecodingError& error) {
            // The comparison also fails when a decoding error arrives in a case that expects none,
            // because a kind never equals an empty optional. The other handler checks the opposite
            // mix-up.
            EXPECT_EQ(std::optional(error.kind()), c.kind) << c.name;
        } catch (const ChannelInstallationError& error) {
            EXPECT_EQ(c.kind, std::nullopt) << c.name;
            EXPECT_EQ(error.errorDescription(),
                      invalidStorage(u"the storage file is damaged or incomplete"_s))
                << c.name;
        }
    }
    // Strips the five keys that a file may lack. Together with the refused cases this draws the
    // line between optional keys and required ones such as channels and pendingLegacyChannels.
    const KeyedValue minimal = withoutKey(
        withoutKey(withoutKey(withoutKey(withoutKey(full, u"membership"_s), u"activeLocation"_s),
                              u"starterSetupCompleted"_s),
                   u"pendingContentSchedules"_s),
        u"accountArchives"_s);
    auto contents = std::make_shared<MemoryStorage::Contents>();
    contents->bytes = bytes(minimal);
    EXPECT_EQ(openLibrary(contents)->channels().size(), 1u);
}

// Every case must end in an installation error with a definite reason. A crash, an endless
// expansion or an error of another type would fail the test, so the shape of the file has to be
// judged before it is turned into objects.
TEST(InstallationLibraryLoadingTest, RefusesHostileFilesBeforeParsingThemAndKeepsThem) {
    const InstallationFile file = fileWith({firstChannel(), secondChannel()});
    const QByteArray written = file.encodedData();
    // The written file with one member replaced.
    const auto with = [&](const QString& key, const KeyedValue& value) {
        // Encodes the file anew on every call, so the replacements of different cases don't add
        // up.
        KeyedValue root = file.encode();
        root.set(key, value);
        return PropertyListSerialization::binaryData(root);
    };
    KeyedValue textRecords = file.membership->encode();
    textRecords.set(u"records"_s, KeyedValue::array({KeyedValue::string(u"x"_s)}));
    KeyedValue textArchive = KeyedValue::dictionary();
    textArchive.set(u"other"_s, KeyedValue::string(u"x"_s));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;
    };
    const QString damaged = u"the storage file is damaged or incomplete"_s;
    const QString tooDeep = u"the storage file is nested deeper than a library keeps"_s;
    const QString wrongKind =
        u"the storage file holds values of a kind the library never writes there"_s;
    // Cutting ten bytes damages the 32-byte trailer at the end of a binary property list, without
    // which the objects can't be located. Forty levels that each refer to the next one twice take
    // little space in the file but would grow to the order of 2^40 values if they were expanded.
    const Case cases[] = {
        {"a cut file", written.left(written.size() / 2), damaged},
        {"a file cut before its trailer", written.left(written.size() - 10), damaged},
        // A binary root array must list legacy records, which these arrays are not.
        {"100,000 nested binary arrays", test_support::nestedBinaryArrays(100'000), wrongKind},
        {"arrays holding the next one twice", test_support::doublingBinaryArrays(40), wrongKind},
        {"200,000 nested XML arrays", test_support::nestedXMLArrays(200'000), tooDeep},
        {"a million integers as Channels", test_support::integerChannelsStorageFile(1'000'000),
         wrongKind},
        {"a legacy file of texts",
         PropertyListSerialization::binaryData(
             KeyedValue::array({KeyedValue::string(u"https://example.com/"_s)})),
         wrongKind},
        {"Channels in a dictionary", with(u"channels"_s, KeyedValue::dictionary()), wrongKind},
        {"membership records of texts", with(u"membership"_s, textRecords), wrongKind},
        {"an archive that is a text", with(u"accountArchives"_s, textArchive), wrongKind},
    };
    for (const Case& c : cases) {
        auto contents = std::make_shared<MemoryStorage::Contents>();
        contents->bytes = c.bytes;
        try {
            openLibrary(contents);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const ChannelInstallationError& error) {
            EXPECT_EQ(error.errorDescription(), invalidStorage(c.reason)) << c.name;
        }
        // A refused file has to stay as it was, byte for byte and without a save, so that its
        // content is not lost by the attempt to open it.
        EXPECT_EQ(contents->bytes, c.bytes) << c.name;
        EXPECT_EQ(contents->saves, 0) << c.name;
    }
}

// The first Channel has stale values and the second one has missing values. Stale fingerprints are
// thinned out, whereas missing ones are taken from the current manifest.
TEST(InstallationLibraryLoadingTest, FillsTheInitialRevisionAndKeepsOnlyCurrentSeenFingerprints) {
    InstallationFile file = fileWith({firstChannel(), secondChannel()});
    file.channels[0].initialRevision.reset();
    file.channels[0].lastViewedRevision = secondRevision;
    // The 32 equal bytes stand for fingerprints that don't match the manifest. One belongs to a
    // view that exists and one to a view that doesn't.
    file.channels[0].viewedInterfaceContent = ChannelInterfaceFingerprints{
        {readingView, QByteArray(32, 'a')}, {removedView, QByteArray(32, 'b')}};
    file.channels[1].initialRevision.reset();
    file.channels[1].viewedInterfaceContent.reset();
    file.channels[1].interfaceContent.clear();

    const auto library = openLibrary(file);

    const InstalledChannel& first = library->channels()[0];
    const InstalledChannel& second = library->channels()[1];
    // The last viewed revision takes precedence: the cache of this Channel holds firstRevision,
    // yet the initial revision becomes secondRevision.
    EXPECT_EQ(first.initialRevision, secondRevision);
    EXPECT_EQ(first.viewedInterfaceContent,
              (ChannelInterfaceFingerprints{{readingView, QByteArray(32, 'a')}}));
    EXPECT_EQ(first.interfaceContent, firstChannel().interfaceContent);
    // This view has a seen fingerprint that differs from the current one, and the other view has
    // none at all. Both count as unviewed.
    EXPECT_TRUE(first.viewHasUnviewedContent(readingView));
    EXPECT_TRUE(first.viewHasUnviewedContent(otherView));
    EXPECT_EQ(second.initialRevision, secondRevision);
    // With nothing recorded as seen, the current content is taken as seen. Otherwise every view of
    // the Channel would turn up as new after loading.
    EXPECT_EQ(second.viewedInterfaceContent, secondChannel().interfaceContent);
    EXPECT_FALSE(second.hasUnviewedContent());
}

TEST(InstallationLibraryLoadingTest, RepairsSavedViewStateAgainstTheManifest) {
    InstallationFile file = fileWith({firstChannel(), secondChannel()});
    InstalledChannel& first = file.channels[0];
    first.sidebar.lastUsedViewID = removedView;
    // Three situations side by side: a view the manifest lacks, a path whose fourth collection is
    // unknown, and a location that is valid throughout.
    first.viewLocations = ChannelViewLocations{
        {removedView, {firstID, removedView, {chainCollectionID(0)}, {}}},
        {readingView,
         {firstID,
          readingView,
          {chainCollectionID(0), chainCollectionID(1), chainCollectionID(2), QUuid::createUuid()},
          ChannelNavigationSelection::placement(chainPlacementID(0))}},
        {otherView,
         {firstID,
          otherView,
          {chainCollectionID(0)},
          ChannelNavigationSelection::placement(chainPlacementID(0))}},
    };
    file.channels[1].sidebar.lastUsedViewID = readingView;
    file.channels[1].viewLocations.reset();

    const auto library = openLibrary(file);

    const InstalledChannel& loaded = library->channels()[0];
    EXPECT_EQ(loaded.sidebar.lastUsedViewID, std::nullopt);
    // The entry of the missing view is gone. The long path ends after its three known collections
    // and loses its selection, while the valid location keeps the same selection.
    EXPECT_EQ(loaded.viewLocations,
              (ChannelViewLocations{
                  {readingView,
                   {firstID,
                    readingView,
                    {chainCollectionID(0), chainCollectionID(1), chainCollectionID(2)},
                    {}}},
                  {otherView,
                   {firstID,
                    otherView,
                    {chainCollectionID(0)},
                    ChannelNavigationSelection::placement(chainPlacementID(0))}},
              }));
    EXPECT_EQ(library->channels()[1].sidebar.lastUsedViewID, readingView);
    // Absent locations stay absent and don't become an empty map.
    EXPECT_EQ(library->channels()[1].viewLocations, std::nullopt);
}

TEST(InstallationLibraryLoadingTest, RepairsTheActiveLocationToWhatIsLoaded) {
    // The second collection id is random and so unknown to the manifest. The path is cut in front
    // of it, which leaves the first collection.
    const ChannelNavigationLocation deep{
        firstID, readingView, {chainCollectionID(0), QUuid::createUuid()}, {}};
    struct Case {
        const char* name;
        std::optional<ChannelNavigationLocation> stored;
        std::optional<ChannelNavigationLocation> loaded;
    };
    // The location falls back step by step: to the known part of the path, then to the Channel
    // alone when its view can't be confirmed, and to nothing when the Channel itself is unknown.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"inside an installed Channel", deep,
         ChannelNavigationLocation{firstID, readingView, {chainCollectionID(0)}, {}}},
        {"in a view the manifest lacks",
         ChannelNavigationLocation{firstID, removedView, {chainCollectionID(0)}, {}},
         ChannelNavigationLocation{firstID, {}, {}, {}}},
        {"a followed Channel without content",
         ChannelNavigationLocation{followedID, readingView, {chainCollectionID(0)}, {}},
         ChannelNavigationLocation{followedID, {}, {}, {}}},
        {"a Channel neither installed nor followed",
         ChannelNavigationLocation{QUuid::createUuid(), {}, {}, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        InstallationFile file = fileWith({firstChannel()});
        follow(file, followedID);
        file.activeLocation = c.stored;

        EXPECT_EQ(openLibrary(file)->activeLocation(), c.loaded) << c.name;
    }
}

TEST(InstallationLibraryLoadingTest, AnswersFromMemoryWhatEachChannelPresents) {
    InstallationFile file = fileWith({firstChannel(), secondChannel()});
    // Gives the second Channel a manifest address that differs from its install address. The first
    // has none of its own, so its install address is the answer.
    file.channels[1].cache.manifestURL = testURL(u"https://cdn.example.com/second.json"_s);
    follow(file, followedID);
    // A removed record is kept without an entry in the order, since an order that lists it would
    // make the file invalid.
    file.membership->records.push_back({QUuid(u"c4000000-0000-4000-8000-000000000004"_s),
                                        testURL(u"https://gone.example.com/"_s), u"Gone"_s, true, 2,
                                        QUuid::createUuid()});
    file.membership->pending = {secondID};

    const auto library = openLibrary(file);

    EXPECT_EQ(library->displayedManifestURL(firstID), firstChannel().installURL);
    EXPECT_EQ(library->displayedManifestURL(secondID),
              testURL(u"https://cdn.example.com/second.json"_s));
    EXPECT_EQ(library->displayedManifestURL(followedID), std::nullopt);
    EXPECT_EQ(library->displayedSnapshot(secondID)->channel.name, u"Second"_s);
    EXPECT_EQ(library->displayedSnapshot(firstID),
              InstallationLibraryTesting::snapshots(*library).at(firstID));
    // A followed Channel without content and a removed one fail differently: the first exists but
    // has nothing to show, the second counts as not installed.
    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { library->displayedSnapshot(followedID); }),
              ChannelInstallationError::contentUnavailable(followedID));
    const QUuid goneID(u"c4000000-0000-4000-8000-000000000004"_s);
    EXPECT_EQ(errorOf<ChannelInstallationError>([&] { library->displayedSnapshot(goneID); }),
              ChannelInstallationError::notInstalled(goneID));
    std::vector<QUuid> followed;
    for (const ChannelMembership& membership : library->memberships()) {
        followed.push_back(membership.id);
    }
    // Lists the followed Channels in stored order and leaves out the removed one, which
    // membershipRecords still contains as the fourth record.
    EXPECT_EQ(followed, (std::vector{firstID, secondID, followedID}));
    EXPECT_EQ(library->membershipRecords().size(), 4u);
    ASSERT_EQ(library->pendingMemberships().size(), 1u);
    EXPECT_EQ(library->pendingMemberships().front().id, secondID);
}

// Channel `index` of a large library, with ids, name and depth of its own and stale reading
// state that loading repairs in one of four ways.
InstalledChannel numberedChannel(int index) {
    // The prefix and seven decimal digits form the first group of the UUID: index 30 with prefix a
    // gives a0000030-0000-4000-8000-000000000000. Decimal digits are valid hex digits, and the
    // prefix keeps ids and revisions apart.
    const auto numbered = [&](QChar prefix) {
        return QUuid(QString(prefix) +
                     u"%1-0000-4000-8000-000000000000"_s.arg(index, 7, 10, QLatin1Char('0')));
    };
    const QUuid id = numbered(u'a');
    // The depth runs through 1, 2 and 3 while the stale state below has a period of four, so
    // twelve consecutive indexes cover every combination of the two.
    InstalledChannel channel = installedChannel(
        {id, numbered(u'b'), u"Channel %1"_s.arg(index), {readingView, otherView}, 1 + index % 3},
        u"https://channel%1.example.com/"_s.arg(index));
    switch (index % 4) {
    case 1:
        channel.initialRevision.reset();
        channel.lastViewedRevision = firstRevision;
        break;
    case 2:
        channel.sidebar.lastUsedViewID = removedView;
        channel.viewedInterfaceContent->emplace(removedView, QByteArray(32, 'r'));
        break;
    case 3:
        // The random collection id makes two calls with the same index differ. Tests therefore
        // build the Channels once and reuse that vector for the file and the expectations.
        channel.viewLocations = ChannelViewLocations{
            {removedView, {id, removedView, {chainCollectionID(0)}, {}}},
            {readingView, {id, readingView, {chainCollectionID(0), QUuid::createUuid()}, {}}},
        };
        break;
    default:
        break;
    }
    return channel;
}

std::vector<InstalledChannel> numberedChannels(int count) {
    std::vector<InstalledChannel> channels;
    for (int index = 0; index < count; ++index) {
        channels.push_back(numberedChannel(index));
    }
    return channels;
}

// Loading a Channel must not depend on its neighbours. With 48 Channels, each combination of depth
// and stale state occurs four times, and each result is compared with a library that holds just
// that Channel.
TEST(InstallationLibraryLoadingTest, LoadsManyChannelsAsLoadingEachOneAloneDoes) {
    const std::vector<InstalledChannel> channels = numberedChannels(48);
    InstallationFile file = fileWith(channels);
    const QUuid activeID = channels[30].id;
    file.activeLocation = {activeID, readingView, {chainCollectionID(0), QUuid::createUuid()}, {}};

    const auto library = openLibrary(file);

    ASSERT_EQ(library->channels().size(), channels.size());
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const QUuid& id = channels[index].id;
        const auto alone = openLibrary(fileWith({channels[index]}));
        EXPECT_EQ(library->channels()[index], alone->channels().front()) << index;
        EXPECT_EQ(*library->displayedSnapshot(id), *alone->displayedSnapshot(id)) << index;
        EXPECT_EQ(library->displayedManifestURL(id), channels[index].installURL) << index;
    }
    EXPECT_EQ(library->activeLocation(),
              (ChannelNavigationLocation{activeID, readingView, {chainCollectionID(0)}, {}}));
}

// Whatever order the manifests are actually checked in, the error reported must be the one that
// going through the Channels in stored order would meet first. Within one Channel, its address and
// schedule come before its manifest.
TEST(InstallationLibraryLoadingTest, ThrowsTheErrorOfTheFirstFailingChannelInStoredOrder) {
    enum class Fault { truncated, republished, renamed, unsafeAddress, badSchedule, duplicate };
    const auto unsafeAddress = [](int index) {
        return u"https://cdn.example.com/%1#top"_s.arg(index);
    };
    // Runs the decoder directly to learn the text it gives for these bytes, so the test doesn't
    // repeat the decoder's wording. The result is empty if the bytes decode.
    const auto decodingFailure = [](const ChannelCache& cache) {
        try {
            ChannelManifestDecoder().decode(cache.bytes, cache.contentType);
        } catch (const DescribedError& error) {
            return error.errorDescription();
        }
        return QString();
    };
    // Damages one Channel in place and returns the description that this fault alone should lead
    // to. The manifest must be cut before the decoder is asked, as its message describes the
    // damaged bytes.
    const auto spoil = [&](InstallationFile& file, int index, Fault fault) {
        InstalledChannel& channel = file.channels[std::size_t(index)];
        switch (fault) {
        case Fault::truncated:
            channel.cache.bytes.chop(1);
            return decodingFailure(channel.cache);
        case Fault::republished:
            channel.cache.contentType = u"application/vnd.veldtwing.channel+json; version=1"_s;
            return ChannelContractError::publisherMustRepublish().errorDescription();
        case Fault::renamed:
            // The revision is exchanged, not the name. The fixture Channels have numbered
            // revisions, so secondRevision can't match any of their manifests.
            channel.cache.revision = secondRevision;
            return invalidStorage(u"cache identity or metadata mismatch"_s);
        case Fault::unsafeAddress:
            channel.cache.manifestURL = testURL(unsafeAddress(index));
            return ChannelContractError::unsafeURL(unsafeAddress(index)).errorDescription();
        case Fault::badSchedule:
            channel.refreshSchedule = {Instant::fromSecondsSince1970(2e9), -1, {}};
            return invalidStorage(u"invalid refresh schedule"_s);
        case Fault::duplicate:
            // The copy of the first Channel replaces the one at this index, so the repetition is
            // met here and not at index 0. A fault at 24 is therefore reported ahead of a
            // duplicate at 25.
            channel = file.channels.front();
            return invalidStorage(u"duplicate Channel identity"_s);
        }
        return QString();
    };
    struct Spoiled {
        int index;
        Fault fault;
    };
    struct Case {
        const char* name;
        // In the order their checks meet them; the first one's error is expected.
        std::vector<Spoiled> faults;
    };
    const Case cases[] = {
        {"bad manifests in the middle and at the end",
         {{20, Fault::truncated}, {39, Fault::republished}}},
        {"a bad manifest at the end", {{39, Fault::truncated}}},
        {"a renamed Channel before a bad manifest", {{10, Fault::renamed}, {11, Fault::truncated}}},
        {"an unsafe address before bad manifests",
         {{5, Fault::unsafeAddress}, {6, Fault::republished}, {30, Fault::truncated}}},
        {"a bad manifest before failing checks",
         {{5, Fault::republished}, {30, Fault::unsafeAddress}, {35, Fault::badSchedule}}},
        {"a Channel's address before its own manifest",
         {{12, Fault::unsafeAddress}, {12, Fault::truncated}}},
        {"a Channel's schedule before its own manifest",
         {{3, Fault::badSchedule}, {3, Fault::republished}, {4, Fault::truncated}}},
        {"a repeated Channel before bad manifests",
         {{25, Fault::duplicate}, {26, Fault::truncated}, {38, Fault::renamed}}},
        {"a bad manifest before a repeated Channel",
         {{24, Fault::truncated}, {25, Fault::duplicate}}},
    };
    const std::vector<InstalledChannel> channels = numberedChannels(40);
    for (const Case& c : cases) {
        InstallationFile file = fileWith(channels);
        QStringList failures;
        // A repeated Channel takes the place of another, which stays followed without content.
        for (const Spoiled& spoiled : c.faults) {
            // Faults are applied in the order of the list, so the first description collected is
            // the expected one. Two faults may hit the same Channel, because they change different
            // fields.
            failures << spoil(file, spoiled.index, spoiled.fault);
        }

        EXPECT_EQ(loadFailure(file).toStdString(), failures.front().toStdString()) << c.name;
        // Deferred checks end with the same error, whichever Channel holds the active location.
        for (const int active : {0, 24, 39}) {
            // Deferred loading may check the active Channel ahead of the others. With faults at 20
            // and 39 and Channel 39 active, its own failure could be found first, yet the error of
            // 20 is still expected.
            file.activeLocation = {file.channels[std::size_t(active)].id, std::nullopt, {}, {}};
            EXPECT_EQ(loadFailure(file, ContentLoading::deferred).toStdString(),
                      failures.front().toStdString())
                << c.name << ", active " << active;
        }
    }
}

// The file of numberedChannels(count) with the `active`-th Channel's reading view active.
InstallationFile fileReadingChannel(const std::vector<InstalledChannel>& channels,
                                    std::size_t active) {
    InstallationFile file = fileWith(channels);
    // The random collection id guarantees that the stored location needs a repair, which tells an
    // unchecked location from a checked one.
    file.activeLocation = {
        channels[active].id, readingView, {chainCollectionID(0), QUuid::createUuid()}, {}};
    return file;
}

// Follows one library through the stages of deferred loading: opened, active Channel checked,
// another Channel read, everything finished. The order of the steps matters, since each stage
// asserts that the Channels not yet touched are still unchecked.
TEST(InstallationLibraryLoadingTest, DeferredLoadingChecksTheActiveChannelFirstAndTheOthersLater) {
    const std::vector<InstalledChannel> channels = numberedChannels(12);
    const InstallationFile file = fileReadingChannel(channels, 7);
    const auto immediate = openLibrary(file);
    // If the repair changed nothing, the later comparisons would pass without showing when the
    // location is repaired.
    ASSERT_NE(file.activeLocation, immediate->activeLocation());
    auto contents = std::make_shared<MemoryStorage::Contents>();
    contents->bytes = file.encodedData();

    const auto library = openLibrary(contents, ContentLoading::deferred);

    // Opening checks no manifest, and keeps the location as stored.
    EXPECT_TRUE(library->isLoadingContent());
    EXPECT_TRUE(library->isContentUnchecked(channels[7].id));
    EXPECT_EQ(library->activeLocation(), file.activeLocation);
    // Interface content is derived from the manifest and stays empty until that is checked. Stored
    // fields such as the name can be read at once.
    EXPECT_TRUE(library->channels()[7].interfaceContent.empty());
    EXPECT_EQ(library->channels()[3].name, channels[3].name);

    // The active Channel's check comes alone, and repairs the location when it is adopted.
    runTask(library->finishLoadingActiveChannel(), std::chrono::minutes(2));
    EXPECT_FALSE(library->isContentUnchecked(channels[7].id));
    EXPECT_EQ(library->activeLocation(), immediate->activeLocation());
    EXPECT_EQ(library->channels()[7], immediate->channels()[7]);
    for (const std::size_t other : {0, 3, 11}) {
        EXPECT_TRUE(library->isContentUnchecked(channels[other].id)) << other;
    }
    // Reading another Channel checks it then.
    EXPECT_EQ(*library->displayedSnapshot(channels[3].id),
              *immediate->displayedSnapshot(channels[3].id));
    EXPECT_EQ(library->channels()[3], immediate->channels()[3]);
    // Reading Channel 3 checked just that one; its neighbour is still waiting.
    EXPECT_TRUE(library->channels()[4].interfaceContent.empty());

    runTask(library->finishLoading(), std::chrono::minutes(2));

    EXPECT_FALSE(library->isLoadingContent());
    EXPECT_EQ(library->channels(), immediate->channels());
    for (const InstalledChannel& channel : channels) {
        EXPECT_EQ(*library->snapshot(channel.id), *immediate->snapshot(channel.id));
    }
    // The repaired location counts as unwritten, as a repair of loading does.
    runTask(library->saveFile(), std::chrono::minutes(2));
    // Opened with deferred loading on purpose, because that returns the location as the file holds
    // it. An immediate load would repair it again and hide a repair that was never written.
    EXPECT_EQ(openLibrary(contents, ContentLoading::deferred)->activeLocation(),
              immediate->activeLocation());
}

// Reading the snapshot checks the active Channel on the spot, and this path has to repair the
// location just as the separate check of the active Channel does.
TEST(InstallationLibraryLoadingTest, ReadingTheActiveChannelBeforeItsCheckRepairsTheLocation) {
    const std::vector<InstalledChannel> channels = numberedChannels(4);
    const InstallationFile file = fileReadingChannel(channels, 2);
    const auto immediate = openLibrary(file);
    const auto library = openLibrary(file, ContentLoading::deferred);
    ASSERT_EQ(library->activeLocation(), file.activeLocation);

    EXPECT_EQ(*library->displayedSnapshot(channels[2].id),
              *immediate->displayedSnapshot(channels[2].id));

    EXPECT_EQ(library->activeLocation(), immediate->activeLocation());
    // The check in the background then finds nothing left to adopt.
    runTask(library->finishLoadingActiveChannel(), std::chrono::minutes(2));
    EXPECT_EQ(library->channels()[2], immediate->channels()[2]);
    EXPECT_EQ(library->activeLocation(), immediate->activeLocation());
}

// A change is made while a full load is already under way. The removal must first bring every
// remaining manifest to its checked state, and the load that was started earlier must still end
// without an error.
TEST(InstallationLibraryLoadingTest, AChangeWhileManifestsAreUncheckedChecksThemFirst) {
    const std::vector<InstalledChannel> channels = numberedChannels(12);
    const InstallationFile file = fileReadingChannel(channels, 0);
    auto contents = std::make_shared<MemoryStorage::Contents>();
    contents->bytes = file.encodedData();
    const auto library = openLibrary(contents, ContentLoading::deferred);
    // Loading that finishes after the change finds nothing left to do.
    QCoro::Task<void> loading = library->finishLoading();

    runTask(library->removeChannel(channels[5].id), std::chrono::minutes(2));

    // Checked before the earlier task is awaited, so it is the removal that completed the loading
    // and not the wait below.
    EXPECT_FALSE(library->isLoadingContent());
    runTask(std::move(loading), std::chrono::minutes(2));
    const auto reloaded = openLibrary(contents);
    ASSERT_EQ(library->channels().size(), channels.size() - 1);
    // The saved file, loaded in full, gives the same Channels as the library in memory, so the
    // removal wrote what the library holds.
    EXPECT_EQ(library->channels(), reloaded->channels());
    // After the removal, index 5 holds the Channel that was at index 6. It was never read on its
    // own, so its content shows that the change checked the others too.
    EXPECT_FALSE(library->channels()[5].interfaceContent.empty());
}

} // namespace
} // namespace orrisweave
