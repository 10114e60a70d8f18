/*
 * Pins the bytes that CanonicalJSONWriter produces for the channel model by comparing encoded()
 * output with literal JSON. The literals show the rules shared by the types: keys come sorted,
 * absent optionals leave no key, free-form JSON values are wrapped in a tag with their payload
 * under _0, and slashes are escaped. A last test covers ChannelRecordValues, whose filtered()
 * returns a reduced copy.
 */
#include "core/model/canonical_json_writer.h"
#include "core/model/channel_snapshot.h"
#include "tests/support/channel_model_builders.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace model_test;

template <typename T> QByteArray encoded(const T& value) {
    return CanonicalJSONWriter::encode(value);
}

TEST(ChannelModelEncodingTest, ObjectTypeLeavesAbsentRolesAndConfigurationsOut) {
    // A field's configuration is free-form JSON, so 640 becomes {"number":{"_0":"640"}}, with the
    // number kept as text. `required` belongs to the fixed model and stays a plain boolean.
    EXPECT_EQ(
        encoded(objectType(20, 1)),
        QByteArray(R"({"display":{"imageField":"cover","titleField":"title"},)"
                   R"("fields":[{"key":"title","kind":"text","name":"Title","required":true},)"
                   R"({"configuration":{"object":{"_0":{"maxWidth":{"number":{"_0":"640"}}}}},)"
                   R"("key":"cover","kind":"image","name":"Cover","required":false}],)"
                   R"("id":"00000014-0000-4000-8000-00000000000A","key":"book","name":"Book",)"
                   R"("version":1})"));

    // The type above has only two roles. This display sets all four, in an order other than the
    // sorted one the bytes must have.
    ChannelObjectTypeDisplay display;
    display.titleField = u"t"_s;
    display.subtitleField = u"s"_s;
    display.imageField = u"i"_s;
    display.primaryActionURLField = u"a"_s;
    EXPECT_EQ(encoded(display),
              QByteArray(R"({"imageField":"i","primaryActionURLField":"a","subtitleField":"s",)"
                         R"("titleField":"t"})"));
}

TEST(ChannelModelEncodingTest, RecordWritesValuesInTheirTaggedForm) {
    EXPECT_EQ(encoded(record(40, 20)),
              QByteArray(R"({"id":"00000028-0000-4000-8000-00000000000A",)"
                         R"("objectTypeID":"00000014-0000-4000-8000-00000000000A",)"
                         R"("objectTypeVersion":1,"slug":"record","values":{)"
                         R"("pages":{"number":{"_0":"412"}},"title":{"string":{"_0":"Dune"}}}})"));
    // A record without values still writes an empty object; the key is not dropped as it is for an
    // absent optional.
    ChannelRecord empty = record(40, 20);
    empty.values = ChannelRecordValues();
    EXPECT_TRUE(encoded(empty).contains(R"("values":{})"));
}

TEST(ChannelModelEncodingTest, CollectionsAndPlacementsWriteOptionalsOnlyWhenPresent) {
    const ChannelSnapshot s = snapshot();
    EXPECT_EQ(
        encoded(s.collections[0]),
        QByteArray(R"({"id":"0000001E-0000-4000-8000-00000000000A","name":"Shelf",)"
                   R"("placements":[{"collection":{)"
                   R"("collectionID":"0000001F-0000-4000-8000-00000000000A",)"
                   R"("id":"00000032-0000-4000-8000-00000000000A"}},)"
                   R"({"record":{"id":"00000033-0000-4000-8000-00000000000A",)"
                   R"("recordID":"00000028-0000-4000-8000-00000000000A"}}],"slug":"shelf"})"));
    // This collection holds an external link. The searches run over the bytes of both, so they
    // rule out the keys on either one, and also a null written for a missing value.
    const QByteArray bare = encoded(s.collections[1]);
    EXPECT_FALSE(bare.contains("summary"));
    EXPECT_FALSE(bare.contains("imageURL"));
    EXPECT_FALSE(bare.contains("null"));
    EXPECT_TRUE(bare.contains(R"("url":"https:\/\/example.com\/a")"));

    ChannelExternalPlacement link = externalLink(52);
    link.summary = u""_s;
    link.imageURL = url(u"https://example.com/i.png"_s);
    ChannelCollection full = collection(30, {ChannelPlacement(link)});
    full.summary = u"About"_s;
    // The URL must come out as given: the upper-case scheme and host letter are not turned into
    // lower case.
    full.imageURL = url(u"HTTPS://Example.com/c.png"_s);
    EXPECT_EQ(
        encoded(full),
        QByteArray(R"({"id":"0000001E-0000-4000-8000-00000000000A",)"
                   R"("imageURL":"HTTPS:\/\/Example.com\/c.png","name":"Shelf",)"
                   R"("placements":[{"external":{"id":"00000034-0000-4000-8000-00000000000A",)"
                   R"("imageURL":"https:\/\/example.com\/i.png","summary":"",)"
                   R"("title":"Publisher","url":"https:\/\/example.com\/a"}}],)"
                   R"("slug":"shelf","summary":"About"})"));
}

TEST(ChannelModelEncodingTest, CanonicallyEqualTextsEncodeAlike) {
    // The slugs are stored differently, as four UTF-16 units against five, so a plain QString
    // comparison would tell them apart. As the model calls the records equal, their bytes must
    // agree too.
    ChannelRecord composed = record(40, 20);
    composed.slug = u"caf\u00e9"_s;
    ChannelRecord decomposed = record(40, 20);
    decomposed.slug = u"cafe\u0301"_s;
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(encoded(composed), encoded(decomposed));
}

TEST(ChannelModelEncodingTest, BindingRecordsUseTheirMemberNames) {
    // The values go in by position: file name, URL, modification date, file type. All four differ,
    // so a mix-up between members would show.
    EXPECT_EQ(encoded(ChannelDownloadFields{u"name"_s, u"file"_s, u"date"_s, u"type"_s}),
              QByteArray(R"({"fileName":"name","fileType":"type","modifiedAt":"date",)"
                         R"("url":"file"})"));
    // The order is latitude, longitude, then their spans. Region numbers are plain JSON numbers,
    // not tagged text, and the whole number 1 gets no fraction.
    EXPECT_EQ(encoded(ChannelMapRegion{-33.5, 151.25, 0.5, 1}),
              QByteArray(R"({"latitude":-33.5,"latitudeDelta":0.5,"longitude":151.25,)"
                         R"("longitudeDelta":1})"));
}

TEST(ChannelRecordValuesTest, FilteringKeepsOnlyAcceptedKeys) {
    const ChannelRecordValues values(json(R"({"title":"Dune","pages":412,"stray":true})"));
    // The predicate sees only the key. Two of the three members remain, and the expected object
    // lists them in another order, which must not matter.
    const ChannelRecordValues kept =
        values.filtered([](QStringView key) { return key != u"stray"; });
    EXPECT_EQ(kept, ChannelRecordValues(json(R"({"pages":412,"title":"Dune"})")));
    EXPECT_EQ(kept.size(), 2);
    EXPECT_FALSE(kept.contains(u"stray"));
    EXPECT_EQ(kept.value(u"pages"), json("412"));
    EXPECT_EQ(values.filtered([](QStringView) { return true; }), values);
    EXPECT_TRUE(values.filtered([](QStringView) { return false; }).isEmpty());
    // A value that is not an object holds no values.
    EXPECT_TRUE(ChannelRecordValues(json("[1]")).isEmpty());
    EXPECT_EQ(ChannelRecordValues(json("{}")), ChannelRecordValues());
}

} // namespace
} // namespace orrisweave
