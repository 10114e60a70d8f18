/*
 * Runs the manifest decoder over fixture files and generated bodies and checks either the exact
 * error it stops with or the snapshot it returns. Decoding goes in stages: body size, content type
 * and declared version first, then the JSON itself, the version inside it, the section counts, the
 * identities and at last the single elements. Many manifests break several rules at once, so the
 * error reported shows which stage ran first. The last tests look at what decoding leaves out:
 * values without a field, and content that only an unsupported view leads to.
 */
#include "core/model/contract_error.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/uuid_text.h"
#include "tests/support/contract_error_expectations.h"
#include "tests/support/test_files.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Reads a manifest from the source tree, so the tests do not depend on the working directory. A
// file that cannot be opened is recorded as a failure and yields an empty body; the test runs on,
// and the decoder will then complain about the empty input as well.
QByteArray fixture(const char* name) {
    QFile file(test_support::sourceTreePath(QStringLiteral("tests/fixtures/manifests/decoding/")) +
               QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return file.readAll();
}

// The version is written as given, including zero and negative numbers, which the entry checks
// need.
QString contentType(std::int64_t version) {
    return u"application/vnd.veldtwing.channel+json; version="_s + QString::number(version);
}

using test_support::failureOf;

// Decodes and keeps only the failure; the snapshot is dropped. An empty result means that decoding
// succeeded, which is why the tables below write std::nullopt for a manifest that must be
// accepted.
std::optional<ChannelContractError>
decodeFailure(const QByteArray& body, const QString& type,
              ChannelClientLimits limits = ChannelClientLimits::standard()) {
    return failureOf([&] { ChannelManifestDecoder(limits).decode(body, type); });
}

// Returns an optional, like the two helpers after it, so that a table row can hold either an
// expected error or none and be compared directly with decodeFailure().
std::optional<ChannelContractError> invalid(const char* message) {
    return ChannelContractError::invalidManifest(QString::fromUtf8(message));
}

std::optional<ChannelContractError> unsafe(const char* address) {
    return ChannelContractError::unsafeURL(QString::fromUtf8(address));
}

// The text is only the payload, without the opening words that errorDescription() adds.
std::optional<ChannelContractError> limit(const char* text) {
    return ChannelContractError::resourceLimitExceeded(QString::fromUtf8(text));
}

// Used for failure messages alone; the comparison itself is made on the errors.
std::string describe(const std::optional<ChannelContractError>& error) {
    return error ? error->errorDescription().toStdString() : std::string("decodes");
}

// One manifest, the version the server claims for it and the outcome. The claimed version is kept
// apart from the file because the two may disagree: valid-v3.json sent as version 4 fails with the
// mismatch 4, 3, the declared number first.
struct FixtureCase {
    const char* file;
    std::int64_t version; // of the Content-Type
    std::optional<ChannelContractError> expected;
};

// Every fixture that decodes is a whole, valid Channel, so it keeps decoding once the snapshot is
// validated as a whole as well.
const FixtureCase fixtureCases[] = {
    // The rule sets of each version.
    {"valid-v3.json", 3, std::nullopt},
    {"valid-v4.json", 4, std::nullopt},
    {"valid-v8.json", 8, std::nullopt},
    {"valid-v9.json", 9, std::nullopt},
    {"valid-v10.json", 10, std::nullopt},
    {"valid-v3.json", 4, ChannelContractError::contentTypeSchemaMismatch(4, 3)},

    // Top level.
    {"top-level-array.json", 8, invalid("$ must be an object")},
    {"trailing-data.json", 8,
     ChannelContractError::malformedJSON(u"unexpected trailing data at byte 20"_s)},
    {"version-mismatch-missing-keys.json", 4,
     ChannelContractError::contentTypeSchemaMismatch(4, 5)},
    {"schema-version-decimal.json", 4, invalid("$.schemaVersion must be an integer")},
    {"home-missing.json", 4, invalid("$ has missing home properties")},
    {"home-kind-capitalised.json", 4, invalid("$.home.kind must be overview")},
    {"extra-top-level-key-v8.json", 8, std::nullopt},
    {"extra-top-level-key-v9.json", 9, invalid("$ contains unknown structural properties")},
    {"extra-top-level-key-v10.json", 10, std::nullopt},
    {"channel-missing-default-view.json", 3,
     invalid("$.channel has missing defaultViewId properties")},
    {"channel-owner-handle-ignored-v3.json", 3, std::nullopt},
    {"channel-stray-default-view-v4.json", 4, std::nullopt},
    {"channel-stray-default-view-v9.json", 9,
     invalid("$.channel contains unknown structural properties")},
    {"channel-missing-owner.json", 4,
     invalid("$.channel has missing createdAt, ownerHandle, updatedAt properties")},
    {"icon-http.json", 8, unsafe("http://harbour.example/icon.png")},
    {"icon-user.json", 8, unsafe("https://guide@harbour.example/icon.png")},
    {"created-at-without-zone.json", 8,
     invalid("$.channel.createdAt must be an RFC 3339 timestamp")},
    {"publication-zero-id.json", 8, invalid("$.publication.id must be a non-empty UUID")},
    {"record-value-not-a-field.json", 8, std::nullopt},

    // Two faults in one manifest: the first met in reading order is reported.
    {"order-view-before-sections.json", 8, invalid("$.views[0] must be an object")},
    {"order-identities-before-records.json", 8, invalid("collection identities must be unique")},
    {"order-placement-ids-before-object-types.json", 8,
     invalid("placement IDs must be unique across a Channel")},
    {"order-object-type-before-record.json", 8, invalid("$.objectTypes[0].name must be a string")},
    {"order-record-before-publication.json", 8, invalid("$.records[0].slug must be a string")},
    {"order-channel-before-collection.json", 8, invalid("$.channel.name must be a string")},

    // Records, collections and placements.
    {"record-values-null.json", 8, invalid("$.records[0].values must be an object")},
    {"record-values-array.json", 8, invalid("$.records[0].values must be an object")},
    {"record-type-version-decimal.json", 8,
     invalid("$.records[0].objectTypeVersion must be an integer")},
    {"record-missing-slug.json", 8, invalid("$.records[0] has missing slug properties")},
    {"collection-placements-object.json", 8,
     invalid("$.collections[0].placements must be an array")},
    {"collection-image-http.json", 8, unsafe("http://harbour.example/all.png")},
    {"placement-kind-link.json", 8, invalid("$.collections[0].placements[1].kind is unsupported")},
    {"placement-kind-capitalised.json", 8,
     invalid("$.collections[0].placements[0].kind is unsupported")},
    {"placement-kind-missing.json", 8,
     invalid("$.collections[0].placements[0].kind must be a string")},
    {"placement-stray-title-v8.json", 8, std::nullopt},
    {"placement-stray-title-v9.json", 9,
     invalid("$.collections[0].placements[0] contains unknown structural properties")},
    {"external-placement.json", 8, std::nullopt},
    {"external-image-http.json", 8, unsafe("http://harbour.example/tide.png")},
    {"external-missing-summary.json", 8,
     invalid("$.collections[0].placements[1] has missing summary properties")},

    // Content sections: identities and narrowing.
    {"object-type-versions.json", 8, std::nullopt},
    {"object-type-duplicate-identity.json", 8,
     invalid("invalid or duplicate object-type identity")},
    {"object-type-version-zero.json", 8, invalid("invalid or duplicate object-type identity")},
    {"object-type-version-text.json", 8, invalid("objectType.version must be an integer")},
    {"object-type-string-element.json", 8, invalid("objectType.id must be a string")},
    {"placement-id-in-two-collections.json", 8,
     invalid("placement IDs must be unique across a Channel")},
    {"unsupported-view-narrowing.json", 8, std::nullopt},
    {"unsupported-view-narrowed-paths.json", 8, invalid("$.objectTypes[0].name must be a string")},
    {"unsupported-view-reachable-bad-collection-id.json", 8,
     invalid("placement.collectionId must be a non-empty UUID")},

    // Fields.
    {"field-unknown-kind-ignored.json", 8, std::nullopt},
    {"field-unknown-kind-required.json", 8,
     invalid("$.objectTypes[0].fields[1] requires an unsupported field kind")},
    {"field-unknown-kind-required-null.json", 8,
     invalid("$.objectTypes[0].fields[1].required must be a Boolean")},
    {"field-unknown-kind-duplicate-key.json", 8,
     invalid("field keys must be nonblank and unique, including ignored fields")},
    {"field-key-not-string.json", 8, invalid("$.objectTypes[0].fields.key must be a string")},
    {"field-key-blank.json", 8,
     invalid("field keys must be nonblank and unique, including ignored fields")},
};

// The table shows how the rules shift between versions. Unknown properties are refused in version
// 9 but ignored in 8 and 10. A default view is required in version 3, ignored as a stray in 4 and
// refused in 9. A field of unknown kind is dropped unless it is required, yet its key still counts
// when keys are checked for duplicates.
TEST(ChannelManifestDecoderTest, FixtureManifests) {
    for (const FixtureCase& c : fixtureCases) {
        const std::optional<ChannelContractError> failure =
            decodeFailure(fixture(c.file), contentType(c.version));
        // Errors are equal only if case and payload match, so the path and wording inside each
        // message are held fixed too. Rewording a message in the decoder means changing the rows
        // here.
        EXPECT_EQ(failure, c.expected)
            << c.file << " as version " << c.version << ": got " << describe(failure)
            << ", expected " << describe(c.expected);
    }
}

// The change is applied to a fresh copy of the standard limits, so a row names only what it
// alters.
struct LimitCase {
    const char* file;
    std::function<void(ChannelClientLimits&)> change;
    std::optional<ChannelContractError> expected;
};

// Each limit is tried at or just around the size of a fixture. A count equal to its limit passes
// and one more fails: two views are fine with a maximum of 2 and refused with 1.
TEST(ChannelManifestDecoderTest, LimitsOnRawSectionsBeforeTyping) {
    // Measured rather than written down, so editing the fixture does not break the two size rows.
    // The lambdas hold it by reference and are called only within this test.
    const qsizetype validSize = fixture("valid-v8.json").size();
    const LimitCase cases[] = {
        {"valid-v8.json", [&](auto& l) { l.maximumResponseBytes = validSize; }, std::nullopt},
        {"valid-v8.json", [&](auto& l) { l.maximumResponseBytes = validSize - 1; },
         ChannelContractError::responseTooLarge(validSize - 1)},
        {"valid-v8.json", [](auto& l) { l.maximumJSONNestingDepth = 3; },
         ChannelContractError::nestingTooDeep(3)},
        {"unsupported-view-narrowing.json", [](auto& l) { l.maximumViews = 1; },
         limit("content count exceeds 1")},
        {"unsupported-view-narrowing.json", [](auto& l) { l.maximumViews = 2; }, std::nullopt},
        // Views are counted before object types.
        {"unsupported-view-narrowing.json",
         [](auto& l) {
             // Both limits are broken here. Had object types been counted first, the message would
             // say 0 instead of 1.
             l.maximumViews = 1;
             l.maximumObjectTypes = 0;
         },
         limit("content count exceeds 1")},
        {"object-type-versions.json", [](auto& l) { l.maximumObjectTypes = 1; },
         limit("content count exceeds 1")},
        {"object-type-versions.json", [](auto& l) { l.maximumRecords = 1; },
         limit("content count exceeds 1")},
        {"valid-v8.json", [](auto& l) { l.maximumCollections = 0; },
         limit("content count exceeds 0")},
        // Counts come before every identity check and before the first element is typed.
        {"order-identities-before-records.json", [](auto& l) { l.maximumCollections = 1; },
         limit("content count exceeds 1")},
        {"valid-v8.json", [](auto& l) { l.maximumFieldsPerObjectType = 0; },
         limit("fields per object type")},
        {"valid-v8.json", [](auto& l) { l.maximumFieldsPerObjectType = 1; }, std::nullopt},
        // The running total over all collections, before their placements are looked at.
        {"placement-id-in-two-collections.json", [](auto& l) { l.maximumPlacements = 2; },
         limit("placements")},
        {"placement-id-in-two-collections.json", [](auto& l) { l.maximumPlacements = 3; },
         invalid("placement IDs must be unique across a Channel")},
    };
    for (const LimitCase& c : cases) {
        // Taken anew for each row; otherwise a limit lowered by one row would still be in force
        // for the next.
        ChannelClientLimits limits = ChannelClientLimits::standard();
        c.change(limits);
        // The declared version is fixed at 8, so a fixture of another version would end in a
        // mismatch instead of reaching the limit under test.
        const std::optional<ChannelContractError> failure =
            decodeFailure(fixture(c.file), contentType(8), limits);
        EXPECT_EQ(failure, c.expected)
            << c.file << ": got " << describe(failure) << ", expected " << describe(c.expected);
    }
}

// Bodies that are not JSON at all prove the order: if parsing came first, these rows would report
// malformed JSON. Version 1 gets its own error asking for a new publication, while 0 and negative
// versions are unsupported.
TEST(ChannelManifestDecoderTest, EntryChecksComeBeforeTheBodyIsParsed) {
    // The lambda is called on the spot so that the limits can be adjusted and still end up const.
    const ChannelClientLimits small = [] {
        ChannelClientLimits limits = ChannelClientLimits::standard();
        // Four bytes separate the first two rows: a pair of braces with three blanks is 5 bytes
        // and too large, while with two blanks it is 4 and gets as far as the content type.
        limits.maximumResponseBytes = 4;
        return limits;
    }();
    const struct {
        QByteArray body;
        QString contentType;
        ChannelClientLimits limits;
        std::optional<ChannelContractError> expected;
    } cases[] = {
        // The size is judged before the content type.
        {"{ }  ", u"text/html"_s, small, ChannelContractError::responseTooLarge(4)},
        {"{ } ", u"text/html"_s, small, ChannelContractError::invalidContentType(u"text/html"_s)},
        {"not json", u"text/html"_s, ChannelClientLimits::standard(),
         ChannelContractError::invalidContentType(u"text/html"_s)},
        {"not json", contentType(1), ChannelClientLimits::standard(),
         ChannelContractError::publisherMustRepublish()},
        {"not json", contentType(0), ChannelClientLimits::standard(),
         ChannelContractError::unsupportedSchemaVersion(0)},
        {"not json", contentType(-2), ChannelClientLimits::standard(),
         ChannelContractError::unsupportedSchemaVersion(-2)},
        {"", contentType(8), ChannelClientLimits::standard(),
         ChannelContractError::malformedJSON(u"unexpected end of input at byte 0"_s)},
        // A version far above the newest is read, not refused.
        {"[]", contentType(1000), ChannelClientLimits::standard(), invalid("$ must be an object")},
    };
    for (const auto& c : cases) {
        // The limits are passed for each row, because only the first two need the small size.
        const std::optional<ChannelContractError> failure =
            decodeFailure(c.body, c.contentType, c.limits);
        EXPECT_EQ(failure, c.expected)
            << c.body.toStdString() << " as " << c.contentType.toStdString() << ": got "
            << describe(failure);
    }
}

// A version 8 manifest with `views` browse views on one collection and `objectTypes` object types
// (the first used by the one record, the rest each by a record of its own).
QByteArray generatedManifest(int views, int objectTypes) {
    // The additions are spliced into the text of a valid manifest, so everything around them stays
    // good and only the counts change.
    QByteArray m = fixture("valid-v8.json");
    // Builds an id from a repeated group letter and a padded number: group a with 5 gives
    // aaaaaaaa-0000-4000-8000-000000000005. The letter must be a hexadecimal digit, and separate
    // letters keep view and object-type ids from colliding.
    const auto uuid = [](char group, int n) -> QByteArray {
        return QByteArray(8, group) + "-0000-4000-8000-" +
               QByteArray::number(n).rightJustified(12, '0');
    };
    // Begins with the very text it will replace, so the opening of the array is put back along
    // with the new entries.
    QByteArray viewList = "\"views\": [";
    for (int i = 0; i < views; ++i) {
        // A comma goes before each entry except the first; the one after the last entry is added
        // at the splice.
        viewList += (i ? "," : "") + QByteArray("{\"id\":\"") + uuid('a', i) +
                    "\",\"name\":\"View\",\"kind\":\"browse\",\"startCollectionId\":"
                    "\"66666666-6666-4666-8666-000000000001\"}";
    }
    QByteArray typeList = "\"objectTypes\": [";
    for (int i = 0; i < objectTypes; ++i) {
        // Display and fields are left out, so an entry like this can pass the counting but not the
        // typing that follows.
        typeList += (i ? "," : "") + QByteArray("{\"id\":\"") + uuid('b', i) +
                    "\",\"key\":\"k\",\"name\":\"K\",\"version\":1}";
    }
    // The search text must match the fixture's spacing exactly, and 10 is its length. New entries
    // go in front of the fixture's own view, which needs a comma before it only if something was
    // added.
    m.replace(m.indexOf("\"views\": ["), 10, QByteArray(viewList + (views > 0 ? "," : "")));
    // This position is looked up after the views have been spliced in, since they may have moved
    // it. Its search text is 16 characters long.
    m.replace(m.indexOf("\"objectTypes\": ["), 16,
              QByteArray(typeList + (objectTypes > 0 ? "," : "")));
    return m;
}

TEST(ChannelManifestDecoderTest, StandardContentCounts) {
    // The generated object types are shapeless: passing the counts ends at the first of them.
    const struct {
        // Added to the one the fixture already has: 99 makes 100 views and just fits, 100 makes
        // 101 and fails. In the same way 999 object types reach the limit of 1000 and go on to the
        // typing step.
        int views;
        int objectTypes;
        std::optional<ChannelContractError> expected;
    } cases[] = {
        {99, 0, std::nullopt},
        {100, 0, limit("content count exceeds 100")},
        {100, 1000, limit("content count exceeds 100")},
        {0, 999, invalid("$.objectTypes[0] has missing display, fields properties")},
        {0, 1000, limit("content count exceeds 1000")},
    };
    for (const auto& c : cases) {
        const std::optional<ChannelContractError> failure =
            decodeFailure(generatedManifest(c.views, c.objectTypes), contentType(8));
        // The message writes the counts as 1 plus the additions, so that the real total can be
        // read off.
        EXPECT_EQ(failure, c.expected) << "1 + " << c.views << " views, 1 + " << c.objectTypes
                                       << " object types: got " << describe(failure);
    }
}

// The two versions differ in what a Channel carries: version 3 has a default view but no owner or
// creation time in the snapshot, and version 10 has an owner but no default view. What a version
// lacks must come out empty.
TEST(ChannelManifestDecoderTest, SnapshotOfEachVersion) {
    const ChannelSnapshot v3 =
        ChannelManifestDecoder().decode(fixture("valid-v3.json"), contentType(3));
    EXPECT_EQ(v3.schemaVersion, 3);
    EXPECT_EQ(v3.channel.defaultViewID, parseUUIDText(u"33333333-3333-4333-8333-000000000001"));
    EXPECT_FALSE(v3.channel.ownerHandle);
    EXPECT_FALSE(v3.channel.createdAt);

    const ChannelSnapshot v10 =
        ChannelManifestDecoder().decode(fixture("valid-v10.json"), contentType(10));
    EXPECT_EQ(v10.schemaVersion, 10);
    EXPECT_FALSE(v10.channel.defaultViewID);
    EXPECT_EQ(v10.channel.ownerHandle, u"harbour-guide"_s);
    EXPECT_EQ(v10.channel.updatedAt, Instant::fromSecondsSince1970(1714557600));
    // An ASSERT, because the next line reads the optional and the test must stop if it is empty.
    ASSERT_TRUE(v10.channel.iconURL);
    EXPECT_EQ(v10.channel.iconURL->absoluteString(), u"https://harbour.example/icon.png"_s);
    EXPECT_EQ(v10.publication.id, parseUUIDText(u"11111111-1111-4111-8111-111111111111"));
    EXPECT_EQ(v10.channel.name, u"Harbour Walks"_s);
    EXPECT_FALSE(v10.channel.summary);
    // The sizes are asserted before elements are reached by index, so a missing one ends the test
    // instead of reading past the end.
    ASSERT_EQ(v10.collections.size(), 1u);
    ASSERT_EQ(v10.collections[0].placements.size(), 1u);
    EXPECT_EQ(v10.collections[0].placements[0].kind(), ChannelPlacement::Kind::record);
    ASSERT_EQ(v10.records.size(), 1u);
    // The value keeps its JSON type; it is compared as a JSON string, not as bare text.
    EXPECT_EQ(v10.records[0].values.value(u"title"), JSONValue::string(u"Pier"_s));
}

TEST(ChannelManifestDecoderTest, RecordValuesNarrowedToTheirFields) {
    const ChannelSnapshot dropped =
        ChannelManifestDecoder().decode(fixture("record-value-not-a-field.json"), contentType(8));
    ASSERT_EQ(dropped.records.size(), 1u);
    // The count shows that the record's proper value survives, so it is not the whole set of
    // values that was thrown away.
    EXPECT_EQ(dropped.records[0].values.size(), 1);
    EXPECT_FALSE(dropped.records[0].values.contains(u"note"));

    // An ignored field is no field: its value goes as well.
    const ChannelSnapshot ignored =
        ChannelManifestDecoder().decode(fixture("field-unknown-kind-ignored.json"), contentType(8));
    ASSERT_EQ(ignored.objectTypes.size(), 1u);
    // Of the fields in this fixture only title remains; the one of unknown kind leaves no trace in
    // the object type.
    ASSERT_EQ(ignored.objectTypes[0].fields.size(), 1u);
    EXPECT_EQ(ignored.objectTypes[0].fields[0].key, u"title"_s);
    EXPECT_FALSE(ignored.records[0].values.contains(u"where"));
}

// Dropping works its way down. A collection that no supported view leads to goes, then the records
// placed only there, then the object types that no remaining record uses.
TEST(ChannelManifestDecoderTest, UnsupportedViewDropsWhatOnlyItReaches) {
    const ChannelSnapshot snapshot =
        ChannelManifestDecoder().decode(fixture("unsupported-view-narrowing.json"), contentType(8));
    // The unsupported view itself stays in the list, marked as such, so a reader can still see
    // that it exists.
    ASSERT_EQ(snapshot.views.size(), 2u);
    EXPECT_EQ(snapshot.views[1].kind, ChannelViewKind::unsupported);
    ASSERT_EQ(snapshot.collections.size(), 1u);
    EXPECT_EQ(snapshot.collections[0].slug, u"all"_s);
    // The record placed in both collections survives through the reachable placement.
    ASSERT_EQ(snapshot.records.size(), 1u);
    EXPECT_EQ(snapshot.records[0].slug, u"pier"_s);
    // One object type is left, the one called place, which the surviving record still needs.
    ASSERT_EQ(snapshot.objectTypes.size(), 1u);
    EXPECT_EQ(snapshot.objectTypes[0].key, u"place"_s);
}

TEST(ChannelManifestDecoderTest, ExternalPlacementLinks) {
    const ChannelSnapshot snapshot =
        ChannelManifestDecoder().decode(fixture("external-placement.json"), contentType(8));
    // The external placement is the second in its collection. The pointer is asserted before use,
    // since a placement can also be of the record kind.
    const ChannelExternalPlacement* external = snapshot.collections[0].placements[1].asExternal();
    ASSERT_NE(external, nullptr);
    // Plain http is accepted for the link, whereas the fixture with an http image address for such
    // a placement is refused as unsafe.
    EXPECT_EQ(external->url.absoluteString(), u"http://harbour.example/tide-table"_s);
    EXPECT_FALSE(external->imageURL);
    // No summary is fine in the result, but the property has to be present in the manifest: the
    // fixture without it is refused.
    EXPECT_FALSE(external->summary);
    EXPECT_EQ(external->title, u"Tide table"_s);
}

} // namespace
} // namespace orrisweave
