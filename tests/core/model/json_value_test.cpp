/*
 * Checks how JSON values compare, are looked up, built, read and encoded. Values come either from
 * text through parse or from the factory functions through number and text, and several tests
 * build the same content both ways and expect equality. Numbers compare by their written text,
 * while strings and keys compare by Unicode canonical equivalence, and those two rules run through
 * the lookup, equality and encoding tests. Reads of the wrong kind or outside the range give empty
 * results instead of errors.
 */
#include "core/model/canonical_json_writer.h"
#include "core/model/json_value.h"
#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

namespace orrisweave {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// JSONValue itself; inside the unnamed namespace below it would not be found, and failed
// comparisons would not show the encoded value.
void PrintTo(const JSONValue& value, std::ostream* out) {
    *out << CanonicalJSONWriter::encode(value).toStdString();
}

namespace {

// The text ends at its first zero byte, so a document with a raw NUL cannot be passed through
// here.
JSONValue parse(const char* text) {
    return checkJSONDocument(QByteArray(text), 64);
}
JSONValue number(const char16_t* text) {
    return JSONValue::number(QString::fromUtf16(text));
}
JSONValue text(const char16_t* text) {
    return JSONValue::string(QString::fromUtf16(text));
}

TEST(JSONValueTest, EqualityFollowsCaseAndPayload) {
    struct Case {
        const char* name;
        JSONValue a;
        JSONValue b;
        bool equal;
    };
    // Each pair differs in one respect, so a failure names the rule that broke. Number text is
    // never reduced to a numeric value, which is why 1, 1.0 and 1e0 all differ. The Kelvin sign
    // U+212A equals K because K is its canonical decomposition, not because case is ignored.
    const Case cases[] = {
        {"member order plays no part",
         JSONValue::object({{u"a"_s, number(u"1")}, {u"b"_s, number(u"2")}}),
         JSONValue::object({{u"b"_s, number(u"2")}, {u"a"_s, number(u"1")}}), true},
        {"element order counts", JSONValue::array({number(u"1"), number(u"2")}),
         JSONValue::array({number(u"2"), number(u"1")}), false},
        {"1 and 1.0 differ", number(u"1"), number(u"1.0"), false},
        {"1 and 1e0 differ", number(u"1"), number(u"1e0"), false},
        {"-0 and 0 differ", number(u"-0"), number(u"0"), false},
        {"same number text", number(u"1.50"), number(u"1.50"), true},
        {"string true is not bool true", text(u"true"), JSONValue::boolean(true), false},
        {"string 1 is not number 1", text(u"1"), number(u"1"), false},
        {"null is not an empty string", JSONValue::null(), text(u""), false},
        {"null equals null", JSONValue::null(), JSONValue(), true},
        {"empty object is not empty array", JSONValue::object({}), JSONValue::array({}), false},
        {"empty array is not empty string", JSONValue::array({}), text(u""), false},
        {"empty object equals itself", JSONValue::object({}), JSONValue::object({}), true},
        {"true is not false", JSONValue::boolean(true), JSONValue::boolean(false), false},
        {"strings compare canonically", text(u"caf\u00e9"), text(u"cafe\u0301"), true},
        {"Kelvin sign is K", text(u"\u212A"), text(u"K"), true},
        {"different strings", text(u"a"), text(u"b"), false},
        {"keys compare canonically", JSONValue::object({{u"caf\u00e9"_s, number(u"1")}}),
         JSONValue::object({{u"cafe\u0301"_s, number(u"1")}}), true},
        {"same keys, different values", JSONValue::object({{u"a"_s, number(u"1")}}),
         JSONValue::object({{u"a"_s, number(u"1.0")}}), false},
        {"different key sets", JSONValue::object({{u"a"_s, number(u"1")}}),
         JSONValue::object({{u"b"_s, number(u"1")}}), false},
        {"extra member", JSONValue::object({{u"a"_s, number(u"1")}}),
         JSONValue::object({{u"a"_s, number(u"1")}, {u"b"_s, number(u"1")}}), false},
        {"array length", JSONValue::array({JSONValue::null()}),
         JSONValue::array({JSONValue::null(), JSONValue::null()}), false},
        {"parsed equals built", parse("{\"a\":[1,\"x\",true,null],\"b\":{}}"),
         JSONValue::object(
             {{u"b"_s, JSONValue::object({})},
              {u"a"_s, JSONValue::array({number(u"1"), text(u"x"), JSONValue::boolean(true),
                                         JSONValue::null()})}}),
         true},
        {"parsed escape equals plain", parse("\"\\u0041\\/\""), text(u"A/"), true},
        {"parsed documents differ deep inside", parse("[[[{\"a\":[1]}]]]"),
         parse("[[[{\"a\":[2]}]]]"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equality must give the same answer from either side and hold for a value against itself,
        // whichever of the two came from a parsed document.
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_TRUE(c.a == c.a);
    }
}

TEST(JSONValueTest, LargeObjectsCompareWhateverTheirMemberOrder) {
    std::vector<std::pair<QString, JSONValue>> forward;
    std::vector<std::pair<QString, JSONValue>> backward;
    for (int i = 0; i < 100; ++i) {
        // forward runs from key0 to key99 and backward from key99 to key0, with the same number
        // under the same key in both, so only the order differs.
        forward.emplace_back(u"key"_s + QString::number(i), JSONValue::number(QString::number(i)));
        backward.emplace_back(u"key"_s + QString::number(99 - i),
                              JSONValue::number(QString::number(99 - i)));
    }
    const JSONValue a = JSONValue::object(forward);
    EXPECT_EQ(a, JSONValue::object(backward));
    // Slot 50 of backward holds key49, since 99 - 50 = 49. Changing that one value among a hundred
    // must be enough to make the objects differ.
    backward[50].second = JSONValue::string(u"changed"_s);
    EXPECT_NE(a, JSONValue::object(backward));

    QByteArray text = "{";
    for (int i = 99; i >= 0; --i) {
        // Writes the members from key99 down to key0, with a comma after each except the last,
        // where i is 0 and the closing brace follows. The scanned object must equal the one built
        // in rising order.
        text +=
            "\"key" + QByteArray::number(i) + "\":" + QByteArray::number(i) + (i > 0 ? "," : "}");
    }
    EXPECT_EQ(checkJSONDocument(text, 64), a);
}

TEST(JSONValueTest, PrefetchHintsAcceptAnyIndexAndChangeNothing) {
    // Scanned and built documents, every kind of item, indexes inside and outside the range.
    const JSONValue scanned =
        checkJSONDocument(QByteArray(R"([{"k":1},[2],"s",3,true,null,{}])"), 64);
    const JSONValue built = JSONValue::object({{u"a"_s, JSONValue::array({})}, {u"b"_s, {}}});
    const JSONValue before[] = {scanned, built};
    for (const JSONValue& value : before) {
        const JSONValue copy = value;
        const JSONValue::ElementRange elements = value.elements();
        const JSONValue::MemberRange members = value.members();
        // The scanned array has seven elements, so -2, -1 and 7 to 9 fall outside it. The other
        // range of each value is empty, because an array has no members and an object has no
        // elements, and there no index is valid.
        for (qsizetype index = -2; index < 10; ++index) {
            elements.prefetchNodesUnder(index);
            elements.prefetchTextOf(index);
            members.prefetchNodesUnder(index);
            members.prefetchTextOf(index);
        }
        // For the built object, at() finds no elements and gives null, so the hints are also tried
        // on null values and on a default-constructed one.
        for (const JSONValue& item : {value, value.at(0), value.at(2), JSONValue()}) {
            item.prefetchNodes();
            item.prefetchText();
        }
        JSONValue().elements().prefetchTextOf(0);
        EXPECT_EQ(value, copy);
    }
    // Reads the scanned document after all the hints and compares it with a literal, so the check
    // does not depend on the copy made above.
    EXPECT_EQ(scanned.at(0).member(u"k")->numberText(), u"1"_s);
}

TEST(JSONValueTest, ObjectsKeepEachKeyOnce) {
    // The first and third keys are the same text in composed and decomposed spelling, so they make
    // one member and the later value, 3, replaces 1. This holds for built objects;
    // checkJSONDocument refuses a document that repeats a key.
    const JSONValue value = JSONValue::object(
        {{u"caf\u00e9"_s, number(u"1")}, {u"x"_s, number(u"2")}, {u"cafe\u0301"_s, number(u"3")}});
    EXPECT_EQ(value.size(), 2);
    EXPECT_EQ(value.member(u"caf\u00e9")->numberText(), u"3"_s);
    EXPECT_EQ(value.member(u"cafe\u0301")->numberText(), u"3"_s);
}

TEST(JSONValueTest, ReadsEveryCase) {
    // The accented letter comes once as a JSON escape in a string and once as raw UTF-8 in a key,
    // so both routes into the reader are covered.
    const JSONValue value =
        parse("{\"s\":\"caf\\u00e9\",\"n\":-2.50e+3,\"t\":true,\"f\":false,\"z\":null,"
              "\"a\":[10,20,30],\"o\":{\"k\":\"v\"},\"caf\xC3\xA9\":1}");
    // The lines below dereference the optionals that member() returns, so the test must stop here
    // if the document is not an object.
    ASSERT_TRUE(value.isObject());
    EXPECT_EQ(value.kind(), JSONValue::Kind::object);
    EXPECT_EQ(value.size(), 8);

    const JSONValue s = *value.member(u"s");
    EXPECT_TRUE(s.isString());
    EXPECT_EQ(s.toString(), u"caf\u00e9"_s);
    EXPECT_EQ(s.stringUTF8(), QByteArrayView("caf\xC3\xA9"));
    // A string has no number text and a size of 0: size() counts array elements or object members,
    // not characters.
    EXPECT_EQ(s.numberText(), QString());
    EXPECT_EQ(s.size(), 0);

    const JSONValue n = *value.member(u"n");
    EXPECT_TRUE(n.isNumber());
    // The sign, the trailing zero and the exponent's plus all survive, so nothing on the way
    // converts the number and formats it again.
    EXPECT_EQ(n.numberText(), u"-2.50e+3"_s);
    EXPECT_EQ(n.numberUTF8(), QByteArrayView("-2.50e+3"));
    EXPECT_EQ(n.toString(), QString());

    EXPECT_TRUE(value.member(u"t")->toBool());
    EXPECT_TRUE(value.member(u"f")->isBool());
    EXPECT_FALSE(value.member(u"f")->toBool());
    EXPECT_TRUE(value.member(u"z")->isNull());
    EXPECT_FALSE(value.member(u"missing").has_value());
    EXPECT_TRUE(value.contains(u"o"));
    EXPECT_FALSE(value.contains(u"O"));
    // Lookup is by canonical equivalence: the decomposed key finds the precomposed member.
    EXPECT_EQ(value.member(u"cafe\u0301")->numberText(), u"1"_s);

    const JSONValue a = *value.member(u"a");
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(a.at(2).numberText(), u"30"_s);
    EXPECT_TRUE(a.at(3).isNull());
    EXPECT_TRUE(a.at(-1).isNull());
    QStringList seen;
    for (const JSONValue& element : a.elements()) {
        seen.append(element.numberText());
    }
    EXPECT_EQ(seen, QStringList({u"10"_s, u"20"_s, u"30"_s}));
    EXPECT_EQ(value.member(u"o")->member(u"k")->toString(), u"v"_s);

    QStringList keys;
    for (const JSONMember& member : value.members()) {
        keys.append(member.key());
        // Every key the iteration hands out must lead back to the same value through lookup.
        EXPECT_EQ(value.member(member.key()), member.value());
    }
    // The order in which members() yields its items is not part of this check, so the keys are
    // sorted before the comparison.
    keys.sort();
    EXPECT_EQ(keys, QStringList(
                        {u"a"_s, u"caf\u00e9"_s, u"f"_s, u"n"_s, u"o"_s, u"s"_s, u"t"_s, u"z"_s}));

    // Reading a container as another kind yields nothing rather than failing.
    EXPECT_FALSE(a.member(u"x").has_value());
    EXPECT_EQ(value.at(0), JSONValue());
    // The object has eight members, yet it offers no elements: the two ranges do not stand in for
    // each other.
    EXPECT_EQ(value.elements().size(), 0);
    EXPECT_EQ(a.members().size(), 0);
}

TEST(JSONValueTest, BuiltValuesCopyWhatTheyAreMadeOf) {
    JSONValue inner = parse("{\"deep\":[\"a\\tb\",1.0,{\"x\":null}]}");
    // One element is a whole document and the other a number from deep inside it. Both must stay
    // readable once inner is replaced, with 1.0 still written as 1.0 and the escaped tab still
    // decoded.
    const JSONValue outer = JSONValue::array({inner, inner.member(u"deep")->at(1)});
    inner = JSONValue(); // the parsed document may go away
    EXPECT_EQ(outer, parse("[{\"deep\":[\"a\\tb\",1.0,{\"x\":null}]},1.0]"));
    EXPECT_EQ(outer.at(0).member(u"deep")->at(0).toString(), u"a\tb"_s);
}

TEST(JSONValueTest, SerialisesInTheTaggedForm) {
    struct Case {
        const char* name;
        JSONValue value;
        const char* json;
    };
    // The kind becomes the only key of an object and the payload sits under _0, except for null,
    // which has an empty object. Numbers are written as strings, which keeps 1.50 and very large
    // values exact. In the nested case z comes before the accented key, the slash is escaped, and
    // the accented letter is written as raw UTF-8.
    const Case cases[] = {
        {"null", JSONValue::null(), R"({"null":{}})"},
        {"empty object", JSONValue::object({}), R"({"object":{"_0":{}}})"},
        {"empty array", JSONValue::array({}), R"({"array":{"_0":[]}})"},
        {"string", text(u"a"), R"({"string":{"_0":"a"}})"},
        {"number keeps its text", number(u"1.50"), R"({"number":{"_0":"1.50"}})"},
        {"huge number stays exact", number(u"123456789012345678901234567890e999"),
         R"({"number":{"_0":"123456789012345678901234567890e999"}})"},
        {"true", JSONValue::boolean(true), R"({"bool":{"_0":true}})"},
        {"false", JSONValue::boolean(false), R"({"bool":{"_0":false}})"},
        {"nested, keys sorted", parse(R"({"b":[1,"x/y"],"a":{"z":null,"\u00e9":false}})"),
         "{\"object\":{\"_0\":{"
         "\"a\":{\"object\":{\"_0\":{\"z\":{\"null\":{}},\"\xC3\xA9\":{\"bool\":{\"_0\":false}}}}},"
         "\"b\":{\"array\":{\"_0\":[{\"number\":{\"_0\":\"1\"}},{\"string\":{\"_0\":\"x\\/y\"}}]}}"
         "}}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanonicalJSONWriter::encode(c.value), QByteArray(c.json));
    }
}

TEST(JSONValueTest, EqualValuesSerialiseToEqualBytes) {
    // The two documents swap spellings: where one has the composed form the other has the
    // decomposed one, and their members are in opposite order. Equal bytes are only possible if
    // the encoder brings equivalent texts to one spelling instead of copying them as they were
    // read.
    const JSONValue a = parse("{\"caf\\u00e9\":\"cafe\xCC\x81\",\"b\":[1]}");
    const JSONValue b = parse("{\"b\":[1],\"cafe\\u0301\":\"caf\xC3\xA9\"}");
    ASSERT_EQ(a, b);
    EXPECT_EQ(CanonicalJSONWriter::encode(a), CanonicalJSONWriter::encode(b));
}

TEST(JSONValueTest, ValuesShareTheirDocument) {
    const JSONValue document = parse("{\"records\":[{\"id\":1},{\"id\":2}]}");
    const JSONValue record = document.member(u"records")->at(1);
    // A value taken from inside a document reports the footprint of the whole document, so the
    // figure must not be read as the size of that one record or added up over several records.
    EXPECT_EQ(record.storageFootprint(), document.storageFootprint());
    EXPECT_EQ(record.member(u"id")->numberText(), u"2"_s);
}

} // namespace
} // namespace orrisweave

namespace orrisweave {
namespace {

// Found by fuzzing: a text that begins with U+FEFF lost that character when it was read back,
// so its key no longer found its own member and "\uFEFFa" compared equal to "a".
TEST(JSONValueTest, KeepsALeadingByteOrderMarkCharacterInTexts) {
    // The mark appears raw in the key, as an escape in one value, and alone as the entire text of
    // another, where losing it would leave an empty string.
    const JSONValue value =
        parse("{\"\xEF\xBB\xBFkey\":\"\\uFEFFvalue\",\"plain\":\"\xEF\xBB\xBF\"}");
    const QString key = u"\uFEFFkey"_s;
    ASSERT_TRUE(value.member(key).has_value());
    EXPECT_FALSE(value.member(u"key").has_value());
    EXPECT_EQ(value.member(key)->toString(), u"\uFEFFvalue"_s);
    EXPECT_EQ(value.member(u"plain")->toString(), u"\uFEFF"_s);
    for (const JSONMember& member : value.members()) {
        EXPECT_TRUE(value.member(member.key()).has_value());
    }
    EXPECT_NE(JSONValue::string(u"\uFEFFa"_s), JSONValue::string(u"a"_s));
    EXPECT_NE(parse("\"\\uFEFFcaf\\u00e9\""), parse("\"cafe\\u0301\""));
    // The mark must not get in the way of canonical comparison, so both spellings behind it are
    // still equal. The literal is split because the c that follows is a hexadecimal digit and
    // would otherwise be read as part of the \xBF escape.
    EXPECT_EQ(parse("\"\\uFEFFcaf\\u00e9\""), parse("\"\xEF\xBB\xBF"
                                                    "cafe\\u0301\""));

    // The input the fuzzer found.
    const JSONValue found =
        checkJSONDocument("{\"\xEF\xBB\xBF"
                          "fo" +
                              QByteArray(64, 'J') + "nameJJJJJ}o\\u1615bar\": 42}",
                          64);
    // Stops before begin() is dereferenced below, which needs at least one member.
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.member((*found.members().begin()).key()).has_value());
}

} // namespace
} // namespace orrisweave
