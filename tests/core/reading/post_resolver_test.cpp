/*
 * Checks how the posts of a Publication view are read from a snapshot: which record values are
 * accepted, what the post type must look like and in which order the posts come out. The tests
 * start from publicationSnapshot, a valid snapshot with one post, change a part of it and pass it
 * to posts, which hands the first view to the resolver. The tables build a fresh snapshot for each
 * row, so no change reaches the next one. Refused input is recognised by the message of its error.
 */
#include "core/reading/post_resolver.h"
#include "tests/support/snapshot_fixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace reading_test;

const QUuid postTypeID = uuid(10);
const QUuid collectionID = uuid(30);
const QUuid viewID = uuid(50);

ChannelObjectType postType() {
    return postSchema(postTypeID, 2);
}

// Title and date are parameters because the sorting test needs to set them. The other values stay
// fixed and satisfy the contract.
Values postValues(const QString& title = u"Spring issue"_s, const QString& date = u"2024-05-01"_s) {
    return {
        {u"title"_s, text(title)},
        {u"summary"_s, text(u"What grew."_s)},
        {u"date"_s, text(date)},
        {u"image"_s, text(u"https://example.com/spring.jpg"_s)},
        {u"body"_s, text(u"<p>Hello</p>"_s)},
        {u"published"_s, JSONValue::boolean(true)},
    };
}

// One post placed once, in a Publication view.
ChannelSnapshot publicationSnapshot(Values values = postValues()) {
    // The ids form one chain: view 50 starts at collection 30, whose placement 40 refers to record
    // 20. The tests change the first entry of these lists, so each list must hold its valid entry
    // in front.
    ChannelSnapshot snapshot;
    snapshot.channel.id = uuid(1);
    snapshot.objectTypes = {postType()};
    snapshot.records = {record(uuid(20), postType(), std::move(values))};
    snapshot.collections = {
        collection(collectionID, {ChannelPlacement::record(uuid(40), uuid(20))})};
    snapshot.views = {view(viewID, ChannelViewKind::publication, collectionID)};
    return snapshot;
}

std::vector<ChannelPost> posts(const ChannelSnapshot& snapshot) {
    return ChannelPostResolver::validatePublicationContract(snapshot, snapshot.views.front());
}

ChannelPost expectedPost() {
    return {uuid(20), u"Spring issue"_s, u"What grew."_s, u"2024-05-01"_s,
            ChannelURL::parse(u"https://example.com/spring.jpg"_s)};
}

TEST(ChannelPostResolverTest, ReadsPublishedPosts) {
    const auto postWith = [](const std::function<void(ChannelPost&)>& change) {
        ChannelPost post = expectedPost();
        change(post);
        return post;
    };
    // "e" and a combining acute accent: one character of two code units.
    const QString accented = u"e\u0301"_s;
    const Values all = postValues();
    // A title may have 200 characters and a summary 2000, counted as a reader sees them: 200
    // accented letters hold 400 code units and still pass. Summary and image are lenient: a number
    // or a missing member gives a post without that value. An image text that cannot be parsed is
    // dropped too, while a relative address is kept.
    const struct {
        const char* name;
        Values values;
        ChannelPost expected;
    } cases[] = {
        {"every value", all, expectedPost()},
        {"200 characters of title", with(all, u"title"_s, text(accented.repeated(200))),
         postWith([&](ChannelPost& p) { p.title = accented.repeated(200); })},
        {"blank title kept", with(all, u"title"_s, text(u"   "_s)),
         postWith([](ChannelPost& p) { p.title = u"   "_s; })},
        {"2000 characters of summary", with(all, u"summary"_s, text(accented.repeated(2000))),
         postWith([&](ChannelPost& p) { p.summary = accented.repeated(2000); })},
        {"no summary", with(all, u"summary"_s, std::nullopt),
         postWith([](ChannelPost& p) { p.summary.reset(); })},
        {"summary of null", with(all, u"summary"_s, JSONValue::null()),
         postWith([](ChannelPost& p) { p.summary.reset(); })},
        {"summary of a number", with(all, u"summary"_s, number(u"3"_s)),
         postWith([](ChannelPost& p) { p.summary.reset(); })},
        {"date of any form", with(all, u"date"_s, text(u"spring"_s)),
         postWith([](ChannelPost& p) { p.date = u"spring"_s; })},
        {"no image", with(all, u"image"_s, std::nullopt),
         postWith([](ChannelPost& p) { p.imageURL.reset(); })},
        {"image that is no address", with(all, u"image"_s, text(u"not an address"_s)),
         postWith([](ChannelPost& p) { p.imageURL.reset(); })},
        {"empty image", with(all, u"image"_s, text(QString())),
         postWith([](ChannelPost& p) { p.imageURL.reset(); })},
        {"image of a number", with(all, u"image"_s, number(u"4"_s)),
         postWith([](ChannelPost& p) { p.imageURL.reset(); })},
        {"relative image", with(all, u"image"_s, text(u"/images/spring.jpg"_s)),
         postWith([](ChannelPost& p) { p.imageURL = ChannelURL::parse(u"/images/spring.jpg"_s); })},
        {"empty body", with(all, u"body"_s, text(QString())), expectedPost()},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::vector<ChannelPost> result = posts(publicationSnapshot(entry.values));
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result.front(), entry.expected);
    }
}

// One bad placement refuses the whole publication, and the reason for it does not change the
// message.
TEST(ChannelPostResolverTest, RefusesPlacementsThatAreNotPublishedPosts) {
    const QString message = u"Publication placements must reference published posts"_s;
    const QString accented = u"e\u0301"_s;
    const Values all = postValues();
    const struct {
        const char* name;
        std::function<void(ChannelSnapshot&)> change;
    } cases[] = {
        {"unpublished",
         [&](auto& s) {
             // Only the boolean true counts as published. This row and the next three show that
             // false, an absent flag, the text "true" and the number 1 are all refused.
             s.records.front().values = ChannelRecordValues::fromMembers(
                 with(all, u"published"_s, JSONValue::boolean(false)));
         }},
        {"no published flag",
         [&](auto& s) {
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"published"_s, std::nullopt));
         }},
        {"published of a string",
         [&](auto& s) {
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"published"_s, text(u"true"_s)));
         }},
        {"published of one",
         [&](auto& s) {
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"published"_s, number(u"1"_s)));
         }},
        {"201 characters of title",
         [&](auto& s) {
             // One character above the longest title that ReadsPublishedPosts accepts.
             s.records.front().values = ChannelRecordValues::fromMembers(
                 with(all, u"title"_s, text(accented.repeated(201))));
         }},
        {"empty title",
         [&](auto& s) {
             // An empty title is refused although one of three spaces is accepted, so the check is
             // on length and not on visible text.
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"title"_s, text(QString())));
         }},
        {"no title",
         [&](auto& s) {
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"title"_s, std::nullopt));
         }},
        {"title of a number",
         [&](auto& s) {
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"title"_s, number(u"1"_s)));
         }},
        {"no date",
         [&](auto& s) {
             // A missing date is refused, and so is null in the next row, yet the text itself is
             // not checked: "spring" passes as a date.
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"date"_s, std::nullopt));
         }},
        {"date of null",
         [&](auto& s) {
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"date"_s, JSONValue::null()));
         }},
        {"2001 characters of summary",
         [&](auto& s) {
             // A summary of the wrong kind is only dropped, but one that is text and too long
             // refuses the record.
             s.records.front().values = ChannelRecordValues::fromMembers(
                 with(all, u"summary"_s, text(accented.repeated(2001))));
         }},
        {"no body",
         [&](auto& s) {
             // The body is not part of the expected post, yet it must be there; empty text is
             // enough.
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"body"_s, std::nullopt));
         }},
        {"body of null",
         [&](auto& s) {
             s.records.front().values =
                 ChannelRecordValues::fromMembers(with(all, u"body"_s, JSONValue::null()));
         }},
        {"a record of another type",
         [](auto& s) {
             // The note type differs from the post type in id and key only and is added to the
             // snapshot, so the record's type can be found and the refusal must come from its not
             // being the post type.
             ChannelObjectType note = postType();
             note.id = uuid(11);
             note.key = u"note"_s;
             s.objectTypes.push_back(note);
             s.records.front().objectTypeID = note.id;
         }},
        {"unknown type version", [](auto& s) { s.records.front().objectTypeVersion = 3; }},
        {"unknown record",
         [](auto& s) {
             // The valid placement stays in front, so this row and the two after it show that one
             // bad placement is enough.
             s.collections.front().placements.push_back(
                 ChannelPlacement::record(uuid(41), uuid(99)));
         }},
        {"collection placement",
         [](auto& s) {
             // The target is a collection that exists, so it is the kind of placement that is
             // refused, not a broken reference.
             s.collections.front().placements.push_back(
                 ChannelPlacement::collection(uuid(41), collectionID));
         }},
        {"external link",
         [](auto& s) {
             s.collections.front().placements.push_back(
                 ChannelExternalPlacement{uuid(41), u"Elsewhere"_s, std::nullopt, std::nullopt,
                                          *ChannelURL::parse(u"https://example.com/"_s)});
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ChannelSnapshot snapshot = publicationSnapshot();
        entry.change(snapshot);
        expectInvalidManifest([&] { posts(snapshot); }, message);
    }
}

TEST(ChannelPostResolverTest, ChecksEveryPostTypeAgainstTheContract) {
    const QString contract = u"Post schema does not match the publication contract"_s;
    // The key must name an existing field, because the found iterator is dereferenced at once. The
    // reference is good only until the field list grows or shrinks.
    const auto fieldNamed = [](ChannelObjectType& type, const QString& key) -> ChannelField& {
        return *std::find_if(type.fields.begin(), type.fields.end(),
                             [&](const ChannelField& f) { return f.key == key; });
    };
    // Extra fields and another order are allowed; kinds, required flags and the title, subtitle
    // and image roles have to match, and a primary action role has to be absent. A key may not
    // appear a second time with another kind. The record never gets an author value, and its post
    // is read all the same.
    const struct {
        const char* name;
        std::function<void(ChannelObjectType&)> change;
        bool accepted;
    } cases[] = {
        {"the contract", [](auto&) {}, true},
        {"an extra author field",
         [](auto& t) { t.fields.push_back(field(u"author"_s, ChannelFieldKind::text, true)); },
         true},
        {"fields in another order", [](auto& t) { std::reverse(t.fields.begin(), t.fields.end()); },
         true},
        {"no body",
         [](auto& t) {
             // The record still has its body value, so the refusal comes from the type's field
             // list.
             std::erase_if(t.fields, [](const ChannelField& f) { return f.key == u"body"_s; });
         },
         false},
        {"required summary", [&](auto& t) { fieldNamed(t, u"summary"_s).required = true; }, false},
        {"optional published", [&](auto& t) { fieldNamed(t, u"published"_s).required = false; },
         false},
        {"date of dateTime",
         [&](auto& t) { fieldNamed(t, u"date"_s).kind = ChannelFieldKind::dateTime; }, false},
        {"image of url", [&](auto& t) { fieldNamed(t, u"image"_s).kind = ChannelFieldKind::url; },
         false},
        {"a second title of another kind",
         [](auto& t) { t.fields.push_back(field(u"title"_s, ChannelFieldKind::longText, true)); },
         false},
        {"a primary action role", [](auto& t) { t.display.primaryActionURLField = u"image"_s; },
         false},
        {"no image role", [](auto& t) { t.display.imageField.reset(); }, false},
        {"no subtitle role", [](auto& t) { t.display.subtitleField.reset(); }, false},
        {"subtitle role on the body", [](auto& t) { t.display.subtitleField = u"body"_s; }, false},
        {"title role on the summary", [](auto& t) { t.display.titleField = u"summary"_s; }, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ChannelSnapshot snapshot = publicationSnapshot();
        entry.change(snapshot.objectTypes.front());
        if (entry.accepted) {
            EXPECT_EQ(posts(snapshot).size(), 1u);
        } else {
            expectInvalidManifest([&] { posts(snapshot); }, contract);
        }
    }
}

// A type with the post key is judged even when no record uses it, so one faulty type refuses a
// snapshot whose only post is valid.
TEST(ChannelPostResolverTest, JudgesPostTypesThatNoPlacementUses) {
    ChannelSnapshot snapshot = publicationSnapshot();
    ChannelObjectType unused = postType();
    unused.id = uuid(11);
    unused.display.imageField.reset();
    snapshot.objectTypes.push_back(unused);
    expectInvalidManifest([&] { posts(snapshot); },
                          u"Post schema does not match the publication contract"_s);

    // Types with other keys are not examined, and a snapshot needs no post type at all.
    ChannelSnapshot others = publicationSnapshot();
    others.objectTypes.front().key = u"article"_s;
    // With its fields gone this type would break the contract if its key were still the post key.
    others.objectTypes.front().fields.clear();
    // The placement has to go as well, since its record is no longer a post and would be refused.
    others.collections.front().placements.clear();
    EXPECT_TRUE(posts(others).empty());
}

TEST(ChannelPostResolverTest, RequiresAPublicationViewWithACollection) {
    const QString message = u"Publication requires a collection"_s;
    // The view can fail for lack of a start collection, for one that the snapshot does not hold,
    // or for its kind, and the message is the same. In the last row the collection is still valid,
    // so the kind alone decides.
    const struct {
        const char* name;
        std::function<void(ChannelView&)> change;
    } cases[] = {
        {"no start collection", [](auto& v) { v.startCollectionID.reset(); }},
        {"unknown collection", [](auto& v) { v.startCollectionID = uuid(99); }},
        {"another kind", [](auto& v) { v.kind = ChannelViewKind::contentPage; }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        ChannelSnapshot snapshot = publicationSnapshot();
        entry.change(snapshot.views.front());
        expectInvalidManifest([&] { posts(snapshot); }, message);
    }
}

// Posts of (record id, date), placed in this order; the expected order as record ids.
struct OrderCase {
    const char* name;
    std::vector<std::pair<uint, QString>> placed;
    std::vector<uint> expected;
};

// Dates are compared as text, larger first, and equal dates fall back to the id text, smaller
// first. In the first row 2024-06-01 puts 0xC0 in front, and the two records of 2024-05-01 follow
// as 0xA0, 0xB0 although 0xB0 was placed first.
TEST(ChannelPostResolverTest, SortsNewestFirstThenByIdText) {
    const OrderCase cases[] = {
        {"dates, then ids",
         {{0xB0, u"2024-05-01"_s}, {0xC0, u"2024-06-01"_s}, {0xA0, u"2024-05-01"_s}},
         {0xC0, 0xA0, 0xB0}},
        {"the same record twice", {{0xB0, u"2024-05-01"_s}, {0xB0, u"2024-05-01"_s}}, {0xB0, 0xB0}},
        // U+1F4C5 is above U+FF21 although its first UTF-16 unit (U+D83D) is below.
        {"scalar order", {{0xA0, u"\uFF21"_s}, {0xB0, u"\U0001F4C5"_s}}, {0xB0, 0xA0}},
        {"longer text is greater", {{0xA0, u"2024-05"_s}, {0xB0, u"2024-05-01"_s}}, {0xB0, 0xA0}},
        {"equal dates by id text", {{0x0B, u"d"_s}, {0xA0, u"d"_s}}, {0x0B, 0xA0}},
    };
    for (const OrderCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        ChannelSnapshot snapshot = publicationSnapshot();
        // The fixture's own post is removed so that only the row's posts are sorted; its type
        // stays, since the new records need it.
        snapshot.records.clear();
        snapshot.collections.front().placements.clear();
        // Placements are numbered 100, 101 and so on, so each has an id of its own even when the
        // record repeats.
        uint placement = 100;
        for (const auto& [id, date] : entry.placed) {
            snapshot.records.push_back(record(uuid(id), postType(), postValues(u"T"_s, date)));
            snapshot.collections.front().placements.push_back(
                ChannelPlacement::record(uuid(placement++), uuid(id)));
        }
        std::vector<QUuid> order;
        for (const ChannelPost& post : posts(snapshot)) {
            order.push_back(post.id);
        }
        std::vector<QUuid> expected;
        for (uint id : entry.expected) {
            expected.push_back(uuid(id));
        }
        // Comparing whole lists also catches a repeated record that was merged into one post.
        EXPECT_EQ(order, expected);
    }
}

} // namespace
} // namespace orrisweave
