/*
 * Checks how a location in a snapshot becomes what a reading view shows: its view, its collection
 * and one presentation for each placement, with a record's title, subtitle, image and action taken
 * from the fields that its type's roles name. The snapshot of makeFixture has a browse view for
 * the good cases and further views that each lead to one kind of failure. Tests of single records
 * use presentWith and need no snapshot. A location is presented whole or not at all: a row that
 * cannot be resolved, or a location that does not fit, throws ChannelPresentationError.
 */
#include "core/reading/presentation_resolver.h"
#include "tests/core/reading/snapshot_fixtures.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using reading_test::collection;
using reading_test::field;
using reading_test::number;
using reading_test::text;
using reading_test::uuid;
using reading_test::view;
using Location = ChannelNavigationLocation;
using Selection = ChannelNavigationSelection;

const QUuid kChannel = uuid(1);
const QUuid kBrowse = uuid(10), kMap = uuid(11), kNoStart = uuid(12), kUnsupported = uuid(13),
            kMissingRecord = uuid(14), kMissingType = uuid(15), kMissingCollection = uuid(16);
const QUuid kRoot = uuid(100), kEmpty = uuid(101);

// For addresses that are known to parse, since the result is dereferenced at once. Where parsing
// may fail, tests compare with ChannelURL::parse or an empty optional instead.
ChannelURL url(const QString& text) {
    return *ChannelURL::parse(text);
}

// "Event": title, summary (subtitle), count, link (action), image (image), note; roles name
// title, summary, image and link.
ChannelObjectType eventType() {
    ChannelObjectType type;
    type.id = uuid(20);
    type.key = u"event"_s;
    type.name = u"Event"_s;
    type.version = 1;
    type.display.titleField = u"title"_s;
    type.display.subtitleField = u"summary"_s;
    type.display.imageField = u"image"_s;
    type.display.primaryActionURLField = u"link"_s;
    // The order of this list is the order in which remaining fields are shown. The four roles take
    // title, summary, image and link, which leaves count and then note.
    type.fields = {field(u"title"_s, ChannelFieldKind::text, false),
                   field(u"summary"_s, ChannelFieldKind::longText, false),
                   field(u"count"_s, ChannelFieldKind::integer, false),
                   field(u"link"_s, ChannelFieldKind::url, false),
                   field(u"image"_s, ChannelFieldKind::image, false),
                   field(u"note"_s, ChannelFieldKind::text, false)};
    return type;
}

struct Fixture {
    ChannelSnapshotPtr snapshot;
    ChannelPresentationResolver resolver;
};

Fixture makeFixture() {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->channel.id = kChannel;
    snapshot->publication.id = uuid(2);
    // The map and unsupported views have a valid start collection, so it is their kind that gets
    // them refused. The three views with missing targets start at collections of their own,
    // because a broken row in kRoot would fail the good cases there too.
    snapshot->views = {view(kBrowse, ChannelViewKind::browse, kRoot),
                       view(kMap, ChannelViewKind::map, kRoot),
                       view(kNoStart, ChannelViewKind::bookmarks, std::nullopt),
                       view(kUnsupported, ChannelViewKind::unsupported, kRoot),
                       view(kMissingRecord, ChannelViewKind::browse, uuid(102)),
                       view(kMissingType, ChannelViewKind::browse, uuid(103)),
                       view(kMissingCollection, ChannelViewKind::browse, uuid(104))};
    const ChannelObjectType type = eventType();
    snapshot->objectTypes = {type};
    // The values are chosen for what they prove: spaces around the title must survive, the host
    // has a capital letter, and note is stored before count although the type declares count
    // first.
    ChannelRecord titled =
        reading_test::record(uuid(301), type,
                             {{u"title"_s, text(u"  Opening night "_s)},
                              {u"summary"_s, text(u"The first"_s)},
                              {u"image"_s, text(u"https://example.com/a.png"_s)},
                              {u"link"_s, text(u"https://Tickets.example.com/buy"_s)},
                              {u"note"_s, text(u"Bring a coat"_s)},
                              {u"count"_s, number(u"3"_s)}});
    // The record exists and is found by its id; only its type version has no match, which
    // separates this failure from a missing record.
    ChannelRecord other = reading_test::record(uuid(302), type, {});
    other.objectTypeVersion = 2; // no such type version
    snapshot->records = {titled, other};

    ChannelCollection nested = collection(kEmpty, {});
    nested.name = u"Nested"_s;
    nested.summary = u"Below"_s;
    nested.imageURL = url(u"https://example.com/n.png"_s);
    ChannelExternalPlacement external{uuid(202), u"Elsewhere"_s, u"Away"_s,
                                      url(u"https://example.com/e.png"_s),
                                      url(u"https://Other.example.org/page"_s)};
    // kRoot has one placement of each kind and then record 301 again, as placements 201 and 203.
    // Record 399 and collection 199 exist nowhere, so the rows that name them cannot be resolved.
    snapshot->collections = {
        collection(kRoot, {ChannelPlacement::collection(uuid(200), kEmpty),
                           ChannelPlacement::record(uuid(201), uuid(301)), external,
                           ChannelPlacement::record(uuid(203), uuid(301))}),
        nested,
        collection(uuid(102), {ChannelPlacement::record(uuid(204), uuid(399))}),
        collection(uuid(103), {ChannelPlacement::record(uuid(205), uuid(302))}),
        collection(uuid(104), {ChannelPlacement::collection(uuid(206), uuid(199))}),
    };
    ChannelSnapshotPtr shared = std::move(snapshot);
    return Fixture{shared, ChannelPresentationResolver(shared)};
}

TEST(PresentationResolverTest, PresentsEachPlacementKindWithItsRoles) {
    const Fixture f = makeFixture();
    const ChannelReadingPresentation shown =
        f.resolver.presentation(Location{kChannel, kBrowse, {kRoot}, std::nullopt});
    EXPECT_EQ(shown.view().id, kBrowse);
    EXPECT_EQ(shown.collection().id, kRoot);
    ASSERT_EQ(shown.placements().size(), 4u);

    const ChannelPlacementPresentation& opened = shown.placements()[0];
    EXPECT_EQ(opened.id(), uuid(200));
    EXPECT_EQ(opened.title(), u"Nested"_s);
    EXPECT_EQ(opened.subtitle(), u"Below"_s);
    EXPECT_EQ(opened.imageURL(), url(u"https://example.com/n.png"_s));
    EXPECT_EQ(opened.primaryActionURL(), std::nullopt);
    EXPECT_EQ(opened.primaryActionHost(), std::nullopt);
    ASSERT_NE(opened.collection(), nullptr);
    EXPECT_EQ(opened.collection()->id, kEmpty);
    EXPECT_FALSE(opened.record());

    const ChannelPlacementPresentation& item = shown.placements()[1];
    EXPECT_EQ(item.title(), u"  Opening night "_s); // shown as stored, untrimmed
    EXPECT_EQ(item.subtitle(), u"The first"_s);
    EXPECT_EQ(item.imageURL(), url(u"https://example.com/a.png"_s));
    EXPECT_EQ(item.primaryActionURL(), url(u"https://Tickets.example.com/buy"_s));
    // The host keeps the capital T of the stored address; QUrl would report it in lower case.
    EXPECT_EQ(item.primaryActionHost(), u"Tickets.example.com"_s);
    EXPECT_EQ(item.collection(), nullptr);
    ASSERT_TRUE(item.record());
    EXPECT_EQ(item.record()->record().id, uuid(301));
    EXPECT_EQ(item.record()->objectType().name, u"Event"_s);
    EXPECT_EQ(item.record()->title(), item.title());
    // Six fields less the four that roles name leave two, in the type's order and not in the
    // record's, which stored note first.
    ASSERT_EQ(item.record()->remainingFields().size(), 2u);
    EXPECT_EQ(item.record()->remainingFields()[0].field->key, u"count"_s);
    EXPECT_EQ(item.record()->remainingFields()[0].value, number(u"3"_s));
    EXPECT_EQ(item.record()->remainingFields()[1].field->key, u"note"_s);

    // An external link is its own content: the address it points to becomes the action, and there
    // is neither a collection nor a record behind it.
    const ChannelPlacementPresentation& link = shown.placements()[2];
    EXPECT_EQ(link.title(), u"Elsewhere"_s);
    EXPECT_EQ(link.subtitle(), u"Away"_s);
    EXPECT_EQ(link.imageURL(), url(u"https://example.com/e.png"_s));
    EXPECT_EQ(link.primaryActionURL(), url(u"https://Other.example.org/page"_s));
    EXPECT_EQ(link.collection(), nullptr);
    EXPECT_FALSE(link.record());

    EXPECT_EQ(shown.placements()[3].id(), uuid(203));
    // Repeated placements of a record stay separate rows with ids of their own, but present an
    // equal record.
    EXPECT_EQ(shown.placements()[3].record(), item.record());
}

// A sample value of every field kind, as a manifest carries it.
struct KindSample {
    ChannelFieldKind kind;
    JSONValue value;
};

// Seven of the ten samples are JSON strings; integer, decimal and boolean are not. The test below
// needs both sorts, since it expects a role to be filled or left empty by the sort of value and
// not by the field's kind.
std::vector<KindSample> kindSamples() {
    return {
        {ChannelFieldKind::text, text(u"Words"_s)},
        {ChannelFieldKind::longText, text(u"Many words"_s)},
        {ChannelFieldKind::integer, number(u"42"_s)},
        {ChannelFieldKind::decimal, number(u"4.20"_s)},
        {ChannelFieldKind::boolean, JSONValue::boolean(true)},
        {ChannelFieldKind::date, text(u"2024-05-01"_s)},
        {ChannelFieldKind::dateTime, text(u"2024-05-01T10:00:00Z"_s)},
        {ChannelFieldKind::url, text(u"https://example.com/u"_s)},
        {ChannelFieldKind::image, text(u"https://example.com/i.png"_s)},
        {ChannelFieldKind::choice, text(u"red"_s)},
    };
}

// The record is built in the caller's storage and not in a local, so that it still exists while
// the returned presentation is used. The type must stay alive with the caller for the same reason.
ChannelRecordPresentation presentWith(const ChannelObjectType& type,
                                      std::vector<std::pair<QString, JSONValue>> values,
                                      ChannelRecord& storage) {
    storage = reading_test::record(uuid(400), type, std::move(values));
    return ChannelRecordPresentation(storage, type);
}

TEST(PresentationResolverTest, EveryFieldKindIsShownAmongRemainingFieldsOrThroughARole) {
    for (const KindSample& sample : kindSamples()) {
        SCOPED_TRACE(rawText(sample.kind).toStdString());
        ChannelObjectType type;
        type.name = u"Thing"_s;
        type.display.titleField = u"title"_s;
        type.fields = {field(u"title"_s, ChannelFieldKind::text, true),
                       field(u"value"_s, sample.kind, false)};
        ChannelRecord record;
        const ChannelRecordPresentation plain =
            presentWith(type, {{u"title"_s, text(u"T"_s)}, {u"value"_s, sample.value}}, record);
        EXPECT_EQ(plain.title(), u"T"_s);
        ASSERT_EQ(plain.remainingFields().size(), 1u);
        EXPECT_EQ(*plain.remainingFields()[0].field, type.fields[1]);
        EXPECT_EQ(plain.remainingFields()[0].value, sample.value);

        // The same value in every role: a string serves, any other kind gives the role nothing,
        // and a field a role names is never among the remaining fields.
        type.display.titleField = u"value"_s;
        type.display.subtitleField = u"value"_s;
        type.display.imageField = u"value"_s;
        type.display.primaryActionURLField = u"value"_s;
        // This call writes the new record over the one that plain was built from, so plain must
        // not be used after it.
        const ChannelRecordPresentation roles =
            presentWith(type, {{u"title"_s, text(u"T"_s)}, {u"value"_s, sample.value}}, record);
        // Now value is taken by the roles and title by none, so the two have changed places: title
        // is what remains.
        ASSERT_EQ(roles.remainingFields().size(), 1u);
        EXPECT_EQ(roles.remainingFields()[0].field->key, u"title"_s);
        if (sample.value.isString()) {
            const QString shown = sample.value.toString();
            EXPECT_EQ(roles.title(), shown);
            EXPECT_EQ(roles.subtitle(), shown);
            // Both sides parse the same text, so the check holds for samples such as "Words"
            // whether or not they parse as an address.
            EXPECT_EQ(roles.imageURL(), ChannelURL::parse(shown));
            EXPECT_EQ(roles.primaryActionURL(), ChannelURL::parse(shown));
        } else {
            EXPECT_EQ(roles.title(), u"Untitled Thing"_s);
            EXPECT_EQ(roles.subtitle(), std::nullopt);
            EXPECT_EQ(roles.imageURL(), std::nullopt);
            EXPECT_EQ(roles.primaryActionURL(), std::nullopt);
        }
    }
}

TEST(PresentationResolverTest, TitleFallbacksSubtitlesAndAddresses) {
    ChannelObjectType type = eventType();
    struct Case {
        std::string name;
        std::vector<std::pair<QString, JSONValue>> values;
        QString title;
        std::optional<QString> subtitle;
        std::optional<ChannelURL> image;
    };
    // A title without visible characters, here spaces, a tab or line breaks, falls back to
    // "Untitled" and the type's name, and so does one that is null, missing or a number. A
    // subtitle has no such rule: empty text stays empty text, which differs from no subtitle. An
    // image address with an unclosed bracket gives no image, while a relative one is kept.
    const std::vector<Case> cases = {
        {"blank title", {{u"title"_s, text(u"   "_s)}}, u"Untitled Event"_s, {}, {}},
        {"line breaks only", {{u"title"_s, text(u"\n\t\u2028"_s)}}, u"Untitled Event"_s, {}, {}},
        {"number title", {{u"title"_s, number(u"7"_s)}}, u"Untitled Event"_s, {}, {}},
        {"null title", {{u"title"_s, JSONValue::null()}}, u"Untitled Event"_s, {}, {}},
        {"missing title", {}, u"Untitled Event"_s, {}, {}},
        {"empty subtitle stays empty",
         {{u"title"_s, text(u"A"_s)}, {u"summary"_s, text(u""_s)}},
         u"A"_s,
         u""_s,
         {}},
        {"image that is not an address",
         {{u"title"_s, text(u"A"_s)}, {u"image"_s, text(u"http://[::1"_s)}},
         u"A"_s,
         {},
         {}},
        {"relative image address",
         {{u"title"_s, text(u"A"_s)}, {u"image"_s, text(u"pictures/a.png"_s)}},
         u"A"_s,
         {},
         url(u"pictures/a.png"_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelRecord record;
        const ChannelRecordPresentation shown = presentWith(type, c.values, record);
        EXPECT_EQ(shown.title(), c.title);
        EXPECT_EQ(shown.subtitle(), c.subtitle);
        EXPECT_EQ(shown.imageURL(), c.image);
        // Role fields never appear, whatever they hold.
        for (const ChannelPresentedField& remaining : shown.remainingFields()) {
            EXPECT_TRUE(remaining.field->key == u"count"_s || remaining.field->key == u"note"_s);
        }
    }
    // A type whose title role names no field of the record.
    type.display.titleField = u"headline"_s;
    // The record's own title "A" is not used in place of the missing role field, though the type
    // still declares a field named title.
    ChannelRecord record;
    EXPECT_EQ(presentWith(type, {{u"title"_s, text(u"A"_s)}}, record).title(), u"Untitled Event"_s);
}

TEST(PresentationResolverTest, RemainingFieldsFollowTheTypeOrderAndSkipNullAndMissing) {
    ChannelObjectType type;
    type.name = u"Row"_s;
    type.display.titleField = u"t"_s;
    type.display.subtitleField = u"s"_s;
    type.fields = {field(u"a"_s, ChannelFieldKind::text, false),
                   field(u"s"_s, ChannelFieldKind::text, false),
                   field(u"b"_s, ChannelFieldKind::integer, false),
                   field(u"c"_s, ChannelFieldKind::boolean, false),
                   field(u"d"_s, ChannelFieldKind::text, false),
                   field(u"t"_s, ChannelFieldKind::text, false)};
    ChannelRecord record;
    const ChannelRecordPresentation shown = presentWith(type,
                                                        {{u"undeclared"_s, text(u"x"_s)},
                                                         {u"d"_s, text(u"dee"_s)},
                                                         {u"c"_s, JSONValue::boolean(false)},
                                                         {u"b"_s, JSONValue::null()},
                                                         {u"s"_s, number(u"1"_s)},
                                                         {u"a"_s, text(u"ay"_s)}},
                                                        record);
    std::vector<QString> keys;
    for (const ChannelPresentedField& remaining : shown.remainingFields()) {
        keys.push_back(remaining.field->key);
    }
    // s and t are role fields, b is null, and undeclared is no field of the type, which leaves
    // three. c stays because false is a value, unlike null, and it comes before d although the
    // record stored d first.
    EXPECT_EQ(keys, (std::vector<QString>{u"a"_s, u"c"_s, u"d"_s}));
    // s holds a number, which cannot serve as a subtitle, and it does not move to the remaining
    // fields either.
    EXPECT_EQ(shown.subtitle(), std::nullopt);
    EXPECT_EQ(shown.title(), u"Untitled Row"_s);
}

// Each location here is valid in itself, with a path that begins at the view's start collection,
// so the error can come only from the single row inside.
TEST(PresentationResolverTest, UnresolvableRowsFailTheWholeLocation) {
    const Fixture f = makeFixture();
    struct Case {
        std::string name;
        QUuid view;
        QUuid start;
        ChannelPresentationError expected;
    };
    // A missing record or collection is reported with the id of the placement that points to it,
    // but a missing type version with the id of the record, 302 and not its placement 205.
    const std::vector<Case> cases = {
        {"record the snapshot lacks", kMissingRecord, uuid(102),
         ChannelPresentationError::unresolvedPlacement(uuid(204))},
        {"object type version the snapshot lacks", kMissingType, uuid(103),
         ChannelPresentationError::unresolvedObjectType(uuid(302))},
        {"collection the snapshot lacks", kMissingCollection, uuid(104),
         ChannelPresentationError::unresolvedPlacement(uuid(206))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            f.resolver.presentation(Location{kChannel, c.view, {c.start}, std::nullopt});
            ADD_FAILURE() << "presented";
        } catch (const ChannelPresentationError& error) {
            EXPECT_EQ(error, c.expected);
        }
    }
}

TEST(PresentationResolverTest, RefusesLocationsThatDoNotFit) {
    const Fixture f = makeFixture();
    struct Case {
        std::string name;
        Location location;
    };
    // Several rows are near misses. Collection 103 and record 302 both exist, but kRoot places
    // neither, while placement 299 is nowhere. The view without a start collection gets an empty
    // path, since it has nothing a path could begin with. For kBrowse an empty path is refused and
    // not filled in with the start collection.
    const std::vector<Case> cases = {
        {"map view", {kChannel, kMap, {kRoot}, std::nullopt}},
        {"view without start collection", {kChannel, kNoStart, {}, std::nullopt}},
        {"unsupported view", {kChannel, kUnsupported, {kRoot}, std::nullopt}},
        {"missing view", {kChannel, uuid(99), {kRoot}, std::nullopt}},
        {"channel-level location", {kChannel, std::nullopt, {}, std::nullopt}},
        {"another channel", {uuid(5), kBrowse, {kRoot}, std::nullopt}},
        {"path that must be cut", {kChannel, kBrowse, {kRoot, uuid(103)}, std::nullopt}},
        {"empty path", {kChannel, kBrowse, {}, std::nullopt}},
        {"removed selection", {kChannel, kBrowse, {kRoot}, Selection::placement(uuid(299))}},
        {"record the collection does not place",
         {kChannel, kBrowse, {kRoot}, Selection::record(uuid(302))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This checks only the type of the exception; the second call is needed to compare which
        // error it is.
        EXPECT_THROW(f.resolver.presentation(c.location), ChannelPresentationError);
        try {
            f.resolver.presentation(c.location);
        } catch (const ChannelPresentationError& error) {
            EXPECT_EQ(error, ChannelPresentationError::invalidLocation());
        }
    }
}

TEST(PresentationResolverTest, RecordSelectionIsPresentedAsItsPlacement) {
    const Fixture f = makeFixture();
    const ChannelReadingPresentation shown =
        f.resolver.presentation(Location{kChannel, kBrowse, {kRoot}, Selection::record(uuid(301))});
    // Record 301 is placed twice, as 201 and 203, and the first placement is taken. The presented
    // location therefore differs from the one asked for.
    EXPECT_EQ(shown.location(),
              (Location{kChannel, kBrowse, {kRoot}, Selection::placement(uuid(201))}));

    // The last step of the path names the collection shown; an empty one is a valid result and not
    // an error.
    const ChannelReadingPresentation empty =
        f.resolver.presentation(Location{kChannel, kBrowse, {kRoot, kEmpty}, std::nullopt});
    EXPECT_TRUE(empty.placements().empty());
    EXPECT_EQ(empty.collection().name, u"Nested"_s);
}

TEST(PresentationResolverTest, FirstOfARepeatedIdWins) {
    auto snapshot = std::make_shared<ChannelSnapshot>();
    snapshot->channel.id = kChannel;
    snapshot->views = {view(kBrowse, ChannelViewKind::browse, kRoot)};
    ChannelCollection first = collection(kRoot, {});
    first.name = u"First"_s;
    // Were this second collection taken, the name would not be First and there would be one
    // placement; the two checks below together rule out a mix of both.
    ChannelCollection second = collection(kRoot, {ChannelPlacement::collection(uuid(1), kRoot)});
    snapshot->collections = {first, second};
    const ChannelPresentationResolver resolver(std::move(snapshot));
    const ChannelReadingPresentation shown =
        resolver.presentation(Location{kChannel, kBrowse, {kRoot}, std::nullopt});
    EXPECT_EQ(shown.collection().name, u"First"_s);
    EXPECT_TRUE(shown.placements().empty());
}

} // namespace
} // namespace orrisweave
