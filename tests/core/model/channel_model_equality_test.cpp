/*
 * Checks which differences the channel model's equality must notice and which it must overlook.
 * Most tests hand a base value and a list of named edits to expectChanges, which applies each edit
 * to its own copy and compares the copy with the base. The edits show that text is compared by
 * canonical equivalence, lists by position, record values as a map and numbers by their written
 * form. Further tests cover whole snapshots, shared pointers to them, and the conversion between
 * kinds and their texts.
 */
#include "core/model/canonical_json_writer.h"
#include "core/model/channel_snapshot.h"
#include "tests/support/channel_model_builders.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace model_test;

// One edit to a model value, with the label shown when a check fails. `staysEqual` is false unless
// given, so the lists below mark only the edits that equality must overlook.
template <typename T> struct Change {
    const char* name;
    std::function<void(T&)> apply;
    bool staysEqual = false;
};

// Applies each change to a copy of `base`: equality must follow `staysEqual`, and where the type
// has an encoded form, so must equality of the encoded bytes.
template <typename T> void expectChanges(const T& base, const std::vector<Change<T>>& changes) {
    for (const Change<T>& change : changes) {
        SCOPED_TRACE(change.name);
        T changed = base;
        change.apply(changed);
        // Trying both operand orders catches a comparison that is not symmetric, such as one that
        // only looks for the left side's keys on the right.
        EXPECT_EQ(changed == base, change.staysEqual);
        EXPECT_EQ(base == changed, change.staysEqual);
        EXPECT_TRUE(changed == changed);
        // Holds when a const T has an encode member that takes a writer. The branch is discarded
        // at compile time for other types, so they can use this helper as well.
        if constexpr (requires(CanonicalJSONWriter & writer) { base.encode(writer); }) {
            EXPECT_EQ(CanonicalJSONWriter::encode(changed) == CanonicalJSONWriter::encode(base),
                      change.staysEqual);
        }
    }
}

const QString decomposedName = u"Cafe\u0301"_s; // canonically equal to "Café" with U+00E9
// Four UTF-16 units here against five in the decomposed form: different for a plain QString
// comparison, equal for the model.
const QString composedName = u"Caf\u00e9"_s;

TEST(ChannelModelEqualityTest, MetadataComparesEveryField) {
    ChannelMetadata base = snapshot().channel;
    // Summary and owner are filled in so that the cases which reset them have something to remove.
    base.summary = composedName;
    base.ownerHandle = u"owner"_s;
    base.createdAt = Instant::fromSecondsSince1970(10);
    // Times compare below the second, so 10 and 10.5 differ. The icon URL compares by its text: an
    // upper-case scheme is a change even though schemes ignore case.
    expectChanges<ChannelMetadata>(
        base,
        {
            {"summary, canonically equal", [](auto& m) { m.summary = decomposedName; }, true},
            {"id", [](auto& m) { m.id = uuid(99); }},
            {"slug", [](auto& m) { m.slug = u"other"_s; }},
            {"name", [](auto& m) { m.name = u"library"_s; }},
            {"summary absent", [](auto& m) { m.summary.reset(); }},
            {"summary empty", [](auto& m) { m.summary = u""_s; }},
            {"icon absent", [](auto& m) { m.iconURL.reset(); }},
            {"icon text case", [](auto& m) { m.iconURL = url(u"HTTPS://example.com/icon.png"_s); }},
            {"default view", [](auto& m) { m.defaultViewID = uuid(10); }},
            {"owner absent", [](auto& m) { m.ownerHandle.reset(); }},
            {"created", [](auto& m) { m.createdAt = Instant::fromSecondsSince1970(10.5); }},
            {"updated", [](auto& m) { m.updatedAt = Instant::fromSecondsSince1970(10); }},
        });
}

TEST(ChannelModelEqualityTest, ViewComparesKindStartAndEveryBinding) {
    ChannelView base = browseView(10, 30);
    // Both bindings are set here because edits such as v.downloadFields->url reach into the
    // optional, which must hold a value for that. They count in the comparison although this is a
    // Browse view.
    base.downloadFields = ChannelDownloadFields{u"name"_s, u"file"_s, u"modified"_s, u"type"_s};
    base.map = ChannelMapConfiguration{ChannelMapRegion{10, 20, 1, 2}};
    // Optionals compare by presence first: a default-built ChannelEventFields still differs from
    // none. Dropping the whole map and dropping only its region are separate cases because each
    // level is optional by itself.
    expectChanges<ChannelView>(
        base,
        {
            {"name, canonically equal", [](auto& v) { v.name = u"Browse"_s; }, true},
            {"id", [](auto& v) { v.id = uuid(12); }},
            {"name", [](auto& v) { v.name = u"browse"_s; }},
            {"kind", [](auto& v) { v.kind = ChannelViewKind::bookmarks; }},
            {"start absent", [](auto& v) { v.startCollectionID.reset(); }},
            {"start", [](auto& v) { v.startCollectionID = uuid(31); }},
            {"downloads absent", [](auto& v) { v.downloadFields.reset(); }},
            {"download file name", [](auto& v) { v.downloadFields->fileName = u"title"_s; }},
            {"download url", [](auto& v) { v.downloadFields->url = u"link"_s; }},
            {"download modified", [](auto& v) { v.downloadFields->modifiedAt = u"date"_s; }},
            {"download type", [](auto& v) { v.downloadFields->fileType = u"kind"_s; }},
            {"events present", [](auto& v) { v.eventFields = ChannelEventFields{}; }},
            {"search present", [](auto& v) { v.search = ChannelSearchConfiguration{u"/s"_s}; }},
            {"content present",
             [](auto& v) {
                 v.content = ChannelArticleResource{u"/p.html"_s, u"text/html"_s};
             }},
            {"map absent", [](auto& v) { v.map.reset(); }},
            {"map region absent", [](auto& v) { v.map->openingView.reset(); }},
            {"latitude", [](auto& v) { v.map->openingView->latitude = 11; }},
            {"longitude", [](auto& v) { v.map->openingView->longitude = 21; }},
            {"latitude span", [](auto& v) { v.map->openingView->latitudeDelta = 3; }},
            {"longitude span", [](auto& v) { v.map->openingView->longitudeDelta = 3; }},
        });

    ChannelView search = base;
    // The cases above only add a search or content binding. Here both are present in the base, so
    // the edits test the members inside them; /search against /Search shows that case matters.
    search.search = ChannelSearchConfiguration{u"/search"_s};
    search.content = ChannelArticleResource{u"/page.html"_s, u"text/html"_s};
    expectChanges<ChannelView>(search,
                               {
                                   {"endpoint", [](auto& v) { v.search->endpoint = u"/Search"_s; }},
                                   {"href", [](auto& v) { v.content->href = u"/other.html"_s; }},
                                   {"type", [](auto& v) { v.content->type = u"text/plain"_s; }},
                               });

    ChannelView mapView = browseView(10, 30);
    mapView.kind = ChannelViewKind::map;
    mapView.map = ChannelMapConfiguration{};
    ChannelView sameMap = mapView;
    sameMap.map = ChannelMapConfiguration{std::nullopt};
    EXPECT_EQ(mapView, sameMap); // two absent opening regions are equal
}

TEST(ChannelModelEqualityTest, ObjectTypeComparesDisplayAndFieldsInOrder) {
    // Spacing in a configuration's JSON does not matter, but the text of a number does: 640.0 is
    // not 640. An explicit null on fields[0] is a value and so differs from having no
    // configuration. Swapping the fields is a change too, since their order belongs to the type.
    expectChanges<ChannelObjectType>(
        objectType(20, 1),
        {
            {"key", [](auto& t) { t.key = u"post"_s; }},
            {"name", [](auto& t) { t.name = u"Books"_s; }},
            {"version", [](auto& t) { t.version = 2; }},
            {"id", [](auto& t) { t.id = uuid(21); }},
            {"title role", [](auto& t) { t.display.titleField = u"cover"_s; }},
            {"subtitle role", [](auto& t) { t.display.subtitleField = u"title"_s; }},
            {"image role absent", [](auto& t) { t.display.imageField.reset(); }},
            {"action role", [](auto& t) { t.display.primaryActionURLField = u"link"_s; }},
            {"fields reordered", [](auto& t) { std::swap(t.fields[0], t.fields[1]); }},
            {"field dropped", [](auto& t) { t.fields.pop_back(); }},
            {"field key", [](auto& t) { t.fields[0].key = u"Title"_s; }},
            {"field name", [](auto& t) { t.fields[0].name = u"Name"_s; }},
            {"field kind", [](auto& t) { t.fields[0].kind = ChannelFieldKind::longText; }},
            {"field required", [](auto& t) { t.fields[0].required = false; }},
            {"configuration absent", [](auto& t) { t.fields[1].configuration.reset(); }},
            {"configuration number text",
             [](auto& t) { t.fields[1].configuration = json(R"({"maxWidth":640.0})"); }},
            {"configuration null value",
             [](auto& t) { t.fields[0].configuration = JSONValue::null(); }},
            {"configuration members reordered",
             [](auto& t) { t.fields[1].configuration = json(R"({ "maxWidth" : 640 })"); }, true},
        });
}

TEST(ChannelModelEqualityTest, RecordValuesCompareAsAMap) {
    // Neither member order nor the way the values were made, by parsing or through fromMembers,
    // may matter. Inside a value the comparison is strict: 412 equals neither 412.0 nor the string
    // "412". A key that holds null is still an extra entry.
    expectChanges<ChannelRecord>(
        record(40, 20),
        {
            {"values in another order",
             [](auto& r) {
                 r.values = ChannelRecordValues(json(R"({"pages":412,"title":"Dune"})"));
             },
             true},
            {"values built in code",
             [](auto& r) {
                 r.values = ChannelRecordValues::fromMembers(
                     {{u"pages"_s, json("412")}, {u"title"_s, json(R"("Dune")")}});
             },
             true},
            {"number written differently",
             [](auto& r) {
                 r.values = ChannelRecordValues(json(R"({"title":"Dune","pages":412.0})"));
             }},
            {"value kind",
             [](auto& r) {
                 r.values = ChannelRecordValues(json(R"({"title":"Dune","pages":"412"})"));
             }},
            {"extra value",
             [](auto& r) {
                 r.values = ChannelRecordValues(json(R"({"title":"Dune","pages":412,"x":null})"));
             }},
            {"no values", [](auto& r) { r.values = ChannelRecordValues(); }},
            {"id", [](auto& r) { r.id = uuid(41); }},
            {"slug", [](auto& r) { r.slug = u"Record"_s; }},
            {"object type", [](auto& r) { r.objectTypeID = uuid(21); }},
            {"object type version", [](auto& r) { r.objectTypeVersion = 2; }},
        });
}

TEST(ChannelModelEqualityTest, CollectionAndPlacementsCompareInOrder) {
    ChannelCollection base = snapshot().collections[0];
    // The link becomes the third placement, after a collection and a record, so the base holds all
    // three placement cases and placements[2] exists for the edits below.
    base.placements.push_back(ChannelPlacement(externalLink(52)));
    expectChanges<ChannelCollection>(
        base,
        {
            {"id", [](auto& c) { c.id = uuid(32); }},
            {"slug", [](auto& c) { c.slug = u"Shelf"_s; }},
            {"name", [](auto& c) { c.name = u"shelf"_s; }},
            {"summary", [](auto& c) { c.summary = u""_s; }},
            {"image", [](auto& c) { c.imageURL = url(u"https://example.com/i.png"_s); }},
            {"placements reordered", [](auto& c) { std::swap(c.placements[0], c.placements[1]); }},
            {"placement dropped", [](auto& c) { c.placements.pop_back(); }},
            {"external title",
             [](auto& c) {
                 // Rebuilds the link with one member changed. The case after it rebuilds the link
                 // unchanged and must compare equal, so content decides and not which object holds
                 // it.
                 ChannelExternalPlacement link = externalLink(52);
                 link.title = u"Other"_s;
                 c.placements[2] = ChannelPlacement(link);
             }},
            {"external rebuilt equal",
             [](auto& c) { c.placements[2] = ChannelPlacement(externalLink(52)); }, true},
        });
}

TEST(ChannelModelEqualityTest, PlacementCasesNeverMatchEachOther) {
    // Both placements use the same two ids, so only the case can tell them apart, in the
    // comparison as well as in the encoded tag. id() gives the placement's own id for either case.
    const ChannelPlacement asRecord = ChannelPlacement::record(uuid(1), uuid(2));
    const ChannelPlacement asCollection = ChannelPlacement::collection(uuid(1), uuid(2));
    EXPECT_NE(asRecord, asCollection);
    EXPECT_NE(CanonicalJSONWriter::encode(asRecord), CanonicalJSONWriter::encode(asCollection));
    EXPECT_EQ(asRecord.id(), asCollection.id());

    // The last edit keeps id 52 but turns the link into a record placement, so comparing ids alone
    // would not be enough.
    expectChanges<ChannelPlacement>(
        ChannelPlacement(externalLink(52)),
        {
            {"summary",
             [](auto& p) {
                 // Each edit starts again from the base's own link, so only the member set next
                 // differs.
                 ChannelExternalPlacement link = externalLink(52);
                 link.summary = u"About"_s;
                 p = link;
             }},
            {"image",
             [](auto& p) {
                 ChannelExternalPlacement link = externalLink(52);
                 link.imageURL = url(u"https://example.com/i.png"_s);
                 p = link;
             }},
            {"url",
             [](auto& p) {
                 ChannelExternalPlacement link = externalLink(52);
                 // The base link uses https, so the scheme alone makes this a change.
                 link.url = url(u"http://example.com/a"_s);
                 p = link;
             }},
            {"id", [](auto& p) { p = externalLink(53); }},
            {"case", [](auto& p) { p = ChannelPlacement::record(uuid(52), uuid(40)); }},
        });
}

TEST(ChannelSnapshotEqualityTest, ComparesEveryListInOrder) {
    const ChannelSnapshot base = snapshot();
    EXPECT_EQ(base, base);
    // These are two separately built snapshots, so the check rests on content and not on identity.
    EXPECT_EQ(snapshot(), base);

    // The reordered lists still hold the same elements; their positions alone make the snapshots
    // unequal.
    const std::vector<Change<ChannelSnapshot>> changes = {
        {"schema version", [](auto& s) { s.schemaVersion = 9; }},
        {"publication id", [](auto& s) { s.publication.id = uuid(3); }},
        {"publication time",
         [](auto& s) { s.publication.publishedAt = Instant::fromSecondsSince1970(1); }},
        {"channel", [](auto& s) { s.channel.name = u"Other"_s; }},
        {"views reordered", [](auto& s) { std::swap(s.views[0], s.views[1]); }},
        {"object types reordered", [](auto& s) { std::swap(s.objectTypes[0], s.objectTypes[1]); }},
        {"record value",
         [](auto& s) { s.records[0].values = ChannelRecordValues(json(R"({"title":"Emma"})")); }},
        {"record added", [](auto& s) { s.records.push_back(record(41, 20)); }},
        {"collection", [](auto& s) { s.collections[1].placements.clear(); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        // Every edit gets a new snapshot, so `base` stays untouched. This loop tests equality
        // only, without the encoded bytes.
        ChannelSnapshot changed = snapshot();
        change.apply(changed);
        EXPECT_EQ(changed == base, change.staysEqual);
    }
    // Canonical equality of texts has to carry through the nested channel up to the whole
    // snapshot.
    ChannelSnapshot composed = snapshot();
    composed.channel.name = composedName;
    ChannelSnapshot decomposed = snapshot();
    decomposed.channel.name = decomposedName;
    EXPECT_EQ(composed, decomposed);
}

TEST(ChannelSnapshotEqualityTest, SharedPointersCompareContent) {
    // `first` and `second` are separate allocations with equal content, so comparing the pointers
    // themselves would say they differ.
    const ChannelSnapshotPtr first = std::make_shared<const ChannelSnapshot>(snapshot());
    const ChannelSnapshotPtr second = std::make_shared<const ChannelSnapshot>(snapshot());
    ChannelSnapshot changed = snapshot();
    // The edit has to come before the move below, as the shared snapshot is const and can no
    // longer be changed.
    changed.records.clear();
    const ChannelSnapshotPtr third = std::make_shared<const ChannelSnapshot>(std::move(changed));
    EXPECT_TRUE(sameSnapshotContent(first, first));
    EXPECT_TRUE(sameSnapshotContent(first, second));
    EXPECT_FALSE(sameSnapshotContent(first, third));
    // A null pointer differs from any snapshot, while two null pointers count as the same content.
    EXPECT_FALSE(sameSnapshotContent(first, nullptr));
    EXPECT_TRUE(sameSnapshotContent(nullptr, nullptr));
}

TEST(ChannelKindTest, RawTextsParseExactly) {
    // The loop casts each number from 0 up to `unsupported`, so it relies on that enumerator
    // coming last and on values without gaps. A kind added after it would not be tested here.
    for (int i = 0; i <= static_cast<int>(ChannelViewKind::unsupported); ++i) {
        const auto kind = static_cast<ChannelViewKind>(i);
        EXPECT_EQ(parseChannelViewKind(rawText(kind)), kind);
    }
    EXPECT_EQ(rawText(ChannelViewKind::contentPage), u"contentPage"_s);
    // `unsupported` has a text of its own. An unknown text such as "gallery" gives no value
    // instead, so a caller can tell the two apart.
    EXPECT_EQ(parseChannelViewKind(u"unsupported"), ChannelViewKind::unsupported);
    // Matching neither folds case nor trims: "contentpage" fails on one letter and " map" on its
    // leading space.
    for (const QStringView text : {u"Browse", u"contentpage", u" map", u"", u"gallery"}) {
        EXPECT_EQ(parseChannelViewKind(text), std::nullopt) << text.toString().toStdString();
    }

    // The texts stand in the order of allChannelFieldKinds because the loop below pairs them by
    // index. A new kind needs its text at the same position.
    const QStringView fieldTexts[] = {u"text", u"longText", u"integer", u"decimal", u"boolean",
                                      u"date", u"dateTime", u"url",     u"image",   u"choice"};
    // Stops the test when the lengths differ; otherwise the loop could read past the end of this
    // array.
    ASSERT_EQ(std::size(fieldTexts), allChannelFieldKinds.size());
    // Both directions are checked against the written-out text. A round trip alone would miss a
    // misspelling that the two functions share.
    for (std::size_t i = 0; i < allChannelFieldKinds.size(); ++i) {
        EXPECT_EQ(rawText(allChannelFieldKinds[i]), fieldTexts[i]);
        EXPECT_EQ(parseChannelFieldKind(fieldTexts[i]), allChannelFieldKinds[i]);
    }
    // "datetime" must fail because the kind is spelled "dateTime".
    for (const QStringView text : {u"Text", u"datetime", u"geo", u""}) {
        EXPECT_EQ(parseChannelFieldKind(text), std::nullopt) << text.toString().toStdString();
    }
}

} // namespace
} // namespace orrisweave
