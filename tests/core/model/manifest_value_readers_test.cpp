/*
 * Exercises the readers that turn parsed JSON into typed manifest values, and pins the exact error
 * each refusal carries. A test parses a JSON text with the strict scanner, hands the result and a
 * path to one reader, and compares either the returned value or the error captured by failureOf.
 * Most messages start with the path, so an expectation fixes the place of the fault as well as its
 * wording. Many tests are tables in which an optional field decides whether a row must be accepted
 * or refused. The tests share helpers but no state, so they can run in any order.
 */
#include "core/model/contract_error.h"
#include "core/model/manifest_value_readers.h"
#include "core/model/strict_json_scanner.h"
#include "tests/support/contract_error_expectations.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The value written as JSON; nullptr stands for an absent key.
ManifestValue json(const char* text) {
    // An absent key and a JSON null are different inputs: the first is an empty optional, the
    // second a parsed value that holds null. The nullable readers answer them differently, so a
    // nullptr row cannot be swapped for "null".
    if (text == nullptr) {
        return std::nullopt;
    }
    return checkJSONDocument(QByteArray(text), 64);
}

using test_support::failureOf;

// Takes the whole message, path included, because the tests compare complete errors and not just
// their kind.
ChannelContractError invalid(const QString& message) {
    return ChannelContractError::invalidManifest(message);
}

// Varies only the schema version and keeps the standard limits, so two rows with the same object
// and key sets can differ only through the version.
ManifestDecodingContext version(std::int64_t schemaVersion) {
    return {schemaVersion, ChannelClientLimits::standard()};
}

// Each helper takes the finished text of the parent and appends one step: ".name" for a member,
// "[index]" for an element. From the root, the steps records, 3 and objectTypeVersion give
// $.records[3].objectTypeVersion.
TEST(ManifestPathTest, WritesMembersAndElements) {
    const QString records = manifestMemberPath(manifestRootPath, u"records");
    EXPECT_EQ(manifestMemberPath(manifestElementPath(records, 3), u"objectTypeVersion"),
              u"$.records[3].objectTypeVersion"_s);
    // Starts from a literal path instead of the root constant; the helpers only append to what
    // they are given.
    const QString placements =
        manifestMemberPath(manifestElementPath(u"$.collections", 0), u"placements");
    EXPECT_EQ(manifestMemberPath(manifestElementPath(placements, 12), u"url"),
              u"$.collections[0].placements[12].url"_s);
}

// Expects the same addresses as the text helpers give, but here the steps are collected in
// ManifestPath objects and the text is asked for at the end of a chain.
TEST(ManifestPathTest, WritesLazyPathsAsTheTextHelpersDo) {
    const ManifestPath root(manifestRootPath);
    const ManifestPath records = root.member(u"records");
    EXPECT_EQ(records.element(3).member(u"objectTypeVersion").text(),
              u"$.records[3].objectTypeVersion"_s);
    const ManifestPath collections(u"$.collections");
    const ManifestPath first = collections.element(0);
    const ManifestPath placements = first.member(u"placements");
    EXPECT_EQ(placements.element(12).member(u"url").text(),
              u"$.collections[0].placements[12].url"_s);
    // placements was already the parent of another path above, so deriving a child must leave the
    // parent as it was. Two element steps in a row are written [0][7], with no dot between them.
    EXPECT_EQ(placements.element(0).element(7).text(), u"$.collections[0].placements[0][7]"_s);
    // A path without further steps gives back its starting text unchanged.
    EXPECT_EQ(ManifestPath(u"$.home.kind"_s).text(), u"$.home.kind"_s);
}

// One object checked against a required and an optional key set. failure holds the full message
// text; when it is empty, the check must pass.
struct KeyCheckCase {
    std::int64_t schemaVersion;
    const char* object;
    ManifestKeySet required;
    ManifestKeySet optional;
    std::optional<QString> failure;
};

// The same object with an extra key is refused at version 9 and accepted at 8 and 10, unless the
// key is listed as optional. Missing required keys are refused at each version tried for them: 2,
// 3, 4, 9 and 10. Presence is what counts, not the value, so {"id":null,"name":null} passes, and
// an optional key may be left out.
TEST(CheckStructuralPropertiesTest, RefusesUnknownKeysAtVersionNineOnly) {
    const ManifestKeySet idName{u"id"_s, u"name"_s};
    // The last row shows why the sort order matters. In UTF-16 the emoji U+1F600 starts with the
    // unit D83D, which is below FF21 and would put it first; by scalar value FF21 is below 1F600,
    // so U+FF21 has to come first in the message.
    const KeyCheckCase cases[] = {
        {9,
         R"({"id":1,"name":2,"extra":3})",
         idName,
         {},
         u"$.x contains unknown structural properties"_s},
        {8, R"({"id":1,"name":2,"extra":3})", idName, {}, std::nullopt},
        {10, R"({"id":1,"name":2,"extra":3})", idName, {}, std::nullopt},
        {9, R"({"id":1,"name":2,"extra":3})", idName, {u"extra"_s}, std::nullopt},
        {9, R"({"id":null,"name":null})", idName, {u"map"_s}, std::nullopt},
        {9, R"({"name":2})", idName, {}, u"$.x has missing id properties"_s},
        {4, R"({"name":2})", idName, {}, u"$.x has missing id properties"_s},
        {10, R"({})", idName, {}, u"$.x has missing id, name properties"_s},
        {3,
         R"({"slug":1})",
         {u"summary"_s, u"iconUrl"_s, u"slug"_s},
         {},
         u"$.x has missing iconUrl, summary properties"_s},
        // Unknown keys are reported before missing ones.
        {9, R"({"other":1})", idName, {}, u"$.x contains unknown structural properties"_s},
        // Keys match under canonical equivalence: "é" precomposed and decomposed.
        {9, "{\"caf\xc3\xa9\":1}", {u"cafe\u0301"_s}, {}, std::nullopt},
        // Missing keys are sorted by Unicode scalars, not by UTF-16 units.
        {2,
         R"({})",
         {u"\U0001F600"_s, u"\uFF21"_s},
         {},
         u"$.x has missing \uFF21, \U0001F600 properties"_s},
    };
    for (const KeyCheckCase& c : cases) {
        SCOPED_TRACE(c.object);
        // Parsing happens before failureOf is entered, so only a refusal by
        // checkStructuralProperties can be captured below.
        const JSONValue object = *json(c.object);
        const auto failure = failureOf([&] {
            // A passing check must also hand back an object equal to the one it was given, which
            // lets a reader check and return in one step.
            EXPECT_EQ(checkStructuralProperties(object, u"$.x", c.required, c.optional,
                                                version(c.schemaVersion)),
                      object);
        });
        if (c.failure) {
            EXPECT_EQ(failure, invalid(*c.failure));
        } else {
            EXPECT_EQ(failure, std::nullopt);
        }
    }
}

// The kind is judged before the keys. An absent key, null, an array, a string and a number all end
// in "must be an object", and only a real object gets as far as the check of its keys.
TEST(ReadObjectTest, RefusesOtherKindsThenChecksKeys) {
    // Version 9 is needed for the extra key further down: at 8 or 10 the key "x" would not be
    // refused.
    const ManifestDecodingContext context = version(9);
    // The cast gives the braced list a single element type; a bare nullptr next to string literals
    // would keep that type from being deduced.
    for (const char* text : {static_cast<const char*>(nullptr), "null", "[]", "\"{}\"", "1"}) {
        EXPECT_EQ(failureOf([&] { readObject(json(text), u"$.home", {u"kind"_s}, context); }),
                  invalid(u"$.home must be an object"_s));
    }
    EXPECT_EQ(failureOf([&] {
                  readObject(json(R"({"kind":1,"x":2})"), u"$.home", {u"kind"_s}, context);
              }),
              invalid(u"$.home contains unknown structural properties"_s));
    EXPECT_EQ(readObject(json(R"({"kind":1})"), u"$.home", {u"kind"_s}, context),
              *json(R"({"kind":1})"));
}

// An empty string is still a string, and escapes are resolved before the reader sees the text, so
// a\/b arrives as a/b. Null and an absent key get the same message as a value of the wrong kind.
TEST(ReadStringAndArrayTest, AcceptOnlyTheirKind) {
    EXPECT_EQ(readString(json(R"("")"), u"$.s"), u""_s);
    EXPECT_EQ(readString(json(R"("a\/b")"), u"$.s"), u"a/b"_s);
    for (const char* text : {static_cast<const char*>(nullptr), "null", "1", "true", "[]"}) {
        EXPECT_EQ(failureOf([&] { readString(json(text), u"$.s"); }),
                  invalid(u"$.s must be a string"_s));
    }
    EXPECT_EQ(readArray(json("[1,2,3]"), u"$.a").size(), 3);
    for (const char* text : {static_cast<const char*>(nullptr), "null", "{}", "\"[]\""}) {
        EXPECT_EQ(failureOf([&] { readArray(json(text), u"$.a"); }),
                  invalid(u"$.a must be an array"_s));
    }
}

// A JSON text and the integer it must give. An empty integer means refusal, and a null text means
// an absent key.
struct IntegerCase {
    const char* value;
    std::optional<std::int64_t> integer;
};

// Whether a number is whole is judged by how it is written, not by its value: 4.0 and 1e3 equal
// integers and are still refused. The range is that of a signed 64-bit integer, so
// 9223372036854775807 passes, while 9223372036854775808 is refused rather than wrapped or clamped.
// "-0" is accepted and gives 0.
TEST(ReadIntegerTest, TakesOnlyWholeNumbersThatFit) {
    const IntegerCase cases[] = {
        {"0", 0},
        {"-0", 0},
        {"42", 42},
        {"-7", -7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"4.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1E3", std::nullopt},
        {"\"3\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        // Gives the row without a JSON text a readable name in the failure output.
        SCOPED_TRACE(c.value ? c.value : "absent");
        if (c.integer) {
            EXPECT_EQ(readInteger(json(c.value), u"$.n"), *c.integer);
        } else {
            EXPECT_EQ(failureOf([&] { readInteger(json(c.value), u"$.n"); }),
                      invalid(u"$.n must be an integer"_s));
        }
    }
    // A number built in code is judged by its text as well.
    EXPECT_EQ(failureOf([] { readInteger(JSONValue::number(u""_s), u"$.n"); }),
              invalid(u"$.n must be an integer"_s));
    // The trailing space alone is enough for a refusal, although the digits in front of it would
    // read as 12.
    EXPECT_EQ(failureOf([] { readInteger(JSONValue::number(u"12 "_s), u"$.n"); }),
              invalid(u"$.n must be an integer"_s));
}

struct TextReaderCase {
    const char* value;
    std::optional<QString> failure; // the phrase after the path
};

// The hyphenated form is accepted in either letter case. Braces are refused although
// QUuid::fromString would take them, so the reader has to be stricter than Qt's own parser. The
// all-zero identity gets the same message as malformed text, while a value that is no string fails
// earlier with a message of its own.
TEST(ReadUUIDTest, AcceptsTheCanonicalFormExceptAllZeros) {
    const TextReaderCase cases[] = {
        {R"("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")", std::nullopt},
        {R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")", std::nullopt},
        {R"("00000000-0000-0000-0000-000000000001")", std::nullopt},
        {R"("00000000-0000-0000-0000-000000000000")", u" must be a non-empty UUID"_s},
        {R"("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}")", u" must be a non-empty UUID"_s},
        {R"("e621e1f8c36c495a93fc0c247a3e6e5f")", u" must be a non-empty UUID"_s},
        {R"(" e621e1f8-c36c-495a-93fc-0c247a3e6e5f")", u" must be a non-empty UUID"_s},
        {R"("g621e1f8-c36c-495a-93fc-0c247a3e6e5f")", u" must be a non-empty UUID"_s},
        {R"("")", u" must be a non-empty UUID"_s},
        {"1", u" must be a string"_s},
        {"null", u" must be a string"_s},
        {nullptr, u" must be a string"_s},
    };
    const QUuid expected = QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
    for (const TextReaderCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        const auto failure = failureOf([&] {
            const QUuid uuid = readUUID(json(c.value), u"$.id");
            // Qt returns a null QUuid for text it cannot parse, so this catches a failed
            // conversion that is passed on as a value.
            EXPECT_FALSE(uuid.isNull());
            if (QByteArray(c.value).contains("e6e5f")) {
                EXPECT_EQ(uuid, expected);
            }
        });
        if (c.failure) {
            EXPECT_EQ(failure, invalid(u"$.id"_s + *c.failure));
        } else {
            EXPECT_EQ(failure, std::nullopt);
        }
    }
}

struct TimestampCase {
    const char* value;
    std::optional<double> secondsSince1970; // nothing: refused
};

// Offsets are applied: 14:30:15+02:00 and 07:00:15-05:30 are both 12:30:15 in UTC, hence the same
// 1709209815 seconds. Instants before 1970 are negative. The form is strict: a "T", seconds,
// two-digit fields, a zone offset with a colon and no surrounding spaces. The hour 24 and the year
// 0000 are refused as well.
TEST(ReadTimestampTest, AcceptsRFC3339DateTimesWithAZone) {
    const TimestampCase cases[] = {
        {R"("1970-01-01T00:00:00Z")", 0.0},
        {R"("2024-02-29T12:30:15Z")", 1709209815.0},
        {R"("2024-02-29T14:30:15+02:00")", 1709209815.0},
        {R"("2024-02-29T07:00:15-05:30")", 1709209815.0},
        {R"("2024-02-29T12:30:15.250Z")", 1709209815.25},
        {R"("2024-02-29T12:30:15.5+00:00")", 1709209815.5},
        {R"("1969-12-31T23:59:59Z")", -1.0},
        {R"("0001-01-01T00:00:00Z")", -62135596800.0},
        {R"("2024-02-29T12:30:15")", std::nullopt},  // no zone
        {R"("2024-02-29 12:30:15Z")", std::nullopt}, // space instead of "T"
        {R"("2024-02-29T12:30Z")", std::nullopt},    // no seconds
        {R"("2023-02-29T12:30:15Z")", std::nullopt}, // no such day
        {R"("2024-13-01T12:30:15Z")", std::nullopt},
        {R"("2024-02-29T24:00:00Z")", std::nullopt},
        {R"("2024-02-29T12:60:00Z")", std::nullopt},
        {R"("2024-02-29T12:30:15.Z")", std::nullopt},
        {R"("2024-02-29T12:30:15+0200")", std::nullopt},
        {R"("2024-02-29T12:30:15+24:00")", std::nullopt},
        {R"("2024-02-29")", std::nullopt},
        {R"("2024-2-29T12:30:15Z")", std::nullopt},
        {R"(" 2024-02-29T12:30:15Z")", std::nullopt},
        {R"("2024-02-29T12:30:15Z ")", std::nullopt},
        {R"("0000-01-01T00:00:00Z")", std::nullopt},
        {R"("")", std::nullopt},
    };
    for (const TimestampCase& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.secondsSince1970) {
            // The comparison can be exact because the fractions used, .25 and .5, have exact
            // binary forms.
            EXPECT_EQ(readTimestamp(json(c.value), u"$.channel.createdAt"),
                      Instant::fromSecondsSince1970(*c.secondsSince1970));
        } else {
            EXPECT_EQ(failureOf([&] { readTimestamp(json(c.value), u"$.channel.createdAt"); }),
                      invalid(u"$.channel.createdAt must be an RFC 3339 timestamp"_s));
        }
    }
    // A bare 0 is not taken as seconds since 1970: the value must be a string before its form is
    // looked at.
    for (const char* text : {"0", "null", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(failureOf([&] { readTimestamp(json(text), u"$.t"); }),
                  invalid(u"$.t must be a string"_s));
    }
}

// httpsOnly is handed on to readURL. When accepted is false, the row expects an unsafeURL error
// that holds the address.
struct URLCase {
    QString address;
    bool httpsOnly;
    bool accepted;
};

TEST(ReadURLTest, AcceptsSecureAddressesWithAHostAndNoUser) {
    const URLCase cases[] = {
        {u"https://example.com/icon.png"_s, true, true},
        {u"HTTPS://Example.com/"_s, true, true},
        {u"https://example.com:8443/a?b=c#frag"_s, true, true}, // port, query, fragment not judged
        {u"http://example.com/"_s, true, false},
        {u"http://example.com/"_s, false, true},
        {u"HtTp://example.com/"_s, false, true},
        {u"ftp://example.com/"_s, false, false},
        {u"https://user@example.com/"_s, true, false},
        {u"https://user:pw@example.com/"_s, false, false},
        {u"https://:pw@example.com/"_s, true, false},
        {u"https:///path"_s, true, false},
        {u"https:example.com"_s, true, false},
        {u"/relative/path"_s, true, false},
        {u"https://example.com/a b"_s, true, false},
        {u""_s, true, false},
    };
    for (const URLCase& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // Built directly instead of parsed, so the table can hold plain addresses without JSON
        // quoting.
        const ManifestValue value = JSONValue::string(c.address);
        if (c.accepted) {
            EXPECT_EQ(readURL(value, u"$.u", c.httpsOnly).absoluteString(), c.address);
        } else {
            // The error holds the refused address and not the path. The path shows up only when
            // the value is no string, as in the check after the loop.
            EXPECT_EQ(failureOf([&] { readURL(value, u"$.u", c.httpsOnly); }),
                      ChannelContractError::unsafeURL(c.address));
        }
    }
    EXPECT_EQ(failureOf([] { readURL(json("null"), u"$.u", true); }),
              invalid(u"$.u must be a string"_s));
}

// Null is a valid answer and gives nothing, while an absent key is refused with "is required". An
// empty string stays a string and is not turned into nothing.
TEST(ReadNullableTest, NullIsNothingAndAbsentIsRequired) {
    EXPECT_EQ(readNullableString(json("null"), u"$.s"), std::nullopt);
    EXPECT_EQ(readNullableString(json(R"("")"), u"$.s"), u""_s);
    EXPECT_EQ(failureOf([] { readNullableString(std::nullopt, u"$.s"); }),
              invalid(u"$.s is required"_s));
    EXPECT_EQ(failureOf([] { readNullableString(json("0"), u"$.s"); }),
              invalid(u"$.s must be a string"_s));

    EXPECT_EQ(readNullableValue(json("null"), u"$.c"), std::nullopt);
    // Values that are easily mistaken for nothing, such as "", false and [], must come through
    // unchanged, and so must an object with a null inside. Only a null in the place of the value
    // itself becomes nothing.
    for (const char* text : {"5", "\"\"", "false", "[]", "{\"a\":null}"}) {
        EXPECT_EQ(readNullableValue(json(text), u"$.c"), json(text));
    }
    EXPECT_EQ(failureOf([] { readNullableValue(std::nullopt, u"$.c"); }),
              invalid(u"$.c is required"_s));
}

// region is the whole object rather than the number, because readFiniteNumber looks the key up
// itself and has to deal with its absence.
struct FiniteNumberCase {
    const char* region;
    std::optional<double> latitude;
};

// Overflow and underflow are treated differently: 1e999 would be infinite and is refused, while
// 1e-400 rounds to zero and is accepted. The value counts, not the look of the exponent:
// 0.000001e315 is 1e309, above the largest double of about 1.8e308. Exponents of twenty digits do
// not fit a 64-bit integer and must still follow the same rule.
TEST(ReadFiniteNumberTest, RefusesWhatIsNotAFiniteNumber) {
    const FiniteNumberCase cases[] = {
        {R"({"latitude":12.5})", 12.5},
        {R"({"latitude":-0})", -0.0},
        {R"({"latitude":1e2})", 100.0},
        {R"({"latitude":1e-400})", 0.0}, // too small to hold: zero, still finite
        {R"({"latitude":0.0001e-400})", 0.0},
        {R"({"latitude":1e-99999999999999999999})", 0.0},
        {R"({"latitude":1e999})", std::nullopt},
        {R"({"latitude":1e99999999999999999999})", std::nullopt},
        {R"({"latitude":0.000001e315})", std::nullopt},
        {R"({"latitude":-1e999})", std::nullopt},
        {R"({"latitude":"12"})", std::nullopt},
        {R"({"latitude":null})", std::nullopt},
        {R"({"longitude":1})", std::nullopt},
    };
    for (const FiniteNumberCase& c : cases) {
        SCOPED_TRACE(c.region);
        const JSONValue region = *json(c.region);
        if (c.latitude) {
            EXPECT_EQ(readFiniteNumber(region, u"latitude"), *c.latitude);
        } else {
            // One message covers overflow, a wrong kind, null and a missing key, and it does not
            // name the key.
            EXPECT_EQ(failureOf([&] { readFiniteNumber(region, u"latitude"); }),
                      invalid(u"Map region requires finite numbers"_s));
        }
    }
}

TEST(ReadIdentityMapTest, MapsUniqueIdentitiesAndNamesTheSection) {
    // The second identity is in upper case here and is looked up from lower-case text below. The
    // lookup goes by QUuid value, so the letter case of the source plays no part.
    const ManifestValue good = json(R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","n":1},
                                         {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E60","n":2}])");
    const auto map = readIdentityMap(good->elements(), u"record");
    ASSERT_EQ(map.size(), 2u);
    const JSONValue* second =
        map.find(QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e60"_s));
    // Ends the test here if nothing was found, since the next line dereferences the pointer.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, good->at(1));

    // The section name takes the place of a path, and there is no index, so the message does not
    // tell which element failed. An element that is no object and an object without an id both end
    // in "must be a string". The last row repeats one identity in another letter case, which
    // counts as a duplicate.
    const struct {
        const char* elements;
        QString failure;
    } failures[] = {
        {R"(["e621e1f8-c36c-495a-93fc-0c247a3e6e5f"])", u"collection.id must be a string"_s},
        {R"([{"name":"x"}])", u"collection.id must be a string"_s},
        {R"([{"id":7}])", u"collection.id must be a string"_s},
        {R"([{"id":"00000000-0000-0000-0000-000000000000"}])",
         u"collection.id must be a non-empty UUID"_s},
        {R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"},
             {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}])",
         u"collection identities must be unique"_s},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.elements);
        EXPECT_EQ(failureOf([&] { readIdentityMap(json(c.elements)->elements(), u"collection"); }),
                  invalid(c.failure));
    }
}

// The key text is the identity in upper case, a colon and the version, ending in ":2" for version
// 2. QUuid writes lower case by default, so a set filled with plain QUuid text would never match.
TEST(ObjectTypeIdentityKeyTest, MatchesUpperCaseIdAndVersionText) {
    const QUuid id = QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
    const ObjectTypeIdentityKeys keys{objectTypeIdentityKeyText(id, 2)};
    EXPECT_EQ(objectTypeIdentityKeyText(id, 2), u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F:2"_s);
    EXPECT_TRUE(objectTypeIdentityKey(
        *json(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","version":2})"), keys));
    EXPECT_FALSE(objectTypeIdentityKey(
        *json(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","version":1})"), keys));
    // A version given as the string "2" does not match, although its text would look the same in
    // the key. This and the malformed id below give false and raise no error.
    EXPECT_FALSE(objectTypeIdentityKey(
        *json(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","version":"2"})"), keys));
    EXPECT_FALSE(objectTypeIdentityKey(*json(R"({"id":"nope","version":2})"), keys));
}

} // namespace
} // namespace orrisweave
