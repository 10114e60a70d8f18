/*
 * Feeds JSON bytes to the scanner and compares either the exact refusal, with its byte offset, or
 * the resulting JSONValue tree. Most tests go through checkJSONDocument, which takes a whole
 * document; refusal turns its error into text, and malformed adds the prefix shared by the syntax
 * errors so that the tables hold only the part that differs. Bodies too long to write out are
 * built by nested, nestedObjects and objectWithKeys. Two tests drive StrictJSONScanner directly,
 * where the caller skips whitespace itself and states how many containers already enclose the
 * value.
 */
#include "core/model/contract_error.h"
#include "core/model/json_value.h"
#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The length is passed explicitly because a string_view need not end in a null byte.
QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The error description of checking `body`, or nothing when the body is accepted.
std::optional<QString> refusal(const QByteArray& body, std::int64_t maximumDepth = 64) {
    try {
        checkJSONDocument(body, maximumDepth);
    } catch (const ChannelContractError& error) {
        return error.errorDescription();
    }
    return std::nullopt;
}

// The message is read as UTF-8 because it can quote a key that is not ASCII, such as the
// decomposed "cafe\xCC\x81" below.
QString malformed(const char* message) {
    return u"The Channel contains malformed JSON: "_s + QString::fromUtf8(message);
}

// Gives `depth` containers with the innermost one empty: nested(3, '[', ']') is "[[[]]]".
QByteArray nested(int depth, char open, char close) {
    return QByteArray(depth, open) + QByteArray(depth, close);
}

// Gives `depth` objects around one number: nestedObjects(2) is {"a":{"a":1}}. The number adds no
// level, so the depth counted by the scanner equals the argument.
QByteArray nestedObjects(int depth) {
    QByteArray body;
    for (int i = 0; i < depth; ++i) {
        body += "{\"a\":";
    }
    body += "1";
    body += QByteArray(depth, '}');
    return body;
}

// Both members are filled from string literals, and a string_view made from a literal's pointer
// ends at the first null byte. A body with a raw null byte would therefore be cut short in these
// tables.
struct RefusalCase {
    std::string_view body;
    const char* message; // payload of malformedJSON, offset included
};

// The offset depends on the kind of fault. An unexpected byte is reported where it stands, a
// broken literal where the literal starts ("[fals]" gives 1), and input that ends too soon at its
// length ("[1" gives 2). A complete literal or number ends at its last valid byte, so "truex" and
// "0x1F" fail as trailing data, at bytes 4 and 1.
TEST(StrictJSONScannerTest, RefusesEveryFaultWithItsMessageAndOffset) {
    // Strings are judged in two steps. The closing quote is looked for first, and on the way a
    // control character is refused at its own byte. Escapes and UTF-8 are judged only after that,
    // so their offset is the byte past the closing quote: "\x" in quotes takes bytes 0 to 3 and
    // reports 4. This is why a bad escape followed by a tab reports the tab, and a bad escape
    // without a closing quote reports an unterminated string.
    const RefusalCase cases[] = {
        // Ends and stray bytes.
        {"", "unexpected end of input at byte 0"},
        {" \t\r\n", "unexpected end of input at byte 4"},
        {"\xEF\xBB\xBF{}", "unexpected token at byte 0"},
        {"+1", "unexpected token at byte 0"},
        {".5", "unexpected token at byte 0"},
        {"]", "unexpected token at byte 0"},
        {"'a'", "unexpected token at byte 0"},
        {"\xC3\xA9", "unexpected token at byte 0"},
        {"\x0C[]", "unexpected token at byte 0"},
        {"  x", "unexpected token at byte 2"},
        {"{\"a\":1} x", "unexpected trailing data at byte 8"},
        {"{}{}", "unexpected trailing data at byte 2"},
        {"truex", "unexpected trailing data at byte 4"},
        // Objects.
        {"{\"a\":1,\"a\":2}", "duplicate object property 'a' at byte 10"},
        {"{\"a\":1,}", "object keys must be strings at byte 7"},
        {"{a:1}", "object keys must be strings at byte 1"},
        {"{", "object keys must be strings at byte 1"},
        {"{\"a\" 1}", "expected ':' after object key at byte 5"},
        {"{\"a\"", "expected ':' after object key at byte 4"},
        {"{\"a\":", "unexpected end of input at byte 5"},
        {"{\"a\":1", "expected ',' or '}' at byte 6"},
        {"{\"a\":1 ]", "expected ',' or '}' at byte 7"},
        {"{\"a\":1,,}", "object keys must be strings at byte 7"},
        // Arrays.
        {"[1,]", "unexpected token at byte 3"},
        {"[1 2]", "expected ',' or ']' at byte 3"},
        {"[1", "expected ',' or ']' at byte 2"},
        {"[", "unexpected end of input at byte 1"},
        {"[,1]", "unexpected token at byte 1"},
        {"[truex]", "expected ',' or ']' at byte 5"},
        {"[1}", "expected ',' or ']' at byte 2"},
        // Strings.
        {"\"ab", "unterminated string at byte 3"},
        {"\"a\\\"", "unterminated string at byte 4"},
        {"\"a\\", "unterminated string at byte 3"},
        {"\"a\tb\"", "unescaped control character in string at byte 2"},
        {"\"a\\\nb\"", "unescaped control character in string at byte 3"},
        {"\"\\x\"", "invalid string escape or Unicode sequence at byte 4"},
        {"\"\\x\t\"", "unescaped control character in string at byte 3"},
        {"\"\\x", "unterminated string at byte 3"},
        {"\"\\uD800\"", "invalid string escape or Unicode sequence at byte 8"},
        {"\"\\uDC00\"", "invalid string escape or Unicode sequence at byte 8"},
        {"\"\\uD800\\u0041\"", "invalid string escape or Unicode sequence at byte 14"},
        {"\"\\uDBFF\\uDBFF\"", "invalid string escape or Unicode sequence at byte 14"},
        {"\"\\u12\"", "invalid string escape or Unicode sequence at byte 6"},
        {"\"\\u12G4\"", "invalid string escape or Unicode sequence at byte 8"},
        {"\"\\U0041\"", "invalid string escape or Unicode sequence at byte 8"},
        {"\"\\u12\\\"", "unterminated string at byte 7"},
        {"\"\xFF\"", "invalid string escape or Unicode sequence at byte 3"},
        {"\"\x80\"", "invalid string escape or Unicode sequence at byte 3"},
        {"\"\xC0\x80\"", "invalid string escape or Unicode sequence at byte 4"},
        {"\"\xC1\xBF\"", "invalid string escape or Unicode sequence at byte 4"},
        {"\"\xE0\x80\xAF\"", "invalid string escape or Unicode sequence at byte 5"},
        {"\"\xED\xA0\x80\"", "invalid string escape or Unicode sequence at byte 5"},
        {"\"\xF0\x80\x80\xAF\"", "invalid string escape or Unicode sequence at byte 6"},
        {"\"\xF4\x90\x80\x80\"", "invalid string escape or Unicode sequence at byte 6"},
        {"\"\xF5\x80\x80\x80\"", "invalid string escape or Unicode sequence at byte 6"},
        {"\"\xE2\x82\"", "invalid string escape or Unicode sequence at byte 4"},
        {"\"\xC3\"", "invalid string escape or Unicode sequence at byte 3"},
        {"\"\xFF\t\"", "unescaped control character in string at byte 2"},
        {"\"\xFF", "unterminated string at byte 2"},
        // Literals.
        {"nul", "invalid literal at byte 0"},
        {"tru", "invalid literal at byte 0"},
        {"[fals]", "invalid literal at byte 1"},
        {"True", "unexpected token at byte 0"},
        {"NaN", "unexpected token at byte 0"},
        // Numbers.
        {"01", "leading zero in number at byte 1"},
        {"-01", "leading zero in number at byte 2"},
        {"1.", "missing fraction digits at byte 2"},
        {"1.e3", "missing fraction digits at byte 2"},
        {"1e+", "missing exponent digits at byte 3"},
        {"1E", "missing exponent digits at byte 2"},
        {"1ex", "missing exponent digits at byte 2"},
        {"-", "incomplete number at byte 1"},
        {"-x", "invalid number at byte 1"},
        {"- 1", "invalid number at byte 1"},
        {"-.5", "invalid number at byte 1"},
        {"0x1F", "unexpected trailing data at byte 1"},
        {"1.5.2", "unexpected trailing data at byte 3"},
        {"[1e5e]", "expected ',' or ']' at byte 4"},
    };
    for (const RefusalCase& c : cases) {
        // The two compared messages do not contain the body, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(testing::Message() << "body: " << std::string(c.body));
        EXPECT_EQ(refusal(bytes(c.body)), malformed(c.message));
    }
}

TEST(StrictJSONScannerTest, RefusesAWellFormedValueAfterTheFirstFault) {
    // The check ends at the first fault; what follows is never read.
    EXPECT_EQ(refusal("[01, \"\\x\"]"), malformed("leading zero in number at byte 2"));
    // The repeat is reported as soon as the second "a" has been read, at byte 10, and not when the
    // object closes; otherwise the missing colon before 3 would be reported first.
    EXPECT_EQ(refusal("{\"a\":1,\"a\":2,\"b\" 3}"),
              malformed("duplicate object property 'a' at byte 10"));
}

TEST(StrictJSONScannerTest, FindsKeysThatRepeatUnderCanonicalEquivalence) {
    const RefusalCase cases[] = {
        // A key written with an escape collides with the same key written plainly.
        {"{\"a\":1,\"\\u0061\":2}", "duplicate object property 'a' at byte 15"},
        {"{\"\\/\":1,\"/\":2}", "duplicate object property '/' at byte 11"},
        // Precomposed é collides with e and a combining acute accent; the message names the
        // repeated key as it was written.
        {"{\"caf\xC3\xA9\":1,\"cafe\xCC\x81\":2}",
         "duplicate object property 'cafe\xCC\x81' at byte 19"},
        {"{\"caf\\u00e9\":1,\"cafe\\u0301\":2}",
         "duplicate object property 'cafe\xCC\x81' at byte 27"},
        // The Kelvin sign is canonically equivalent to K.
        {"{\"K\":1,\"\xE2\x84\xAA\":2}", "duplicate object property '\xE2\x84\xAA' at byte 12"},
        {"{\"\":1,\"\":2}", "duplicate object property '' at byte 8"},
        {"{\"a\":{\"b\":1},\"a\":2}", "duplicate object property 'a' at byte 16"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "body: " << std::string(c.body));
        EXPECT_EQ(refusal(bytes(c.body)), malformed(c.message));
    }
    // Nested objects keep their own keys.
    EXPECT_EQ(refusal("{\"a\":{\"a\":{\"a\":1}},\"b\":{\"a\":2}}"), std::nullopt);
}

// Member i is "k<i>" with the value i, and only the last key can be replaced: objectWithKeys(3, 0)
// is {"k0":0,"k1":1,"k0":2}. To produce a repeat, repeatedAt must be from 0 to count - 2; with
// count - 1 the last key keeps its own name and the object is valid.
QByteArray objectWithKeys(int count, std::optional<int> repeatedAt = std::nullopt) {
    QByteArray body = "{";
    for (int i = 0; i < count; ++i) {
        const int key = repeatedAt && i == count - 1 ? *repeatedAt : i;
        body += (i > 0 ? ",\"k" : "\"k") + QByteArray::number(key) + "\":" + QByteArray::number(i);
    }
    return body + "}";
}

TEST(StrictJSONScannerTest, FindsRepeatedKeysInLargeObjects) {
    EXPECT_EQ(refusal(objectWithKeys(5000)), std::nullopt);
    // The repeated member is number 4999, so 4998 is its direct neighbour and 0 the farthest key.
    // 15, 16 and 17 lie around the size at which the look-up changes from comparison to an index.
    for (int repeated : {0, 15, 16, 17, 2500, 4998}) {
        SCOPED_TRACE(repeated);
        const QByteArray body = objectWithKeys(5000, repeated);
        // The last quote followed by a colon closes the repeated key; adding one gives the byte
        // after that quote, which is where a duplicate is reported.
        const qsizetype offset = body.lastIndexOf("\":") + 1;
        EXPECT_EQ(refusal(body),
                  malformed(("duplicate object property 'k" + std::to_string(repeated) +
                             "' at byte " + std::to_string(offset))
                                .c_str()));
    }
    // Seventeen members: the first repeat found by the index rather than by comparison.
    EXPECT_EQ(refusal(objectWithKeys(17, 3)),
              malformed(("duplicate object property 'k3' at byte " +
                         std::to_string(objectWithKeys(17, 3).lastIndexOf("\":") + 1))
                            .c_str()));
}

TEST(StrictJSONScannerTest, LimitsNestingDepthBeforeDescending) {
    const QString tooDeep64 = u"The Channel data exceeds the supported nesting depth of 64."_s;
    const QString tooDeep32 = u"The Channel data exceeds the supported nesting depth of 32."_s;
    // The limit is inclusive: exactly 64 levels pass and the 65th is refused. The message names
    // the limit and not the depth found, so 65 levels and 100000 open brackets give the same text.
    EXPECT_EQ(refusal(nested(64, '[', ']'), 64), std::nullopt);
    EXPECT_EQ(refusal(nested(65, '[', ']'), 64), tooDeep64);
    EXPECT_EQ(refusal(nestedObjects(64), 64), std::nullopt);
    EXPECT_EQ(refusal(nestedObjects(65), 64), tooDeep64);
    EXPECT_EQ(refusal(nested(32, '[', ']'), 32), std::nullopt);
    EXPECT_EQ(refusal(nested(33, '[', ']'), 32), tooDeep32);
    EXPECT_EQ(refusal(nestedObjects(33), 32), tooDeep32);
    // The depth is checked before the bracket is read, so an unclosed body is refused for depth.
    EXPECT_EQ(refusal(QByteArray(100000, '['), 64), tooDeep64);
    // Scalars do not count; with a limit of 0 only a scalar document passes.
    EXPECT_EQ(refusal("\"deep\"", 0), std::nullopt);
    EXPECT_EQ(refusal("[]", 0), u"The Channel data exceeds the supported nesting depth of 0."_s);
    // The helper keeps only the description, so the error is caught here to compare the error
    // value itself with its limit.
    try {
        checkJSONDocument(nested(65, '[', ']'), 64);
        FAIL() << "accepted 65 levels";
    } catch (const ChannelContractError& error) {
        EXPECT_EQ(error, ChannelContractError::nestingTooDeep(64));
    }
}

// Numbers are compared as text because a conversion to double would lose what is checked here: the
// trailing zero of "1.50", the spelling "2E+3", and most of the 36 digits of the last number,
// where a double keeps about 17.
TEST(StrictJSONScannerTest, KeepsNumbersAsTheirSourceText) {
    const std::string_view numbers[] = {
        "-0", "0", "1.50", "2E+3", "-12.5e-07", "1e0", "123456789012345678901234567890.000001"};
    for (std::string_view text : numbers) {
        const JSONValue value = checkJSONDocument(bytes(text), 64);
        // An ASSERT rather than an EXPECT, so that numberText is not asked of a value that is no
        // number.
        ASSERT_TRUE(value.isNumber()) << text;
        EXPECT_EQ(value.numberText(), QString::fromLatin1(text.data(), text.size()));
    }
}

TEST(StrictJSONScannerTest, DecodesStrings) {
    struct Case {
        std::string_view body;
        QString text;
    };
    const Case cases[] = {
        {"\"\"", u""_s},
        {"\"plain\"", u"plain"_s},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", u"\"\\/\b\f\n\r\t"_s},
        {"\"\\u0041\\u00e9\\u00E9\"", u"A\u00e9\u00e9"_s},
        {"\"a\\u0000b\"", QString::fromUtf16(u"a\0b", 3)},
        {"\"\\uD834\\uDD1E\"", u"\U0001D11E"_s},
        {"\"\xF0\x9D\x84\x9E \xE2\x82\xAC \xC3\xA9\"", u"\U0001D11E \u20AC \u00e9"_s},
        {"\"\xF4\x8F\xBF\xBF\"", u"\U0010FFFF"_s},
        {"\"\xEF\xBF\xBF\"", u"\uFFFF"_s},
        {"\"\x7F\"", u"\x7F"_s},
        {"\"a long run of plain ascii text that spans several vector widths \\n end\"",
         u"a long run of plain ascii text that spans several vector widths \n end"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body));
        const JSONValue value = checkJSONDocument(bytes(c.body), 64);
        ASSERT_TRUE(value.isString());
        EXPECT_EQ(value.toString(), c.text);
    }
}

TEST(StrictJSONScannerTest, BuildsTheTreeOfTheDocument) {
    // The body mixes spaces, a tab and line breaks around its tokens, none of which may appear in
    // the tree, and spells the key "ab" with an escape, which must be found under its decoded
    // name.
    const JSONValue value = checkJSONDocument(
        "\r\n {\"b\" : [true, false, null, -0, \"x\", {}, []],\t\"a\\u0062\":{\"c\":1.50}} \n", 64);
    const JSONValue expected = JSONValue::object({
        {u"b"_s,
         JSONValue::array({JSONValue::boolean(true), JSONValue::boolean(false), JSONValue::null(),
                           JSONValue::number(u"-0"_s), JSONValue::string(u"x"_s),
                           JSONValue::object({}), JSONValue::array({})})},
        {u"ab"_s, JSONValue::object({{u"c"_s, JSONValue::number(u"1.50"_s)}})},
    });
    EXPECT_EQ(value, expected);
    // The size counts direct children only: two members at the top, and seven elements under "b",
    // where the empty object and the empty array count as one each.
    EXPECT_EQ(value.size(), 2);
    EXPECT_EQ(value.member(u"b").value().size(), 7);
    EXPECT_EQ(value.member(u"ab").value().member(u"c").value().numberText(), u"1.50"_s);
}

TEST(StrictJSONScannerTest, AcceptsTopLevelScalarsAndSurroundingWhitespace) {
    EXPECT_EQ(checkJSONDocument(" 5 ", 64), JSONValue::number(u"5"_s));
    EXPECT_EQ(checkJSONDocument("{\"a\":1}  \n", 64),
              JSONValue::object({{u"a"_s, JSONValue::number(u"1"_s)}}));
    EXPECT_EQ(checkJSONDocument("null", 64), JSONValue::null());
}

TEST(StrictJSONScannerTest, ScanValueReadsOneValueWithoutSkippingWhitespace) {
    // The body starts with a space, so a scanner that skipped whitespace by itself would return
    // the array here instead of failing at byte 0.
    StrictJSONScanner scanner(QByteArray(" [1, 2] true"), 64);
    EXPECT_EQ(scanner.position(), 0);
    try {
        scanner.scanValue(0);
        FAIL() << "a value was read at a space";
    } catch (const ChannelContractError& error) {
        EXPECT_EQ(error, ChannelContractError::malformedJSON(u"unexpected token at byte 0"_s));
    }

    // A new scanner over the same bytes takes over, so the rest does not depend on the state of
    // one that has thrown.
    StrictJSONScanner second(QByteArray(" [1, 2] true"), 64);
    second.skipWhitespace();
    EXPECT_EQ(second.position(), 1);
    EXPECT_EQ(second.scanValue(0),
              JSONValue::array({JSONValue::number(u"1"_s), JSONValue::number(u"2"_s)}));
    // The array fills bytes 1 to 6, and the position stops right after its bracket at 7. The space
    // after the comma inside the array is skipped by the scanner; only the whitespace around the
    // value is left to the caller.
    EXPECT_EQ(second.position(), 7);
    second.skipWhitespace();
    EXPECT_EQ(second.scanValue(0), JSONValue::boolean(true));
    EXPECT_TRUE(second.atEnd());
}

TEST(StrictJSONScannerTest, ScanValueCountsEnclosingContainersInTheDepth) {
    // The argument of scanValue is the number of containers already open around the value. "[[1]]"
    // adds two levels, so with a limit of 3 it fits inside one container (1 + 2 = 3) but not
    // inside two (2 + 2 = 4).
    StrictJSONScanner scanner(QByteArray("[[1]]"), 3);
    EXPECT_EQ(scanner.scanValue(1).size(), 1);
    StrictJSONScanner deeper(QByteArray("[[1]]"), 3);
    EXPECT_THROW(deeper.scanValue(2), ChannelContractError);
}

TEST(StrictJSONScannerTest, ValuesOutliveTheBodyTheyCameFrom) {
    JSONValue value;
    {
        QByteArray body = "{\"name\":\"kept\",\"escaped\":\"a\\nb\"}";
        value = checkJSONDocument(body, 64);
        // Overwriting the bytes before they are released turns a view into the old body into a row
        // of x, a plain mismatch, instead of freed memory that may still hold the right text.
        body.fill('x');
    }
    // Both kinds of string are read back: "kept" has the same characters as its source bytes,
    // while the other one holds an escape and had to be decoded.
    EXPECT_EQ(value.member(u"name").value().toString(), u"kept"_s);
    EXPECT_EQ(value.member(u"escaped").value().toString(), u"a\nb"_s);

    // fromRawData does not copy, so the array must outlive the QByteArray that refers to it;
    // static storage ensures that. Subtracting 1 leaves out the terminating null byte, which would
    // otherwise be part of the body.
    static const char raw[] = "[\"raw\"]";
    const JSONValue fromRaw = checkJSONDocument(QByteArray::fromRawData(raw, sizeof raw - 1), 64);
    EXPECT_EQ(fromRaw.at(0).toString(), u"raw"_s);
}

TEST(StrictJSONScannerTest, LooksUpMembersOfLargeObjects) {
    const JSONValue value = checkJSONDocument(objectWithKeys(3000), 64);
    ASSERT_EQ(value.size(), 3000);
    // The first and last keys and those around the sixteenth member are looked up, followed by two
    // misses: the key one past the end and the empty key.
    for (int i : {0, 1, 16, 17, 1500, 2999}) {
        const auto member = value.member(QString(u"k"_s + QString::number(i)));
        ASSERT_TRUE(member.has_value()) << i;
        EXPECT_EQ(member->numberText(), QString::number(i));
    }
    EXPECT_FALSE(value.member(u"k3000").has_value());
    EXPECT_FALSE(value.member(u"").has_value());
    int seen = 0;
    for (const JSONMember& member : value.members()) {
        // Each value equals the number in its key, so a key paired with another member's value is
        // caught without assuming an order. The count after the loop catches members that the walk
        // leaves out.
        EXPECT_EQ(member.key(), u"k"_s + member.value().numberText());
        ++seen;
    }
    EXPECT_EQ(seen, 3000);
}

} // namespace
} // namespace orrisweave

namespace orrisweave {
namespace {

// Found by fuzzing, with the reading back of texts that begin with U+FEFF: the repeated key is
// named with that character.
TEST(StrictJSONScannerTest, NamesARepeatedKeyThatBeginsWithAByteOrderMarkCharacter) {
    // The literal is split before "a" because a is a hexadecimal digit: written together, \xBFa
    // would be read as one escape. The first key fills bytes 1 to 9 and the second bytes 13 to 18,
    // which gives 19.
    EXPECT_EQ(
        refusal("{\"\\uFEFFa\":1,\"\xEF\xBB\xBF"
                "a\":2}"),
        u"The Channel contains malformed JSON: duplicate object property '\uFEFFa' at byte 19"_s);
    // The character U+FEFF is part of the key and is not dropped, so these two keys differ and the
    // object is accepted.
    EXPECT_EQ(refusal("{\"\\uFEFFa\":1,\"a\":2}"), std::nullopt);
}

} // namespace
} // namespace orrisweave
