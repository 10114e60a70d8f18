/*
 * Builds small snapshots by hand and runs the interface contract checks over them by two routes:
 * the validator's, where the checks share one context, and the resolvers' own operations, called
 * view by view. The failure cases expect the same error from both routes, so neither can drift
 * from the other. Two further tests read shared work counters to show that repeated views add no
 * work and that marks set on a context are honoured. The last test looks at the resolved rows.
 * Positions of records, types and views matter, because tests index into them.
 */
#include "core/model/check_work_counters.h"
#include "core/reading/contract_check_context.h"
#include "core/reading/download_resolver.h"
#include "core/reading/event_resolver.h"
#include "core/reading/interface_contracts.h"
#include "core/reading/map_resolver.h"
#include "core/reading/post_resolver.h"
#include "tests/core/reading/snapshot_fixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace reading_test;
using Kind = ChannelFieldKind;

// Ids are numbered by range, so a case can be read from its numbers: types from 10, records from
// 20, collections from 30, views from 50 and placements from 100. No record or collection has
// number 99, which the cases use for a missing one.
const QUuid eventTypeID = uuid(10);
const QUuid postTypeID = uuid(11);
const QUuid pinTypeID = uuid(12);
const QUuid fileTypeID = uuid(13);
const QUuid firstCollectionID = uuid(30);
const QUuid secondCollectionID = uuid(31);

ChannelObjectType typeOf(const QUuid& id, const QString& key, std::vector<ChannelField> fields) {
    ChannelObjectType type;
    type.id = id;
    type.key = key;
    type.name = key;
    type.version = 1;
    type.fields = std::move(fields);
    return type;
}

ChannelObjectType eventType() {
    ChannelObjectType type =
        typeOf(eventTypeID, u"event"_s,
               {field(u"title"_s, Kind::text, true), field(u"allDay"_s, Kind::boolean, true),
                field(u"startAt"_s, Kind::dateTime, false), field(u"timeZone"_s, Kind::text, true),
                field(u"image"_s, Kind::image, false), field(u"hidden"_s, Kind::boolean, true),
                field(u"canceled"_s, Kind::boolean, true)});
    type.display = {u"title"_s, std::nullopt, u"image"_s, std::nullopt};
    return type;
}

// The message expected for an event on a map asks for the exact pin schema and display roles.
// Changing a field, its kind or its required flag here can therefore make the map cases fail on
// the schema before they reach the fault they are about.
ChannelObjectType pinType() {
    ChannelObjectType type = typeOf(
        pinTypeID, u"map-pin"_s,
        {field(u"title"_s, Kind::text, true), field(u"subtitle"_s, Kind::text, false),
         field(u"description"_s, Kind::longText, false), field(u"latitude"_s, Kind::decimal, true),
         field(u"longitude"_s, Kind::decimal, true), field(u"color"_s, Kind::text, true),
         field(u"glyph"_s, Kind::text, false), field(u"glyphColor"_s, Kind::text, true),
         field(u"address"_s, Kind::text, false), field(u"placeId"_s, Kind::text, false)});
    type.display = {u"title"_s, u"subtitle"_s, std::nullopt, std::nullopt};
    return type;
}

// label is a second optional text field, so a downloads view can bind its type to label instead of
// kind and still pass. There is no size field, and the case that binds size relies on that.
ChannelObjectType fileType() {
    ChannelObjectType type =
        typeOf(fileTypeID, u"file"_s,
               {field(u"name"_s, Kind::text, true), field(u"href"_s, Kind::url, true),
                field(u"changed"_s, Kind::dateTime, false), field(u"kind"_s, Kind::text, false),
                field(u"label"_s, Kind::text, false)});
    type.display.titleField = u"name"_s;
    return type;
}

// The zone is a parameter so that two events can name different zones and the zone lookups can be
// counted apart.
Values eventValues(const QString& zone = u"Europe/Paris"_s) {
    return {{u"title"_s, text(u"Launch"_s)},
            {u"allDay"_s, JSONValue::boolean(false)},
            {u"startAt"_s, text(u"2024-06-01T07:00:00Z"_s)},
            {u"timeZone"_s, text(zone)},
            {u"image"_s, text(u"https://example.org/launch.jpg"_s)},
            {u"hidden"_s, JSONValue::boolean(false)},
            {u"canceled"_s, JSONValue::boolean(false)}};
}

Values postValues() {
    return {{u"title"_s, text(u"News"_s)},
            {u"date"_s, text(u"2024-06-01"_s)},
            {u"image"_s, text(u"https://example.org/news.jpg"_s)},
            {u"body"_s, text(u"Text."_s)},
            {u"published"_s, JSONValue::boolean(true)}};
}

// Gives the required pin fields alone. The optional ones, such as subtitle and address, are left
// out, so the maps in manyViews also show that their absence is accepted.
Values pinValues() {
    return {{u"title"_s, text(u"Quay"_s)},
            {u"latitude"_s, number(u"48.5"_s)},
            {u"longitude"_s, number(u"2.25"_s)},
            {u"color"_s, text(u"#00ff7f"_s)},
            {u"glyphColor"_s, text(u"#ffffff"_s)}};
}

// changed is left out although viewOf binds it, so these files also exercise an omitted optional
// value.
Values fileValues() {
    return {{u"name"_s, text(u"Report.pdf"_s)},
            {u"href"_s, text(u"https://files.example.com/report.pdf"_s)},
            {u"kind"_s, text(u"PDF"_s)},
            {u"label"_s, text(u"Report"_s)}};
}

// The id is uuid(50 + n), so n must differ between the views of one snapshot. Publication views
// take no configuration of their own and fall to the default branch.
ChannelView viewOf(std::uint32_t n, ChannelViewKind kind, const QUuid& collection) {
    ChannelView result = view(uuid(50 + n), kind, collection);
    switch (kind) {
    case ChannelViewKind::events:
        // Default bindings are enough here because eventType is written to suit them: manyViews
        // expects events of that type to resolve through such a view.
        result.eventFields = ChannelEventFields{};
        break;
    case ChannelViewKind::map:
        result.map = ChannelMapConfiguration{};
        break;
    case ChannelViewKind::downloads:
        result.downloadFields =
            ChannelDownloadFields{u"name"_s, u"href"_s, u"changed"_s, u"kind"_s};
        break;
    default:
        break;
    }
    return result;
}

// Records 20 (event), 21 (post), 22 (pin) and 23 (file), each placed in the first collection, and
// `extra` records of any kind.
ChannelSnapshot snapshotWith(std::vector<ChannelView> views,
                             std::vector<ChannelPlacement> firstPlacements,
                             std::vector<ChannelPlacement> secondPlacements = {},
                             std::vector<ChannelRecord> extra = {}) {
    ChannelSnapshot snapshot;
    snapshot.schemaVersion = 9;
    snapshot.channel.id = uuid(1);
    snapshot.views = std::move(views);
    // Order counts: the event, post, pin and file types have positions 0 to 3, and a test below
    // marks the pin schema as passed by its position, 2.
    snapshot.objectTypes = {eventType(), postSchema(postTypeID, 1), pinType(), fileType()};
    snapshot.records = {record(uuid(20), eventType(), eventValues()),
                        record(uuid(21), postSchema(postTypeID, 1), postValues()),
                        record(uuid(22), pinType(), pinValues()),
                        record(uuid(23), fileType(), fileValues())};
    // Extra records go behind the four fixed ones, which keep positions 0 to 3, so record 24 is at
    // position 4 in the tests that add it.
    for (ChannelRecord& added : extra) {
        snapshot.records.push_back(std::move(added));
    }
    snapshot.collections = {collection(firstCollectionID, std::move(firstPlacements)),
                            collection(secondCollectionID, std::move(secondPlacements))};
    return snapshot;
}

// Turns short numbers into ids: placed(6, 22) is placement uuid(106) of record uuid(22). The test
// of shared values expects such placement ids back in the rows.
ChannelPlacement placed(std::uint32_t placement, std::uint32_t record) {
    return ChannelPlacement::record(uuid(100 + placement), uuid(record));
}

// A link has no record behind it, which is why events and map views must refuse it. The parse
// result is dereferenced without a test, so the address has to stay one that parses.
ChannelPlacement external(std::uint32_t placement) {
    return ChannelExternalPlacement{uuid(100 + placement), u"Elsewhere"_s, std::nullopt,
                                    std::nullopt, *ChannelURL::parse(u"https://example.org/"_s)};
}

// The interface contracts as the validator runs them, sharing one context.
void checkAll(const ChannelSnapshot& snapshot) {
    // The context lives for one call, so a mark left by an earlier snapshot cannot let a check be
    // skipped here.
    ChannelContractCheckContext context(snapshot);
    checkInterfaceContracts(context);
}

// The same passes through the operations the interfaces call, one view at a time.
void resolveAll(const ChannelSnapshot& snapshot) {
    // The outer loop goes by kind and the inner one by view, so the first error depends on this
    // order of kinds before the order of views. With a broken map view listed ahead of a broken
    // downloads view, the downloads error is the one thrown.
    for (const ChannelViewKind kind : {ChannelViewKind::downloads, ChannelViewKind::events,
                                       ChannelViewKind::publication, ChannelViewKind::map}) {
        for (const ChannelView& view : snapshot.views) {
            if (view.kind != kind) {
                continue;
            }
            switch (kind) {
            case ChannelViewKind::downloads:
                ChannelDownloadResolver::validateDownloadBindings(snapshot, view);
                break;
            case ChannelViewKind::events:
                ChannelEventResolver::validateEventBindings(snapshot, view);
                break;
            case ChannelViewKind::publication:
                ChannelPostResolver::validatePublicationContract(snapshot, view);
                break;
            // Map is the one kind of the list without its own case. A kind added to the list needs
            // a case too, or its views would be sent to the map resolver.
            default:
                ChannelMapResolver::resolvePresentation(snapshot, view);
                break;
            }
        }
    }
}

ChannelContractError invalid(const QString& message) {
    return ChannelContractError::invalidManifest(message);
}

TEST(ContractChecksTest, TheValidatorsChecksFailAsTheInterfaceOperationsDo) {
    const QString eventsPlacements = u"Events must be flat record placements of Event schemas"_s;
    const QString posts = u"Publication placements must reference published posts"_s;
    const QString pins = u"Maps allow only resolved Map Pin record placements"_s;
    const QString files =
        u"Downloads placements must resolve a record and its object-type version"_s;
    const auto events = [](std::uint32_t n, const QUuid& c) {
        return viewOf(n, ChannelViewKind::events, c);
    };
    ChannelView unbound = events(0, firstCollectionID);
    unbound.eventFields.reset();
    // The view already binds its file name to name, so binding the type to name as well repeats a
    // key.
    ChannelView repeatedBinding = viewOf(1, ChannelViewKind::downloads, firstCollectionID);
    repeatedBinding.downloadFields->fileType = u"name"_s;
    // The keys stay distinct, but the schema has no size field. The case puts this view after a
    // good one of the same collection, so it fails if a pass under one set of bindings is reused
    // for another.
    ChannelView otherLabel = viewOf(2, ChannelViewKind::downloads, firstCollectionID);
    otherLabel.downloadFields->fileType = u"size"_s;
    // This type has an id of its own and no record uses it. Its case opens an empty collection, so
    // the error must come from checking the snapshot's post schemas and not from a placement.
    ChannelObjectType brokenPost = postSchema(uuid(14), 1);
    brokenPost.display.primaryActionURLField = u"title"_s;
    // Values are ordered lists and are changed here by position: 5 is hidden in eventValues, 4 is
    // published in postValues, 3 is color in pinValues and 1 is href in fileValues. Reordering one
    // of those builders would change another member and spoil the case.
    Values hidden = eventValues();
    hidden[5].second = JSONValue::boolean(true);
    Values unpublished = postValues();
    unpublished[4].second = JSONValue::boolean(false);
    Values badColour = pinValues();
    badColour[3].second = text(u"green"_s);
    Values userAddress = fileValues();
    userAddress[1].second = text(u"https://user@files.example.com/a"_s);

    struct Case {
        const char* name;
        ChannelSnapshot snapshot;
        ChannelContractError expected;
    };
    // Many cases put a good placement first and the bad one behind it, which catches a check that
    // stops after the first. Where two placements are bad, the earlier one decides: 24 (hidden)
    // before 99 (missing) gives the visibility error, and 99 before 24 gives the placement error.
    // Record 24 is made anew for each case that uses it, with the type and values given there.
    Case cases[] = {
        {"events view without bindings", snapshotWith({unbound}, {placed(0, 20)}),
         invalid(u"Events requires explicit bindings and a collection"_s)},
        {"a link after an event",
         snapshotWith({events(0, firstCollectionID)}, {placed(0, 20), external(1)}),
         invalid(eventsPlacements)},
        {"a hidden event before a missing record",
         snapshotWith({events(0, firstCollectionID)}, {placed(0, 24), placed(1, 99)}, {},
                      {record(uuid(24), eventType(), hidden)}),
         invalid(
             u"Event requires a name, explicit flags, public visibility and a named time zone"_s)},
        {"a missing record before a hidden event",
         snapshotWith({events(0, firstCollectionID)}, {placed(0, 99), placed(1, 24)}, {},
                      {record(uuid(24), eventType(), hidden)}),
         invalid(eventsPlacements)},
        {"a post in an events view", snapshotWith({events(0, firstCollectionID)}, {placed(0, 21)}),
         invalid(eventsPlacements)},
        {"the second events view's collection fails",
         snapshotWith({events(0, firstCollectionID), events(1, secondCollectionID)},
                      {placed(0, 20)}, {placed(1, 20), placed(2, 24)},
                      {record(uuid(24), eventType(), hidden)}),
         invalid(
             u"Event requires a name, explicit flags, public visibility and a named time zone"_s)},
        {"an unpublished post",
         snapshotWith({viewOf(0, ChannelViewKind::publication, firstCollectionID)},
                      {placed(0, 21), placed(1, 24)}, {},
                      {record(uuid(24), postSchema(postTypeID, 1), unpublished)}),
         invalid(posts)},
        {"a publication without collection",
         snapshotWith({viewOf(0, ChannelViewKind::publication, uuid(99))}, {}),
         invalid(u"Publication requires a collection"_s)},
        [&] {
            Case c{"a broken post schema",
                   snapshotWith({viewOf(0, ChannelViewKind::publication, firstCollectionID)}, {}),
                   invalid(u"Post schema does not match the publication contract"_s)};
            // snapshotWith has a fixed list of types, so the broken one is added to the finished
            // snapshot, which is why this case is built in a lambda.
            c.snapshot.objectTypes.push_back(brokenPost);
            return c;
        }(),
        {"a pin of a bad colour",
         snapshotWith({viewOf(0, ChannelViewKind::map, firstCollectionID)},
                      {placed(0, 22), placed(1, 24)}, {}, {record(uuid(24), pinType(), badColour)}),
         invalid(u"Invalid Map Pin color"_s)},
        {"an event on a map",
         snapshotWith({viewOf(0, ChannelViewKind::map, firstCollectionID)},
                      {placed(0, 22), placed(1, 20)}),
         invalid(u"Map requires the exact Map Pin schema and display roles"_s)},
        {"a link on a map",
         snapshotWith({viewOf(0, ChannelViewKind::map, firstCollectionID)},
                      {placed(0, 22), external(1)}),
         invalid(pins)},
        {"repeated download bindings", snapshotWith({repeatedBinding}, {placed(0, 23)}),
         invalid(u"Download bindings must be distinct nonempty field keys"_s)},
        {"an unsafe download address",
         snapshotWith({viewOf(0, ChannelViewKind::downloads, firstCollectionID)},
                      {placed(0, 23), placed(1, 24)}, {},
                      {record(uuid(24), fileType(), userAddress)}),
         ChannelContractError::unsafeURL(u"https://user@files.example.com/a"_s)},
        {"a second downloads view of the same collection, bound otherwise",
         snapshotWith({viewOf(0, ChannelViewKind::downloads, firstCollectionID), otherLabel},
                      {placed(0, 23), placed(1, 23)}),
         invalid(u"Download binding 'size' requires a compatible schema field"_s)},
        {"a post in a downloads view",
         snapshotWith({viewOf(0, ChannelViewKind::downloads, firstCollectionID)},
                      {placed(0, 23), placed(1, 99)}),
         invalid(files)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // checkAll drops its context when the error leaves it, so resolveAll starts again from the
        // snapshot alone and must reach the same error by itself.
        expectContractError([&] { checkAll(c.snapshot); }, c.expected);
        expectContractError([&] { resolveAll(c.snapshot); }, c.expected);
    }
}

// Collections of events, posts (twice), pins and files, each opened by `copies` views of its kind
// (the files by two bindings).
ChannelSnapshot manyViews(std::uint32_t copies) {
    const QUuid postsAgainID = uuid(32);
    const QUuid pinsID = uuid(33);
    const QUuid filesID = uuid(34);
    std::vector<ChannelView> views;
    std::uint32_t n = 0;
    // Each round adds six views, and tests index into the first round: 0 is events, 1 a
    // publication, 3 the map and 4 the downloads view bound to kind. n runs on across rounds to
    // keep the view ids distinct.
    for (std::uint32_t copy = 0; copy < copies; ++copy) {
        views.push_back(viewOf(n++, ChannelViewKind::events, firstCollectionID));
        views.push_back(viewOf(n++, ChannelViewKind::publication, secondCollectionID));
        views.push_back(viewOf(n++, ChannelViewKind::publication, postsAgainID));
        views.push_back(viewOf(n++, ChannelViewKind::map, pinsID));
        views.push_back(viewOf(n++, ChannelViewKind::downloads, filesID));
        ChannelView labelled = viewOf(n++, ChannelViewKind::downloads, filesID);
        labelled.downloadFields->fileType = u"label"_s;
        views.push_back(labelled);
    }
    // Record 20 is placed twice with 24 in between, so a repeat that is not adjacent is covered.
    // Record 24 names another zone, which makes two zones to look up. Placement numbers run from 0
    // to 9 over the five collections without a repeat.
    ChannelSnapshot snapshot = snapshotWith(
        views, {placed(0, 20), placed(1, 24), placed(2, 20)}, {placed(3, 21), placed(4, 21)},
        {record(uuid(24), eventType(), eventValues(u"Etc/GMT+5"_s))});
    snapshot.collections.push_back(collection(postsAgainID, {placed(5, 21)}));
    snapshot.collections.push_back(collection(pinsID, {placed(6, 22), placed(7, 22)}));
    snapshot.collections.push_back(collection(filesID, {placed(8, 23), placed(9, 23)}));
    return snapshot;
}

// The counters are shared state that earlier checks have added to, so they are reset before the
// run. The result is a copy and does not change when the next run resets them.
ManifestCheckCounters checkingWork(const ChannelSnapshot& snapshot) {
    manifestCheckCounters() = {};
    checkAll(snapshot);
    return manifestCheckCounters();
}

TEST(ContractChecksTest, ManyViewsOfOneCollectionCostWhatOneDoes) {
    // The expected 9 resolutions are 2 + 1 + 1 + 5, where the five bindings are name, href,
    // changed, kind and label. changed counts although the file has no such value. Ten rounds open
    // the same five collections by 60 views instead of 6.
    const ManifestCheckCounters one = checkingWork(manyViews(1));
    const ManifestCheckCounters ten = checkingWork(manyViews(10));
    // Two events, one post (in two collections), one pin, and the values of one file under the
    // five bindings the two kinds of Downloads views use.
    EXPECT_EQ(one.recordResolutions, 9u);
    // Europe/Paris and Etc/GMT+5 are looked up once each, although the first belongs to an event
    // placed twice.
    EXPECT_EQ(one.zoneLookups, 2u);
    // The file's address, under the download address policy; no image address of an event or a
    // post is parsed, since none can fail a check.
    EXPECT_EQ(one.addressParses, 1u);
    // These two have no fixed number, but they must not be zero: otherwise the equalities below
    // would also hold for counters that nothing increments.
    EXPECT_GT(one.placementVisits, 0u);
    EXPECT_GT(one.schemaFieldComparisons, 0u);
    EXPECT_EQ(ten.recordResolutions, one.recordResolutions);
    EXPECT_EQ(ten.zoneLookups, one.zoneLookups);
    EXPECT_EQ(ten.placementVisits, one.placementVisits);
    EXPECT_EQ(ten.schemaFieldComparisons, one.schemaFieldComparisons);
    EXPECT_EQ(ten.addressParses, one.addressParses);
}

TEST(ContractChecksTest, WhatTheRecordChecksEstablishedIsNotCheckedAgain) {
    const ChannelSnapshot snapshot = manyViews(1);
    ChannelContractCheckContext context(snapshot);
    using Check = ChannelContractCheckContext::Check;
    // Marks go by position in the snapshot, not by id: record 0 is event 20, record 2 is pin 22,
    // and type 2 is the pin schema. They stand in for checks that ran before the interface
    // contracts.
    context.marks(Check::eventRecord).markPassed(0);
    context.marks(Check::pinRecord).markPassed(2);
    context.marks(Check::pinSchema).markPassed(2);
    // The reset comes after the context is built and marked, so just the two calls below are
    // counted.
    manifestCheckCounters() = {};
    ChannelEventResolver::checkEventBindings(context, snapshot.views[0]);
    ChannelMapResolver::checkPresentation(context, snapshot.views[3]);
    // Only record 24 was left to resolve.
    EXPECT_EQ(manifestCheckCounters().recordResolutions, 1u);
    // With its schema marked, the map check compares no fields, and the events check must add none
    // either.
    EXPECT_EQ(manifestCheckCounters().schemaFieldComparisons, 0u);
}

// Rows of placements of one record share its texts and addresses instead of each holding a copy.
TEST(ContractChecksTest, PlacementsOfOneRecordShareItsResolvedValues) {
    const ChannelSnapshot snapshot = manyViews(1);
    const std::vector<ChannelEventPlacement> events =
        ChannelEventResolver::validateEventBindings(snapshot, snapshot.views[0]);
    // Rows 0 and 2 are both record 20, so they may share texts but must keep the ids of their own
    // placements.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[0].id, events[2].id);
    // isSharedWith is true when both strings use the same data block. Comparing the texts would
    // not do, since separate copies are equal too.
    EXPECT_TRUE(events[0].event.name.isSharedWith(events[2].event.name));
    EXPECT_TRUE(events[0].event.coverURL->absoluteString().isSharedWith(
        events[2].event.coverURL->absoluteString()));

    const std::vector<ChannelPost> posts =
        ChannelPostResolver::validatePublicationContract(snapshot, snapshot.views[1]);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_TRUE(posts[0].title.isSharedWith(posts[1].title));
    EXPECT_TRUE(
        posts[0].imageURL->absoluteString().isSharedWith(posts[1].imageURL->absoluteString()));

    const ChannelMapPresentation map =
        ChannelMapResolver::resolvePresentation(snapshot, snapshot.views[3]);
    ASSERT_EQ(map.pins.size(), 2u);
    EXPECT_EQ(map.pins[0].id, uuid(106));
    EXPECT_EQ(map.pins[1].id, uuid(107));
    EXPECT_TRUE(map.pins[0].title.isSharedWith(map.pins[1].title));

    const std::vector<ChannelDownloadRow> rows =
        ChannelDownloadResolver::validateDownloadBindings(snapshot, snapshot.views[4]);
    ASSERT_EQ(rows.size(), 2u);
    // Row 1 comes from placed(9, 23), so its placement id is 100 + 9 even though its texts are
    // shared with row 0.
    EXPECT_EQ(rows[1].id.placementID, uuid(109));
    EXPECT_TRUE(rows[0].fileName.isSharedWith(rows[1].fileName));
    EXPECT_TRUE(rows[0].url.absoluteString().isSharedWith(rows[1].url.absoluteString()));
}

} // namespace
} // namespace orrisweave
