/*
 * Checks ChannelInterfaceContent::viewFingerprints, which maps a view's UUID to a SHA-256 digest
 * of what that view shows. Digests nest: a type is hashed into its record, records into their
 * collection, and the start collection into the view's definition, so a change deep down reaches
 * the views above it and leaves others alone. One test builds this by hand from literal JSON;
 * others alter one thing in completeSnapshot() and compare digests, some through changedViews. The
 * rest cover very deep collection chains and long record lists.
 */
#include "core/model/canonical_json_writer.h"
#include "core/model/channel_interface_content.h"
#include "core/model/decoding/channel_snapshot_validator.h"
#include "tests/support/complete_snapshot.h"

#include <QCryptographicHash>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace model_test;

ChannelInterfaceFingerprints fingerprints(const ChannelSnapshot& snapshot) {
    return ChannelInterfaceContent::viewFingerprints(snapshot);
}

// Hashes `first` followed directly by `second`, with no separator. `first` is a node's JSON and
// `second` the digest of what it refers to; left empty, it adds nothing. The result is 32 raw
// bytes, not hex, and goes into the next hash up in that form.
QByteArray sha256(const QByteArray& first, const QByteArray& second = {}) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(first);
    hash.addData(second);
    return hash.result();
}

// The views whose fingerprints differ between the two snapshots.
std::set<QUuid> changedViews(const ChannelSnapshot& before, const ChannelSnapshot& after) {
    const ChannelInterfaceFingerprints a = fingerprints(before);
    const ChannelInterfaceFingerprints b = fingerprints(after);
    std::set<QUuid> changed;
    // Collects views of `before` that are gone from `after` as well as those whose digest moved.
    for (const auto& [view, digest] : a) {
        const auto other = b.find(view);
        if (other == b.end() || other->second != digest) {
            changed.insert(view);
        }
    }
    // The first loop walks only `a`, so views that exist only in `after` need this second pass. A
    // view renumbered from browseView to uuid(70) yields both ids: the old one above, the new one
    // here.
    for (const auto& [view, digest] : b) {
        if (!a.contains(view)) {
            changed.insert(view);
        }
    }
    return changed;
}

TEST(ChannelInterfaceContentTest, HashesTheDefinitionAndTheReachableContentInCanonicalForm) {
    // The helpers' numbers show up in hexadecimal in the first UUID group below: uuid(10) is
    // 0000000A, uuid(20) is 00000014 and uuid(30) is 0000001E.
    ChannelSnapshot s;
    s.objectTypes = {makeType(uuid(10), u"note",
                              {makeField(u"title", ChannelFieldKind::text, true)},
                              {u"title"_s, std::nullopt, std::nullopt, std::nullopt})};
    s.records = {makeRecord(uuid(20), uuid(10), {{u"title"_s, str(u"Hi/there")}})};
    s.collections = {makeCollection(uuid(30), {ChannelPlacement::record(uuid(40), uuid(20))})};
    s.views = {makeView(uuid(50), ChannelViewKind::browse, uuid(30))};

    // Written out by hand: sorted keys, no white space, "/" escaped, UUIDs in upper case.
    const QByteArray type = R"({"display":{"titleField":"title"},"fields":[{"key":"title",)"
                            R"("kind":"text","name":"TITLE","required":true}],)"
                            R"("id":"0000000A-0000-4000-8000-00000000000A","key":"note",)"
                            R"("name":"NOTE","version":1})";
    const QByteArray record = R"({"id":"00000014-0000-4000-8000-00000000000A",)"
                              R"("objectTypeID":"0000000A-0000-4000-8000-00000000000A",)"
                              R"("objectTypeVersion":1,"slug":"record-20",)"
                              R"("values":{"title":{"string":{"_0":"Hi\/there"}}}})";
    // The placement's own id is among these bytes, so a new placement id changes the digest even
    // when it points to the same record.
    const QByteArray collection = R"({"id":"0000001E-0000-4000-8000-00000000000A",)"
                                  R"("name":"Collection 30","placements":[{"record":)"
                                  R"({"id":"00000028-0000-4000-8000-00000000000A",)"
                                  R"("recordID":"00000014-0000-4000-8000-00000000000A"}}],)"
                                  R"("slug":"collection-30"})";
    // The definition holds neither the view's id nor its start collection's id; the start
    // collection counts only through its digest.
    const QByteArray definition = R"({"kind":"browse","name":"browse"})";
    const QByteArray expected =
        sha256(definition, sha256(collection, sha256(record, sha256(type))));

    const ChannelInterfaceFingerprints result = fingerprints(s);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.at(uuid(50)).toHex(), expected.toHex());
}

TEST(ChannelInterfaceContentTest, GivesEveryViewWithAStartCollectionAStableFingerprint) {
    const ChannelSnapshot s = completeSnapshot();
    // The set of views expected below is meant for a snapshot that meets the validator's rules, so
    // that is settled first.
    ASSERT_NO_THROW(ChannelSnapshotValidator::validateSnapshot(s, ChannelClientLimits::standard()));
    const ChannelInterfaceFingerprints first = fingerprints(s);
    std::set<QUuid> viewsWithPrints;
    for (const auto& [view, digest] : first) {
        viewsWithPrints.insert(view);
        EXPECT_EQ(digest.size(), 32);
    }
    EXPECT_EQ(viewsWithPrints,
              (std::set<QUuid>{ids::browseView, ids::bookmarksView, ids::downloadsView,
                               ids::eventsView, ids::publicationView, ids::mapView}));
    // A second, separately built snapshot must give the same digests, which would fail if memory
    // addresses or other per-object state leaked into them.
    EXPECT_EQ(fingerprints(completeSnapshot()), first);
    // Six views over six different collections: six different prints.
    std::set<QByteArray> distinct;
    for (const auto& entry : first) {
        distinct.insert(entry.second);
    }
    EXPECT_EQ(distinct.size(), first.size());
}

TEST(ChannelInterfaceContentTest, LeavesOutSearchContentPageAndUnsupportedViews) {
    ChannelSnapshot s = completeSnapshot();
    std::erase_if(s.views, [](const ChannelView& v) {
        return v.kind != ChannelViewKind::search && v.kind != ChannelViewKind::contentPage;
    });
    // This view gets a real start collection, so it is its kind that keeps it out and not a
    // missing start.
    ChannelView unsupported = makeView(uuid(60), ChannelViewKind::unsupported, ids::shelf);
    s.views.push_back(unsupported);
    EXPECT_TRUE(fingerprints(s).empty());
}

// Each case states the full set of views that change, so it catches a digest that moves needlessly
// as well as one that fails to move. An empty set means the edit must leave all digests as they
// were.
TEST(ChannelInterfaceContentTest, ChangesExactlyTheViewsThatShowAChange) {
    using Change = std::function<void(ChannelSnapshot&)>;
    struct Case {
        const char* name;
        Change change;
        std::set<QUuid> changed;
    };
    // Returns a reference into the snapshot, so edits happen in place. The search result is
    // dereferenced without a check, so the id must be present.
    const auto record = [](ChannelSnapshot& s, const QUuid& id) -> ChannelRecord& {
        return *std::find_if(s.records.begin(), s.records.end(),
                             [&](const ChannelRecord& r) { return r.id == id; });
    };
    const auto type = [](ChannelSnapshot& s, const QUuid& id) -> ChannelObjectType& {
        return *std::find_if(s.objectTypes.begin(), s.objectTypes.end(),
                             [&](const ChannelObjectType& t) { return t.id == id; });
    };
    const std::set<QUuid> bookViews = {ids::browseView, ids::bookmarksView};
    // Numbers are hashed as written, so 9.50 for 9.5 is a change although the value is the same.
    // The edits pick views by index and so depend on the order in completeSnapshot(): views[0] is
    // Browse, views[1] Bookmarks, views[2] Downloads, views[5] the Map and views[6] Search.
    const std::vector<Case> cases = {
        {"nothing", [](ChannelSnapshot&) {}, {}},
        {"the order of a record's values",
         [&](ChannelSnapshot& s) {
             ChannelRecord& book = record(s, ids::book);
             std::vector<std::pair<QString, JSONValue>> reversed;
             for (const JSONMember& member : book.values.members()) {
                 // Inserting at the front turns members a, b, c into c, b, a. The encoding sorts
                 // keys, so the hashed bytes stay the same.
                 reversed.insert(reversed.begin(), {member.key(), member.value()});
             }
             book.values = ChannelRecordValues::fromMembers(std::move(reversed));
         },
         {}},
        {"a value of a book placed under two views",
         [&](ChannelSnapshot& s) { setValue(record(s, ids::book), u"title"_s, str(u"Emma")); },
         bookViews},
        {"a decimal written 9.50 instead of 9.5",
         [&](ChannelSnapshot& s) { setValue(record(s, ids::book), u"price"_s, num(u"9.50")); },
         bookViews},
        {"the external link's title, placed only under the Browse start",
         [](ChannelSnapshot& s) {
             s.collections[0].placements[2] =
                 ChannelExternalPlacement{placementID(3), u"Publisher site"_s, std::nullopt,
                                          std::nullopt, url(u"https://example.com/publisher"_s)};
         },
         {ids::browseView}},
        {"the subtitle role of the book type",
         [&](ChannelSnapshot& s) { type(s, ids::bookType).display.subtitleField.reset(); },
         bookViews},
        {"the name of the nested collection",
         [](ChannelSnapshot& s) { s.collections[1].name = u"Best"_s; }, bookViews},
        {"the order of placements",
         [](ChannelSnapshot& s) {
             std::swap(s.collections[0].placements[0], s.collections[0].placements[1]);
         },
         {ids::browseView}},
        {"a view's name",
         [](ChannelSnapshot& s) { s.views[2].name = u"Files"_s; },
         {ids::downloadsView}},
        {"a view's kind",
         [](ChannelSnapshot& s) { s.views[1].kind = ChannelViewKind::browse; },
         {ids::bookmarksView}},
        {"a view's Downloads bindings",
         [](ChannelSnapshot& s) { s.views[2].downloadFields->fileType = u"name"_s; },
         {ids::downloadsView}},
        {"a view's id",
         [](ChannelSnapshot& s) { s.views[0].id = uuid(70); },
         {ids::browseView, uuid(70)}},
        {"the Search binding",
         [](ChannelSnapshot& s) { s.views[6].search->endpoint += u"x"_s; },
         {}},
        {"the Map opening region's latitude",
         [](ChannelSnapshot& s) { s.views[5].map->openingView->latitude = 48.86; },
         {ids::mapView}},
        {"the Map opening region's longitude",
         [](ChannelSnapshot& s) { s.views[5].map->openingView->longitude = 2.36; },
         {ids::mapView}},
        {"the Map opening region's latitude span",
         [](ChannelSnapshot& s) { s.views[5].map->openingView->latitudeDelta = 1; },
         {ids::mapView}},
        {"the Map opening region's longitude span",
         [](ChannelSnapshot& s) { s.views[5].map->openingView->longitudeDelta = 1; },
         {ids::mapView}},
        {"an object type that no record uses",
         [](ChannelSnapshot& s) {
             // A copy of the book type under an id that no record names. Types enter a digest only
             // through a record that uses them, so this one is not hashed.
             ChannelObjectType spare = bookType();
             spare.id = uuid(16);
             s.objectTypes.push_back(spare);
         },
         {}},
        {"a post",
         [&](ChannelSnapshot& s) {
             setValue(record(s, ids::post), u"title"_s, str(u"Summer issue"));
         },
         {ids::publicationView}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh snapshot for each case keeps the edits from adding up.
        ChannelSnapshot after = completeSnapshot();
        c.change(after);
        EXPECT_EQ(changedViews(completeSnapshot(), after), c.changed);
    }
}

TEST(ChannelInterfaceContentTest, KeepsAMapFingerprintWhileItHasNoOpeningRegion) {
    ChannelSnapshot without = completeSnapshot();
    without.views[5].map->openingView.reset();
    ChannelSnapshot alsoWithout = completeSnapshot();
    alsoWithout.views[5].map->openingView.reset();
    // at() would throw if a map view without a region got no digest, so this also shows that it
    // keeps one.
    EXPECT_EQ(fingerprints(without).at(ids::mapView), fingerprints(alsoWithout).at(ids::mapView));
    EXPECT_NE(fingerprints(without).at(ids::mapView),
              fingerprints(completeSnapshot()).at(ids::mapView));
}

TEST(ChannelInterfaceContentTest, MatchesViewsThatShowTheSameThing) {
    ChannelSnapshot s = completeSnapshot();
    // The copy keeps kind, name and start collection, so both views hash the same bytes; the id
    // serves only as the key in the result.
    ChannelView twin = s.views[0];
    twin.id = uuid(70);
    s.views.push_back(twin);
    ChannelInterfaceFingerprints prints = fingerprints(s);
    EXPECT_EQ(prints.at(uuid(70)), prints.at(ids::browseView));
    // back() is the twin. Its new name alters only its definition, which is enough to part the two
    // digests although the collection digest is still shared.
    s.views.back().name = u"Other"_s;
    prints = fingerprints(s);
    EXPECT_NE(prints.at(uuid(70)), prints.at(ids::browseView));
}

TEST(ChannelInterfaceContentTest, WalksChainsFarDeeperThanAnyCallStackWithoutRecursing) {
    // A walk that took one stack frame per nested collection could overflow the call stack on a
    // chain this long.
    constexpr uint length = 100'000;
    ChannelSnapshot s;
    s.collections.reserve(length);
    for (uint i = 0; i < length; ++i) {
        std::vector<ChannelPlacement> placements;
        // Collection i points to i + 1. The last one, 99,999, gets no placement, which ends the
        // chain without a cycle. Placement ids start at 1,000,000 and so stay clear of the
        // collection ids.
        if (i + 1 < length) {
            placements.push_back(ChannelPlacement::collection(uuid(1'000'000 + i), uuid(i + 1)));
        }
        s.collections.push_back(makeCollection(uuid(i), std::move(placements)));
    }
    // The first view walks the whole chain, while the second enters it halfway, at collection
    // 50,000.
    s.views = {makeView(uuid(50), ChannelViewKind::browse, uuid(0)),
               makeView(uuid(51), ChannelViewKind::browse, uuid(length / 2))};
    // With the same kind and name the two definitions match, so the digests can differ only
    // through the start collections.
    s.views[1].name = u"browse"_s;
    const ChannelInterfaceFingerprints prints = fingerprints(s);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_NE(prints.at(uuid(50)), prints.at(uuid(51)));
}

TEST(ChannelInterfaceContentTest, RefusesSnapshotsThatBreakTheValidatorsGuarantees) {
    // Breaks one thing in a sound snapshot and expects the contract error with this message
    // instead of a partial result. Records that no view reaches are not checked, so a broken
    // record must lie on a path from a view.
    const auto refused = [](std::function<void(ChannelSnapshot&)> change, const char16_t* message) {
        ChannelSnapshot s = completeSnapshot();
        change(s);
        expectContractError([&] { fingerprints(s); },
                            ChannelContractError::invalidManifest(QString::fromUtf16(message)));
    };
    refused([](ChannelSnapshot& s) { s.views[0].startCollectionID = uuid(99); },
            u"view.startCollectionId must reference a collection");
    refused(
        [](ChannelSnapshot& s) {
            s.collections[1].placements.push_back(ChannelPlacement::collection(uuid(98), uuid(99)));
        },
        u"a placement references a missing collection");
    refused(
        [](ChannelSnapshot& s) {
            s.collections[1].placements.push_back(ChannelPlacement::record(uuid(98), uuid(99)));
        },
        u"a placement references a missing record");
    refused([](ChannelSnapshot& s) { s.records[0].objectTypeVersion = 5; },
            u"a record references a missing object-type version");
    refused(
        [](ChannelSnapshot& s) {
            // This closes a loop: a collection's digest would depend on itself and could not be
            // finished.
            s.collections[1].placements.push_back(
                ChannelPlacement::collection(uuid(98), ids::shelf));
        },
        u"collection placements contain a cycle");
}

// A Browse view over one collection that places `count` records, each with a title of its own.
ChannelSnapshot placedRecords(uint count) {
    ChannelSnapshot s;
    s.objectTypes = {makeType(uuid(10), u"note",
                              {makeField(u"title", ChannelFieldKind::text, true)},
                              {u"title"_s, std::nullopt, std::nullopt, std::nullopt})};
    std::vector<ChannelPlacement> placements;
    for (uint i = 0; i < count; ++i) {
        // Records count from 100,000 and placements from 200,000, so their ids stay apart for the
        // counts used here. The index as title makes each record's digest different, so a swapped
        // or lost record would show.
        s.records.push_back(makeRecord(uuid(100'000 + i), uuid(10),
                                       {{u"title"_s, JSONValue::string(QString::number(i))}}));
        placements.push_back(ChannelPlacement::record(uuid(200'000 + i), uuid(100'000 + i)));
    }
    s.collections = {makeCollection(uuid(30), std::move(placements))};
    s.views = {makeView(uuid(50), ChannelViewKind::browse, uuid(30))};
    return s;
}

// The Browse view's fingerprint of placedRecords, hashed here one record after the other.
QByteArray placedRecordsFingerprint(const ChannelSnapshot& s) {
    const QByteArray type = sha256(CanonicalJSONWriter::encode(s.objectTypes[0]));
    // The collection's JSON goes in first, then one record digest per placement, in placement
    // order. With no records only the JSON is hashed.
    QCryptographicHash collection(QCryptographicHash::Sha256);
    collection.addData(CanonicalJSONWriter::encode(s.collections[0]));
    for (const ChannelPlacement& placement : s.collections[0].placements) {
        // Both results are dereferenced unchecked, so the first collection may hold only record
        // placements whose records exist, as placedRecords builds them.
        const ChannelRecord& record = *s.recordWithID(placement.asRecord()->recordID);
        collection.addData(sha256(CanonicalJSONWriter::encode(record), type));
    }
    return sha256(R"({"kind":"browse","name":"browse"})", collection.result());
}

TEST(ChannelInterfaceContentTest, HashesManyRecordsAsOneAfterTheOtherWould) {
    const auto unplacedWithoutType = [](ChannelSnapshot& s) {
        s.records.push_back(makeRecord(uuid(99), uuid(98), {}));
    };
    // However the work on the records is arranged, the digest has to equal that of the plain loop
    // in placedRecordsFingerprint, for no record, for one, on both sides of 512 and for 1500.
    const struct {
        uint records;
        std::function<void(ChannelSnapshot&)> change;
    } cases[] = {
        {0, {}},
        {1, {}},
        {511, {}},
        {512, {}},
        {513, {}},
        {1500, {}},
        {1500, unplacedWithoutType}, // never reached, so never refused
    };
    for (const auto& c : cases) {
        ChannelSnapshot s = placedRecords(c.records);
        // Calling an empty std::function throws, so cases without an edit skip the call.
        if (c.change) {
            c.change(s);
        }
        const ChannelInterfaceFingerprints prints = fingerprints(s);
        ASSERT_EQ(prints.size(), 1u) << c.records;
        EXPECT_EQ(prints.at(uuid(50)).toHex(), placedRecordsFingerprint(s).toHex()) << c.records;
    }
    ChannelSnapshot lastWithoutType = placedRecords(1500);
    // This record is placed, unlike the one added above, and comes last, so the error must surface
    // even after 1499 good records.
    lastWithoutType.records.back().objectTypeVersion = 5;
    expectContractError([&] { fingerprints(lastWithoutType); },
                        ChannelContractError::invalidManifest(
                            u"a record references a missing object-type version"_s));
}

} // namespace
} // namespace orrisweave
