/*
 * Tests how the parts of a channel manifest are read from JSON into model values, and above all
 * which fault is reported when a document has several. Small builders make the JSON text, a
 * scanner turns it into a JSONValue, and the reader under test gets that value with a decoding
 * context that carries the schema version. Readers of single elements also take an index or a
 * path, which comes back in their error messages. The section reader works one step earlier: it
 * hands on the raw JSON elements and narrows them to what the views reach when one of the views is
 * unsupported.
 */
#include "core/model/contract_error.h"
#include "core/model/decoding/manifest_object_type_reader.h"
#include "core/model/decoding/manifest_top_level_reader.h"
#include "core/model/manifest_collection_reader.h"
#include "core/model/manifest_record_reader.h"
#include "core/model/manifest_section_reader.h"
#include "core/model/strict_json_scanner.h"
#include "tests/support/contract_error_expectations.h"
#include "tests/support/test_files.h"

#include <QByteArray>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Uses the scanner that belongs to the model, not Qt's JSON classes, so the readers get the
// JSONValue type they expect, in which a number is built from its text.
JSONValue json(const QByteArray& text) {
    return checkJSONDocument(text, 64);
}

JSONValue fixture(const char* name) {
    QFile file(test_support::sourceTreePath(QStringLiteral("tests/fixtures/manifests/decoding/")) +
               QString::fromUtf8(name));
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return json(file.readAll());
}

// The version given here is what the readers go by; the element texts passed to them carry no
// version of the schema. The limits are the same in all tests, so a change in the outcome comes
// from the version or the JSON.
ManifestDecodingContext version(std::int64_t schemaVersion) {
    return {schemaVersion, ChannelClientLimits::standard()};
}

using test_support::failureOf;

// Returns an optional so that a case table can hold it next to std::nullopt and compare it
// directly with what failureOf gives.
std::optional<ChannelContractError> invalid(const char* message) {
    return ChannelContractError::invalidManifest(QString::fromUtf8(message));
}

// Gives an accepted input a text of its own, so a failed check can print both outcomes.
std::string describe(const std::optional<ChannelContractError>& error) {
    return error ? error->errorDescription().toStdString() : std::string("accepted");
}

// A field element of kind text with the given key.
QByteArray textField(const QByteArray& key) {
    return R"({"key":")" + key +
           R"(","name":"N","kind":"text","required":false,)"
           R"("configuration":null})";
}

// The display names "title" whatever keys are passed in. Only the type's key and the list of field
// keys vary, so a refusal in the test below is due to those or to the version.
QByteArray objectTypeWithFields(const QByteArray& key, const QList<QByteArray>& fieldKeys) {
    QByteArray fields;
    for (const QByteArray& fieldKey : fieldKeys) {
        // The comma goes in front of every element but the first, which keeps the array valid for
        // a list of any length.
        fields += (fields.isEmpty() ? "" : ",") + textField(fieldKey);
    }
    return R"({"id":"44444444-4444-4444-8444-000000000001","key":")" + key +
           R"(","name":"Pin","version":1,"display":{"titleField":"title","subtitleField":null,)"
           R"("imageField":null,"primaryActionUrlField":null},"fields":[)" +
           fields + "]}";
}

// The rule looks at keys and not at kinds: all ten fields here are text, latitude and longitude
// included, and the type is accepted. It holds for the exact key "map-pin" at version 9; versions
// 8 and 10 and the spelling "Map-Pin" let other fields through. The case with "title" twice gets
// the Map Pin message and not the one about unique keys, so the Map Pin check has to run first.
TEST(ManifestObjectTypeReaderTest, MapPinFieldsAreFixedInVersionNineOnly) {
    const QList<QByteArray> pinKeys = {"glyph",    "title",     "subtitle", "description",
                                       "latitude", "longitude", "color",    "glyphColor",
                                       "address",  "placeId"};
    // Qt lists copy on write, so changing the copy leaves pinKeys as it is.
    QList<QByteArray> oneOther = pinKeys;
    oneOther.last() = "placeIdentifier";
    QList<QByteArray> eleven = pinKeys;
    eleven.append("extra");
    const auto refused = invalid("Map Pin schema must contain exactly ten fixed fields");
    const struct {
        std::int64_t schemaVersion;
        QByteArray objectType;
        std::optional<ChannelContractError> expected;
    } cases[] = {
        {9, objectTypeWithFields("map-pin", pinKeys), std::nullopt},
        {9, objectTypeWithFields("map-pin", oneOther), refused},
        {9, objectTypeWithFields("map-pin", eleven), refused},
        {8, objectTypeWithFields("map-pin", oneOther), std::nullopt},
        {10, objectTypeWithFields("map-pin", oneOther), std::nullopt},
        {9, objectTypeWithFields("Map-Pin", oneOther), std::nullopt},
        // Ten elements whose keys repeat do not make the ten keys.
        {9, objectTypeWithFields("map-pin", pinKeys.mid(0, 9) << "title"), refused},
    };
    for (const auto& c : cases) {
        const auto failure =
            failureOf([&] { readObjectType(json(c.objectType), 0, version(c.schemaVersion)); });
        EXPECT_EQ(failure, c.expected) << c.objectType.toStdString() << " at version "
                                       << c.schemaVersion << ": " << describe(failure);
    }
}

// A field of an unknown kind is dropped without an error: four fields go in, "where" of kind "geo"
// is left out, and "by" moves up to index 1. A display role set to null becomes an empty optional.
TEST(ManifestObjectTypeReaderTest, ReadsFieldsAndDisplayRoles) {
    const ChannelObjectType type = readObjectType(
        json(R"({"id":"44444444-4444-4444-8444-00000000000a","key":"book","name":"Book",
                 "version":3,"display":{"titleField":"title","subtitleField":"by",
                 "imageField":null,"primaryActionUrlField":"link"},"fields":[
                 {"key":"title","name":"Title","kind":"text","required":true,"configuration":null},
                 {"key":"where","name":"Where","kind":"geo","required":false,"configuration":5},
                 {"key":"by","name":"By","kind":"longText","required":false,"configuration":5},
                 {"key":"link","name":"Link","kind":"url","required":false,
                  "configuration":{"label":"Open"}}]})"),
        0, version(8));
    EXPECT_EQ(type.key, u"book"_s);
    EXPECT_EQ(type.version, 3);
    EXPECT_EQ(type.display.subtitleField, u"by"_s);
    EXPECT_FALSE(type.display.imageField);
    EXPECT_EQ(type.display.primaryActionURLField, u"link"_s);
    // Stops the test if the count is off, since the lines below index into the list.
    ASSERT_EQ(type.fields.size(), 3u);
    EXPECT_EQ(type.fields[0].kind, ChannelFieldKind::text);
    EXPECT_TRUE(type.fields[0].required);
    EXPECT_FALSE(type.fields[0].configuration); // null gives none
    EXPECT_EQ(type.fields[1].key, u"by"_s);
    // The reader passes on a configuration that is not an object, so code after it must not take
    // an object for granted.
    EXPECT_EQ(type.fields[1].configuration, JSONValue::number(u"5"_s)); // left to the validator
    EXPECT_EQ(type.fields[2].configuration, json(R"({"label":"Open"})"));
}

// Each input shows which check comes first: shape of the type, its missing properties, shape of
// the display and of the fields array, keys of all fields, each field in turn, and then the type's
// own members. The id "x" appears twice: with a field whose name is 5 the field's error is
// reported, and with no fields the id's error is. Missing properties are listed in alphabetical
// order, not in the order of the schema.
TEST(ManifestObjectTypeReaderTest, RefusalsInReadingOrder) {
    const QByteArray display =
        R"("display":{"titleField":"title","subtitleField":null,"imageField":null,)"
        R"("primaryActionUrlField":null})";
    // Ends with a comma, so a case must append at least one more member to get valid JSON.
    const QByteArray head = R"({"id":"44444444-4444-4444-8444-000000000001","key":"k","name":"N",)"
                            R"("version":1,)";
    const struct {
        QByteArray objectType;
        std::optional<ChannelContractError> expected;
    } cases[] = {
        {"5", invalid("$.objectTypes[2] must be an object")},
        {head + display + "}", invalid("$.objectTypes[2] has missing fields properties")},
        {head + R"("display":null,"fields":[]})",
         invalid("$.objectTypes[2].display must be an object")},
        {head + R"("display":{"titleField":"t"},"fields":[]})",
         invalid("$.objectTypes[2].display has missing imageField, primaryActionUrlField, "
                 "subtitleField properties")},
        {head + display + R"(,"fields":{}})", invalid("$.objectTypes[2].fields must be an array")},
        // Keys of all fields are checked before the first field is read.
        {head + display + R"(,"fields":[{"key":"a"},{"key":" "}]})",
         invalid("field keys must be nonblank and unique, including ignored fields")},
        {head + display + R"(,"fields":[{"key":"a"},{"key":"b"}]})",
         invalid("$.objectTypes[2].fields[0] has missing configuration, kind, name, required "
                 "properties")},
        {head + display +
             R"(,"fields":[{"key":"a","name":"A","kind":"text","required":1,)"
             R"("configuration":null}]})",
         invalid("$.objectTypes[2].fields[0].required must be a Boolean")},
        // Fields are read before the type's own members.
        {R"({"id":"x","key":"k","name":"N","version":1,)" + display +
             R"(,"fields":[{"key":"a","name":5,"kind":"text","required":true,)"
             R"("configuration":null}]})",
         invalid("$.objectTypes[2].fields[0].name must be a string")},
        {R"({"id":"x","key":"k","name":"N","version":1,)" + display + R"(,"fields":[]})",
         invalid("$.objectTypes[2].id must be a non-empty UUID")},
        {head + R"("display":{"titleField":null,"subtitleField":null,"imageField":null,)"
                R"("primaryActionUrlField":null},"fields":[]})",
         invalid("$.objectTypes[2].display.titleField must be a string")},
    };
    for (const auto& c : cases) {
        // The index 2 is only passed in, with no array around the element; it is expected back as
        // "$.objectTypes[2]" in the messages.
        const auto failure = failureOf([&] { readObjectType(json(c.objectType), 2, version(8)); });
        EXPECT_EQ(failure, c.expected) << c.objectType.toStdString() << ": " << describe(failure);
    }
}

// An object type version written as -0 is valid JSON and reads as the integer 0. An empty values
// object is accepted too; it is not treated as a missing member.
TEST(ManifestRecordReaderTest, AcceptsEmptyValuesAndKeepsThemWhole) {
    const ChannelRecord record = readRecord(
        json(R"({"id":"55555555-5555-4555-8555-000000000001","slug":"","objectTypeId":)"
             R"("44444444-4444-4444-8444-000000000001","objectTypeVersion":-0,"values":{}})"),
        0, version(9));
    EXPECT_TRUE(record.values.isEmpty());
    EXPECT_EQ(record.objectTypeVersion, 0);
    EXPECT_EQ(record.slug, QString());
}

// The collection has two faults, its own id "bad" and the kind "link" of its second placement. The
// placement's fault is reported, so placements are read before the collection's id. Both indexes
// appear in the path: 4 from the argument and 1 from the position in the array.
TEST(ManifestCollectionReaderTest, PlacementsBeforeTheCollectionsOwnFields) {
    const JSONValue collection =
        json(R"({"id":"bad","slug":"s","name":"n","summary":null,"imageUrl":null,"placements":[
                {"id":"77777777-7777-4777-8777-000000000001","kind":"record",
                 "recordId":"55555555-5555-4555-8555-000000000001"},
                {"id":"77777777-7777-4777-8777-000000000002","kind":"link"}]})");
    EXPECT_EQ(failureOf([&] { readCollection(collection, 4, version(8)); }),
              invalid("$.collections[4].placements[1].kind is unsupported"));
}

// The unknown member "note" does no harm, and an image address keeps its upper-case scheme as
// written. The text "$.p" stands in for the placement's path and becomes the start of the error
// message.
TEST(ManifestCollectionReaderTest, PlacementKinds) {
    const ChannelPlacement nested =
        readPlacement(json(R"({"id":"77777777-7777-4777-8777-000000000001","kind":"collection",
                 "collectionId":"66666666-6666-4666-8666-000000000002","note":1})"),
                      u"$.p", version(10));
    // The accessors give a null pointer for a placement of another kind, so the test must stop
    // here before it dereferences one.
    ASSERT_NE(nested.asCollection(), nullptr);
    EXPECT_EQ(nested.asCollection()->collectionID,
              QUuid(u"66666666-6666-4666-8666-000000000002"_s));
    const ChannelPlacement external = readPlacement(
        json(R"({"id":"77777777-7777-4777-8777-000000000003","kind":"external","title":"",
                 "summary":"Tides","imageUrl":"HTTPS://harbour.example/a.png",
                 "url":"https://harbour.example/t"})"),
        u"$.p", version(9));
    ASSERT_NE(external.asExternal(), nullptr);
    EXPECT_EQ(external.asExternal()->summary, u"Tides"_s);
    EXPECT_EQ(external.asExternal()->imageURL->absoluteString(),
              u"HTTPS://harbour.example/a.png"_s);
    EXPECT_EQ(failureOf([] {
                  readPlacement(json(R"({"id":"77777777-7777-4777-8777-000000000003",
                                         "kind":"record","recordId":null})"),
                                u"$.p", version(8));
              }),
              invalid("$.p.recordId must be a string"));
}

TEST(ManifestSectionReaderTest, WithoutUnsupportedViewsNothingIsDropped) {
    JSONValue root = fixture("unsupported-view-narrowing.json");
    // The fourth value is the start collection, from which the narrowing below sets out; the empty
    // braces leave the remaining members at their defaults.
    const std::vector<ChannelView> browseOnly = {
        ChannelView{QUuid(u"33333333-3333-4333-8333-000000000001"_s),
                    u"Walks"_s,
                    ChannelViewKind::browse,
                    QUuid(u"66666666-6666-4666-8666-000000000001"_s),
                    {},
                    {},
                    {},
                    {},
                    {}}};
    const ManifestContentSections sections = readContentSections(root, browseOnly, version(8));
    EXPECT_EQ(sections.objectTypes.size(), 2u);
    EXPECT_EQ(sections.records.size(), 2u);
    EXPECT_EQ(sections.collections.size(), 2u);

    // With the unsupported view the reachable part remains; the bad nested placement of the
    // dropped collection is never looked at.
    std::vector<ChannelView> withUnsupported = browseOnly;
    // A default-made view counts as unsupported, and its presence alone switches the narrowing on.
    // The Browse view stays in the list, as its start collection is what keeps anything reachable.
    withUnsupported.push_back(ChannelView{});
    const ManifestContentSections narrowed = readContentSections(root, withUnsupported, version(8));
    // The narrowing follows references: from the view to the collection "all", from there to the
    // record "pier", and from the record to the object type "place". Each of the three lists falls
    // from two elements to one.
    ASSERT_EQ(narrowed.collections.size(), 1u);
    EXPECT_EQ(narrowed.collections[0].member(u"slug"), JSONValue::string(u"all"_s));
    ASSERT_EQ(narrowed.records.size(), 1u);
    EXPECT_EQ(narrowed.records[0].member(u"slug"), JSONValue::string(u"pier"_s));
    ASSERT_EQ(narrowed.objectTypes.size(), 1u);
    EXPECT_EQ(narrowed.objectTypes[0].member(u"key"), JSONValue::string(u"place"_s));
}

TEST(ManifestSectionReaderTest, NarrowingReadsOnlyReachablePlacements) {
    // A start collection that does not exist reaches nothing, and a reachable collection whose
    // placements are not an array is refused by the walk.
    const JSONValue root = json(R"({"objectTypes":[],"records":[],"collections":[
        {"id":"66666666-6666-4666-8666-000000000001","placements":{}}]})");
    // Needs a kind and a start collection only; the name and id of the view play no part in what
    // is reached.
    ChannelView start;
    start.kind = ChannelViewKind::browse;
    start.startCollectionID = QUuid(u"66666666-6666-4666-8666-000000000009"_s);
    const std::vector<ChannelView> views = {start, ChannelView{}};
    // The one collection has an object where its placements array belongs, yet no error comes up,
    // because the start id ending in 9 does not lead to it.
    EXPECT_TRUE(readContentSections(root, views, version(8)).collections.empty());

    std::vector<ChannelView> reaching = views;
    // Now the start id matches, so the walk has to go through the same placements and refuses
    // them. Its message starts with "collection." and has no index, unlike the paths that
    // readCollection reports.
    reaching[0].startCollectionID = QUuid(u"66666666-6666-4666-8666-000000000001"_s);
    EXPECT_EQ(failureOf([&] { readContentSections(root, reaching, version(8)); }),
              invalid("collection.placements must be an array"));

    // The version is the text "1" instead of a number. As the record is reachable, the narrowing
    // reads its reference to an object type and refuses it. The record also lacks a slug and
    // values, which this step does not report.
    const JSONValue recordWithTextVersion = json(R"({"objectTypes":[],"collections":[
        {"id":"66666666-6666-4666-8666-000000000001","placements":[
          {"id":"77777777-7777-4777-8777-000000000001","kind":"record",
           "recordId":"55555555-5555-4555-8555-000000000001"}]}],"records":[
        {"id":"55555555-5555-4555-8555-000000000001","objectTypeId":
         "44444444-4444-4444-8444-000000000001","objectTypeVersion":"1"}]})");
    EXPECT_EQ(failureOf([&] { readContentSections(recordWithTextVersion, reaching, version(8)); }),
              invalid("record.objectTypeVersion must be an integer"));
}

// The first collection is finished before the second is begun, and within one the ids go left to
// right. For "A","A","bad" the repeated id is met at the second place, before the malformed one;
// for "A","bad","A" it is the other way round. The ids of both collections go into one pool, so
// "B" in the first makes "B" in the second a duplicate.
TEST(ManifestSectionReaderTest, PlacementIdRefusalsInDocumentOrder) {
    // Ids are checked placement by placement, across collections: the first fault met wins.
    struct Case {
        const char* first;  // placement ids of the first collection
        const char* second; // and of the second
        std::optional<ChannelContractError> expected;
    };
    const Case cases[] = {
        {R"("A","B")", R"("C")", std::nullopt},
        {R"("A","A","bad")", R"("C")", invalid("placement IDs must be unique across a Channel")},
        {R"("A","bad","A")", R"("C")", invalid("placement.id must be a non-empty UUID")},
        {R"("A",1)", R"("A")", invalid("placement.id must be a string")},
        {R"("A","B")", R"("bad","A")", invalid("placement.id must be a non-empty UUID")},
        {R"("A","B")", R"("B","bad")", invalid("placement IDs must be unique across a Channel")},
        {R"("A")", R"("00000000-0000-0000-0000-000000000000")",
         invalid("placement.id must be a non-empty UUID")},
    };
    // Turns the short names into UUIDs and wraps each in a placement that has nothing but an id.
    // The quotes belong to the search text, so "bad" and the bare 1 pass through unchanged. The
    // argument is taken by value because replace edits it in place.
    const auto placements = [](QByteArray ids) -> QByteArray {
        ids.replace(R"("A")", R"("77777777-7777-4777-8777-00000000000a")");
        ids.replace(R"("B")", R"("77777777-7777-4777-8777-00000000000b")");
        ids.replace(R"("C")", R"("77777777-7777-4777-8777-00000000000c")");
        QByteArray list;
        // Splitting at commas works because no id contains one.
        for (const QByteArray& id : ids.split(',')) {
            list += QByteArray(list.isEmpty() ? "" : ",") + R"({"id":)" + id + "}";
        }
        return "[" + list + "]";
    };
    for (const Case& c : cases) {
        const JSONValue root =
            json(R"({"objectTypes":[],"records":[],"collections":[)"
                 R"({"id":"66666666-6666-4666-8666-000000000001","placements":)" +
                 placements(c.first) +
                 R"(},{"id":"66666666-6666-4666-8666-000000000002","placements":)" +
                 placements(c.second) + "}]}");
        // No views are passed, so nothing is narrowed and the id check is shown to run all the
        // same. Both sides are compared as text, which puts the two messages, or "accepted",
        // straight into the output.
        EXPECT_EQ(describe(failureOf([&] { readContentSections(root, {}, version(8)); })),
                  describe(c.expected))
            << c.first << " | " << c.second;
    }
}

// The record refers to an object type that the manifest does not define. The document is still
// read and the record stays in the list, but its "title" value is dropped, so code that uses a
// record must be ready for empty values.
TEST(ManifestTopLevelReaderTest, RecordWithoutItsObjectTypeKeepsNoValues) {
    QByteArray text = R"({"schemaVersion":8,"home":{"kind":"overview"},
        "publication":{"id":"11111111-1111-4111-8111-111111111111","publishedAt":"2024-05-01T10:00:00.250+02:00"},
        "channel":{"id":"22222222-2222-4222-8222-222222222222","slug":"","name":"","summary":"S",
                   "iconUrl":null,"ownerHandle":"","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z"},
        "views":[],"objectTypes":[],"collections":[],
        "records":[{"id":"55555555-5555-4555-8555-000000000001","slug":"r","objectTypeId":
          "44444444-4444-4444-8444-000000000001","objectTypeVersion":1,"values":{"title":"T"}}]})";
    const ChannelSnapshot snapshot = readManifest(json(text), version(8));
    ASSERT_EQ(snapshot.records.size(), 1u);
    EXPECT_TRUE(snapshot.records[0].values.isEmpty());
    EXPECT_EQ(snapshot.channel.summary, u"S"_s);
    // The time is given with an offset of two hours, so 10:00:00.250+02:00 is 08:00:00.25 UTC,
    // which is 1714550400.25 seconds after the start of 1970. A quarter has an exact binary form,
    // so comparing for equality is sound.
    EXPECT_EQ(snapshot.publication.publishedAt, Instant::fromSecondsSince1970(1714550400.25));
}

} // namespace
} // namespace orrisweave
