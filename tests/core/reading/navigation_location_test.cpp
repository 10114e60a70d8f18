/*
 * Tests the value types behind channel navigation without a coordinator or library: fitting a
 * stored location to a snapshot, comparing locations and intents, choosing the sidebar's view, and
 * converting a location to and from its keyed form. Repair is table-driven: makeSnapshot builds
 * one small channel with deliberate gaps, repairCases pairs stored locations with expected
 * results, and one loop runs them all. The keyed tests use hand-built trees, both for the accepted
 * form and for the exact error each malformed tree must raise. Snapshot and repair table depend on
 * each other, so a changed id or placement must be carried through both.
 */
#include "core/model/channel_snapshot_index.h"
#include "core/model/keyed_value_forms.h"
#include "core/reading/navigation_intent.h"
#include "core/reading/navigation_location.h"
#include "core/reading/sidebar_navigation.h"
#include "tests/core/reading/snapshot_fixtures.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using reading_test::collection;
using reading_test::uuid;
using reading_test::view;
using Selection = ChannelNavigationSelection;
using Location = ChannelNavigationLocation;

// Channel 1. Views: browse 10 (start 100), map 11 (start 100), unsupported 12 (start 100),
// bookmarks 13 (no start), browse 14 (start 105, which the snapshot lacks).
// Collections: 100 -> {placement 200 opens 101, 201 shows record 300 (as does 203),
// 202 external, 204 opens 103}; 101 -> {205 opens 102, 206 record 301 "into" nothing};
// 102 -> {207 shows record 302}; 103 reaches 104 only through a record placement
// (208, record 104) and an external placement.
const QUuid kChannel = uuid(1);
const QUuid kBrowse = uuid(10), kMap = uuid(11), kUnsupported = uuid(12), kNoStart = uuid(13),
            kMissingStart = uuid(14);
const QUuid kStart = uuid(100), kA = uuid(101), kB = uuid(102), kC = uuid(103), kD = uuid(104),
            kAbsent = uuid(105);

ChannelSnapshotPtr makeSnapshot() {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->channel.id = kChannel;
    // Map and unsupported do have a start collection, so their empty path after repair follows
    // from the kind. Bookmarks ends up with an empty path for the other reason, the missing start.
    snapshot->views = {view(kBrowse, ChannelViewKind::browse, kStart),
                       view(kMap, ChannelViewKind::map, kStart),
                       view(kUnsupported, ChannelViewKind::unsupported, kStart),
                       view(kNoStart, ChannelViewKind::bookmarks, std::nullopt),
                       view(kMissingStart, ChannelViewKind::browse, kAbsent)};
    ChannelExternalPlacement external{uuid(202), u"Out"_s, std::nullopt, std::nullopt,
                                      *ChannelURL::parse(u"https://example.com/"_s)};
    // The title hints at collection 104, but nothing in an external placement refers to a
    // collection, so it must not count as a way into kD.
    ChannelExternalPlacement externalToD{uuid(209), u"D"_s, std::nullopt, std::nullopt,
                                         *ChannelURL::parse(u"https://example.com/d"_s)};
    // kD is present as a collection, so a path into it is refused because no collection placement
    // leads there, not because it is missing. The record ids have no entries in snapshot->records,
    // which stays empty: repair matches a selection against placements alone.
    snapshot->collections = {
        collection(kStart, {ChannelPlacement::collection(uuid(200), kA),
                            ChannelPlacement::record(uuid(201), uuid(300)), external,
                            ChannelPlacement::record(uuid(203), uuid(300)),
                            ChannelPlacement::collection(uuid(204), kC)}),
        collection(kA, {ChannelPlacement::collection(uuid(205), kB),
                        ChannelPlacement::record(uuid(206), uuid(301))}),
        collection(kB, {ChannelPlacement::record(uuid(207), uuid(302))}),
        collection(kC, {ChannelPlacement::record(uuid(208), kD), externalToD}),
        collection(kD, {}),
        // A later collection with a repeated id never wins.
        collection(kA, {ChannelPlacement::collection(uuid(210), kD)}),
    };
    return snapshot;
}

// The view is optional to allow channel-level locations, and the channel comes last because only
// the mismatch cases change it.
Location at(std::optional<QUuid> viewID, std::vector<QUuid> path,
            std::optional<Selection> selection = std::nullopt, QUuid channel = kChannel) {
    return {channel, viewID, std::move(path), selection};
}

// `view` is the view to repair for, while `stored` carries a view id of its own; the two differ in
// some cases. An empty `stored` means that there is no location to start from.
struct RepairCase {
    std::string name;
    QUuid view;
    std::optional<Location> stored;
    Location expected;
};

std::vector<RepairCase> repairCases() {
    // The fallback for browse: its start collection alone, with no selection.
    const Location root = at(kBrowse, {kStart});
    // Short names for the two factory functions. Repair turns a selection by record into one by
    // placement, so `record` appears among the stored values but not among the expected ones.
    const auto placement = Selection::placement;
    const auto record = Selection::record;
    // Paths are checked step by step from the start. In {100, 101, 103}, placement 200 opens 101,
    // but nothing in 101 opens 103, so {100, 101} remains. The cut drops the selection even though
    // 205 does lie in 101. An uncut path keeps its selection only if the last collection holds
    // that placement. The start id itself is kept even when its collection is missing, as {105}
    // shows.
    return {
        {"map view drops path and selection", kMap, at(kMap, {kStart, kA}, placement(uuid(205))),
         at(kMap, {})},
        {"unsupported view drops everything", kUnsupported, at(kUnsupported, {kStart}),
         at(kUnsupported, {})},
        {"view without start collection", kNoStart, at(kNoStart, {kStart}, placement(uuid(201))),
         at(kNoStart, {})},
        {"absent location", kBrowse, std::nullopt, root},
        {"another channel", kBrowse, at(kBrowse, {kStart}, std::nullopt, uuid(2)), root},
        {"another view", kBrowse, at(kMap, {kStart}), root},
        {"channel-level location", kBrowse, at(std::nullopt, {}), root},
        {"empty path", kBrowse, at(kBrowse, {}), root},
        {"first element is not the start", kBrowse, at(kBrowse, {kA, kB}), root},
        {"valid root stays", kBrowse, root, root},
        {"valid deep path with selection stays", kBrowse,
         at(kBrowse, {kStart, kA, kB}, placement(uuid(207))),
         at(kBrowse, {kStart, kA, kB}, placement(uuid(207)))},
        {"step the parent does not open cuts and drops selection", kBrowse,
         at(kBrowse, {kStart, kA, kC}, placement(uuid(205))), at(kBrowse, {kStart, kA})},
        {"step reached only through record or external placements cuts", kBrowse,
         at(kBrowse, {kStart, kC, kD}), at(kBrowse, {kStart, kC})},
        {"a later duplicate collection is never used", kBrowse, at(kBrowse, {kStart, kA, kD}),
         at(kBrowse, {kStart, kA})},
        {"collection missing from the snapshot cuts", kMissingStart,
         at(kMissingStart, {kAbsent, kA}), at(kMissingStart, {kAbsent})},
        {"path of one element without its collection keeps path, drops selection", kMissingStart,
         at(kMissingStart, {kAbsent}, placement(uuid(201))), at(kMissingStart, {kAbsent})},
        {"record placed twice becomes the first placement", kBrowse,
         at(kBrowse, {kStart}, record(uuid(300))), at(kBrowse, {kStart}, placement(uuid(201)))},
        {"record the collection does not place is dropped", kBrowse,
         at(kBrowse, {kStart}, record(uuid(301))), root},
        {"collection placement selection survives", kBrowse,
         at(kBrowse, {kStart}, placement(uuid(204))), at(kBrowse, {kStart}, placement(uuid(204)))},
        {"external placement selection survives", kBrowse,
         at(kBrowse, {kStart}, placement(uuid(202))), at(kBrowse, {kStart}, placement(uuid(202)))},
        {"selection of another collection's placement is dropped", kBrowse,
         at(kBrowse, {kStart}, placement(uuid(205))), root},
    };
}

TEST(NavigationLocationTest, RepairFitsEveryStoredLocationToTheSnapshotAndView) {
    const ChannelSnapshotPtr snapshot = makeSnapshot();
    const ChannelSnapshotIndex index(snapshot);
    for (const RepairCase& c : repairCases()) {
        SCOPED_TRACE(c.name);
        // Dereferenced unchecked, so every view id in the table has to exist in makeSnapshot.
        const ChannelView& v = *snapshot->viewWithID(c.view);
        const Location byIndex = Location::repaired(index, v, c.stored);
        EXPECT_EQ(byIndex, c.expected);
        // The overload that takes the plain snapshot must agree with the indexed one, including on
        // the repeated kA, where the first collection counts.
        EXPECT_EQ(Location::repaired(*snapshot, v, c.stored), byIndex);
        // Repair is idempotent: a repaired location is valid.
        EXPECT_EQ(Location::repaired(index, v, byIndex), byIndex);
    }
}

TEST(NavigationLocationTest, ChannelLocationAndSelectedPlacement) {
    const ChannelSnapshotPtr snapshot = makeSnapshot();
    EXPECT_EQ(Location::channelLocation(*snapshot), at(std::nullopt, {}));
    // uuid(5) is placed nowhere in this snapshot: the accessor reads the selection as it stands
    // and looks nothing up. A record selection with the same id yields no placement id.
    EXPECT_EQ(at(kBrowse, {kStart}, Selection::placement(uuid(5))).selectedPlacementID(), uuid(5));
    EXPECT_EQ(at(kBrowse, {kStart}, Selection::record(uuid(5))).selectedPlacementID(),
              std::nullopt);
    EXPECT_EQ(at(kBrowse, {kStart}).selectedPlacementID(), std::nullopt);
}

TEST(NavigationLocationTest, EqualityComparesEveryField) {
    // Each unequal location below differs from `base` in one field: channel, view, a shorter and a
    // longer path, then the selection's case and its presence. The record selection reuses
    // uuid(5), so a comparison by id alone would be caught.
    const Location base = at(kBrowse, {kStart, kA}, Selection::placement(uuid(5)));
    EXPECT_EQ(base, at(kBrowse, {kStart, kA}, Selection::placement(uuid(5))));
    EXPECT_NE(base, at(kBrowse, {kStart, kA}, Selection::placement(uuid(5)), uuid(2)));
    EXPECT_NE(base, at(std::nullopt, {kStart, kA}, Selection::placement(uuid(5))));
    EXPECT_NE(base, at(kBrowse, {kStart}, Selection::placement(uuid(5))));
    EXPECT_NE(base, at(kBrowse, {kStart, kA, kB}, Selection::placement(uuid(5))));
    EXPECT_NE(base, at(kBrowse, {kStart, kA}, Selection::record(uuid(5))));
    EXPECT_NE(base, at(kBrowse, {kStart, kA}));
}

TEST(NavigationLocationTest, SidebarPicksTheNamedViewElseTheDefaultView) {
    // Made mutable so that the default view can change during the test. The fixture sets none,
    // which is why an unknown or absent id gives nullptr at first.
    auto snapshot = std::const_pointer_cast<ChannelSnapshot>(makeSnapshot());
    EXPECT_EQ(ChannelSidebarNavigation::selectedView(*snapshot, kMap)->id, kMap);
    EXPECT_EQ(ChannelSidebarNavigation::selectedView(*snapshot, uuid(99)), nullptr);
    EXPECT_EQ(ChannelSidebarNavigation::selectedView(*snapshot, std::nullopt), nullptr);
    snapshot->channel.defaultViewID = kNoStart;
    // An id the snapshot lacks is treated like no id and falls back to the default. kNoStart
    // qualifies although it has no start collection.
    EXPECT_EQ(ChannelSidebarNavigation::selectedView(*snapshot, uuid(99))->id, kNoStart);
    EXPECT_EQ(ChannelSidebarNavigation::selectedView(*snapshot, std::nullopt)->id, kNoStart);
    EXPECT_EQ(ChannelSidebarNavigation::selectedView(*snapshot, kBrowse)->id, kBrowse);
    snapshot->channel.defaultViewID = uuid(98);
    // A default that names no existing view yields nullptr; the first view in the list does not
    // step in.
    EXPECT_EQ(ChannelSidebarNavigation::selectedView(*snapshot, std::nullopt), nullptr);
}

TEST(NavigationLocationTest, IntentsAreEqualBySameCaseAndPayload) {
    using Intent = ChannelNavigationIntent;
    const ChannelURL address = *ChannelURL::parse(u"https://example.com/"_s);
    EXPECT_EQ(Intent::selectView(uuid(1)), Intent::selectView(uuid(1)));
    EXPECT_NE(Intent::selectView(uuid(1)), Intent::selectView(uuid(2)));
    // The id is the same and only the case differs, so the payload alone must not make two intents
    // equal.
    EXPECT_NE(Intent::selectView(uuid(1)), Intent::descendIntoCollection(uuid(1)));
    EXPECT_NE(Intent::descendIntoCollection(uuid(1)), Intent::showRecord(uuid(1)));
    EXPECT_EQ(Intent::openExternalURL(address), Intent::openExternalURL(address));
    // The addresses differ only in the letter case of the scheme, and that is enough to make the
    // intents unequal.
    EXPECT_NE(Intent::openExternalURL(address),
              Intent::openExternalURL(*ChannelURL::parse(u"HTTPS://example.com/"_s)));
    EXPECT_EQ(Intent::goBack(), Intent::goBack());
    EXPECT_NE(Intent::goBack(), Intent::goForward());
    EXPECT_NE(Intent::goForward(), Intent::refresh());
}

// The default argument gives the empty dictionary that stands for a case object without its
// payload.
KeyedValue dict(KeyedValue::Dictionary entries = {}) {
    return KeyedValue::dictionary(std::move(entries));
}
KeyedValue text(const QString& value) {
    return KeyedValue::string(value);
}

TEST(NavigationLocationTest, KeyedFormWritesTheFieldNamesAndCaseObjects) {
    const Location full = at(kBrowse, {kStart, kA}, Selection::placement(uuid(5)));
    // The number passed to uuid appears in hexadecimal with upper-case letters: 10 becomes
    // 0000000A, 100 becomes 00000064 and 101 becomes 00000065. The selection is an object whose
    // single key names the case and whose value holds the id under "_0".
    const KeyedValue expected = dict({
        {u"channelID"_s, text(u"00000001-0000-4000-8000-000000000000"_s)},
        {u"viewID"_s, text(u"0000000A-0000-4000-8000-000000000000"_s)},
        {u"collectionPath"_s, KeyedValue::array({text(u"00000064-0000-4000-8000-000000000000"_s),
                                                 text(u"00000065-0000-4000-8000-000000000000"_s)})},
        {u"selection"_s,
         dict({{u"placement"_s,
                dict({{u"_0"_s, text(u"00000005-0000-4000-8000-000000000000"_s)}})}})},
    });
    EXPECT_EQ(full.encode(), expected);
    // Decoding starts from the hand-written tree and not from the encoder's output, so a mistake
    // made alike in both directions cannot cancel itself out.
    EXPECT_EQ(Location::decode(expected), full);

    const Location bare = at(std::nullopt, {});
    const KeyedValue bareForm = bare.encode();
    ASSERT_NE(bareForm.asDictionary(), nullptr);
    // Only channelID and collectionPath remain: an absent view or selection is left out and not
    // written as null, while an empty path is still written as an empty array.
    EXPECT_EQ(bareForm.asDictionary()->size(), 2u);
    EXPECT_EQ(*bareForm.member(u"collectionPath"), KeyedValue::array());
    EXPECT_EQ(Location::decode(bareForm), bare);

    const Location withRecord = at(kBrowse, {kStart}, Selection::record(uuid(7)));
    EXPECT_EQ(Location::decode(withRecord.encode()), withRecord);
    EXPECT_NE(withRecord.encode().member(u"selection")->member(u"record"), nullptr);

    // Lower-case UUID text reads too.
    const KeyedValue lower =
        dict({{u"channelID"_s, text(u"0000000a-0000-4000-8000-000000000000"_s)},
              {u"collectionPath"_s, KeyedValue::array()}});
    // Hexadecimal a is 10, so this is the id that encode would spell 0000000A.
    EXPECT_EQ(Location::decode(lower).channelID, uuid(10));
}

// A tree that must not decode, together with the error expected for it: the kind, the key path to
// the spot, and the message.
struct DecodeFailure {
    std::string name;
    KeyedValue form;
    KeyedDecodingError expected;
};

TEST(NavigationLocationTest, KeyedFormRefusesMalformedTrees) {
    using Kind = KeyedDecodingError::Kind;
    const KeyedValue id = text(u"00000005-0000-4000-8000-000000000000"_s);
    // Wraps a selection in an otherwise valid location, so that an error can come only from the
    // selection.
    const auto located = [&](KeyedValue selection) {
        return dict({{u"channelID"_s, id},
                     {u"collectionPath"_s, KeyedValue::array()},
                     {u"selection"_s, std::move(selection)}});
    };
    // Shared by the cases with both case keys and with neither. Unknown keys do not count: a
    // selection holding just "other" has one key and is still reported as the wrong number.
    const QString wrongCount = u"Invalid number of keys found, expected one."_s;
    // The key path leads to the container being read, and a missing key is named in the message
    // only. A missing "_0" is thus reported at selection, record, and a missing channelID at the
    // empty path. A value that is present but wrong has its own key in the path, and an array
    // element appears as "Index 0".
    const std::vector<DecodeFailure> cases = {
        {"selection with both case keys",
         located(
             dict({{u"placement"_s, dict({{u"_0"_s, id}})}, {u"record"_s, dict({{u"_0"_s, id}})}})),
         KeyedDecodingError(Kind::typeMismatch, {u"selection"_s}, wrongCount)},
        {"selection with neither case key", located(dict({{u"other"_s, dict({{u"_0"_s, id}})}})),
         KeyedDecodingError(Kind::typeMismatch, {u"selection"_s}, wrongCount)},
        {"selection without its payload", located(dict({{u"record"_s, dict()}})),
         KeyedDecodingError(Kind::keyNotFound, {u"selection"_s, u"record"_s},
                            u"No value associated with key \"_0\"."_s)},
        {"missing channel id", dict({{u"collectionPath"_s, KeyedValue::array()}}),
         KeyedDecodingError(Kind::keyNotFound, {},
                            u"No value associated with key \"channelID\"."_s)},
        {"missing path", dict({{u"channelID"_s, id}}),
         KeyedDecodingError(Kind::keyNotFound, {},
                            u"No value associated with key \"collectionPath\"."_s)},
        {"path element that is not a UUID",
         dict({{u"channelID"_s, id}, {u"collectionPath"_s, KeyedValue::array({text(u"x"_s)})}}),
         KeyedDecodingError(Kind::dataCorrupted, {u"collectionPath"_s, u"Index 0"_s},
                            u"Attempted to decode UUID from invalid UUID string."_s)},
        {"view id of another kind",
         dict({{u"channelID"_s, id},
               {u"viewID"_s, KeyedValue::integer(3)},
               {u"collectionPath"_s, KeyedValue::array()}}),
         KeyedDecodingError(Kind::typeMismatch, {u"viewID"_s},
                            u"Expected to decode a string but found an integer instead."_s)},
        {"not a dictionary", KeyedValue::array(),
         KeyedDecodingError(Kind::typeMismatch, {},
                            u"Expected to decode a dictionary but found an array instead."_s)},
    };
    for (const DecodeFailure& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped because returning at all is the failure. An exception of
            // another type is not caught here and fails the test by itself.
            Location::decode(c.form);
            ADD_FAILURE() << "decoded";
        } catch (const KeyedDecodingError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
}

} // namespace
} // namespace orrisweave
