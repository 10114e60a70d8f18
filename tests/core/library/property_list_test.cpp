/*
 * Pins down how keyed values are written as binary property lists and read back, from binary and
 * from XML. Most tests build a KeyedValue, send it through the writer and compare what a reader
 * returns; the others hand over raw bytes or unwritable values and compare the error case, which
 * small helpers turn from an exception into a return value. Texts and large repeated structures go
 * through a stricter helper that asks our binary reader, libplist and the general entry point for
 * the same answer and then expects identical bytes from a second write. The last two tests cover
 * dates, which the format cannot hold exactly, by comparing with the instant the writer says it
 * will store.
 */
#include "core/library/binary_property_list_reader.h"
#include "core/library/property_list.h"
#include "core/library/property_list_bounds.h"
#include "tests/support/hostile_property_lists.h"

#include <QRandomGenerator>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

constexpr double referenceDate = 978'307'200; // 2001-01-01T00:00:00Z
// 2^31 seconds before the reference date, the lowest offset a signed 32-bit count of seconds can
// hold. It falls in December 1932.
constexpr double earliest = referenceDate - 2'147'483'648.0;
// 2^31 - 1 seconds after the reference date plus 999,999 microseconds, so the last whole second
// keeps its fraction. It falls in January 2069.
constexpr double latest = referenceDate + 2'147'483'647.999999;

// Errors from either direction leave here as exceptions and fail the calling test, so a caller
// compares the result without checking for failure first.
KeyedValue roundTrip(const KeyedValue& value) {
    return PropertyListSerialization::value(PropertyListSerialization::binaryData(value));
}

KeyedValue dateArray(const std::vector<Instant>& instants) {
    KeyedValue::Array items;
    for (const Instant instant : instants) {
        items.push_back(KeyedValue::date(instant));
    }
    return KeyedValue::array(std::move(items));
}

// Turns the expected exception into a value to compare. When nothing is thrown, ADD_FAILURE has
// already failed the test, so the tooLarge returned afterwards is just a filler: a test that
// expects tooLarge still fails. Exceptions of other types pass through.
PropertyListError::Case readFailure(QByteArrayView bytes) {
    try {
        PropertyListSerialization::value(bytes);
    } catch (const PropertyListError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "read " << bytes.size() << " bytes without an error";
    return PropertyListError::Case::tooLarge;
}

// The counterpart of readFailure for the writer, with the same filler result after a recorded
// failure. The bytes are dropped, since a successful write is itself the failure here.
PropertyListError::Case writeFailure(const KeyedValue& value) {
    try {
        PropertyListSerialization::binaryData(value);
    } catch (const PropertyListError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "wrote a value that cannot be read back";
    return PropertyListError::Case::tooLarge;
}

TEST(PropertyListSerializationTest, WritesBinaryThatReadsBackEqualWithDictionaryOrderKept) {
    KeyedValue nested;
    // The keys go in unsorted (zeta, alpha, mid), so a dictionary that came back sorted would
    // differ in order from this one. The text mixes two-byte, three-byte and four-byte UTF-8
    // characters.
    nested.set(u"zeta"_s, KeyedValue::string(u"Grüße, 世界 😀"_s));
    // One below what a signed byte holds (-128), so a reader that narrows or drops the sign
    // extension returns another number.
    nested.set(u"alpha"_s, KeyedValue::integer(-129));
    nested.set(u"mid"_s, KeyedValue::array({KeyedValue::boolean(true), KeyedValue::boolean(false),
                                            KeyedValue::dictionary(), KeyedValue::array()}));
    KeyedValue root;
    root.set(u"version"_s, KeyedValue::integer(1));
    root.set(u"largest"_s, KeyedValue::integer(std::numeric_limits<std::int64_t>::max()));
    root.set(u"smallest"_s, KeyedValue::integer(std::numeric_limits<std::int64_t>::min()));
    // 0.1 has no exact binary form, so equality needs the full double to survive, not a shortened
    // or reprinted one.
    root.set(u"ratio"_s, KeyedValue::real(0.1));
    // The length is given because the data starts with a NUL, at which a plain C string would end.
    // The count is three escaped bytes, a space and seven letters: 11.
    root.set(u"bytes"_s, KeyedValue::data(QByteArray("\0\x01\xff payload", 11)));
    root.set(u"empty"_s, KeyedValue::string({}));
    // A quarter of a second is exact in binary and survives the rounding of stored dates, so the
    // plain comparison below holds. An arbitrary fraction could come back microseconds away.
    root.set(u"when"_s, KeyedValue::date(Instant::fromSecondsSince1970(1'700'000'000.25)));
    root.set(u"nested"_s, nested);
    root.set(u"schlüssel"_s, KeyedValue::string(u"key in UTF-8"_s));

    const QByteArray bytes = PropertyListSerialization::binaryData(root);

    EXPECT_TRUE(bytes.startsWith("bplist00"));
    EXPECT_EQ(PropertyListSerialization::value(bytes), root);
}

TEST(PropertyListSerializationTest, ReadsXMLPropertyLists) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>name</key>
	<string>Caf&#233; &amp; more</string>
	<key>count</key>
	<integer>42</integer>
	<key>flags</key>
	<array>
		<true/>
		<false/>
	</array>
	<key>bytes</key>
	<data>aGVsbG8=</data>
	<key>when</key>
	<date>2024-03-01T12:30:00Z</date>
	<key>ratio</key>
	<real>2.5</real>
</dict>
</plist>
)";
    KeyedValue expected;
    expected.set(u"name"_s, KeyedValue::string(u"Café & more"_s));
    expected.set(u"count"_s, KeyedValue::integer(42));
    expected.set(u"flags"_s,
                 KeyedValue::array({KeyedValue::boolean(true), KeyedValue::boolean(false)}));
    expected.set(u"bytes"_s, KeyedValue::data("hello"));
    // Noon and a half in UTC: midnight of that day is 1,709,251,200, and 12:30 adds 45,000
    // seconds. A reader that took the time as local would be off by the zone's offset.
    expected.set(u"when"_s, KeyedValue::date(Instant::fromSecondsSince1970(1'709'296'200)));
    expected.set(u"ratio"_s, KeyedValue::real(2.5));

    EXPECT_EQ(PropertyListSerialization::value(xml), expected);
}

TEST(PropertyListSerializationTest, RefusesBytesThatAreNoPropertyList) {
    // A valid list to cut from, so that the cut case fails for its missing end and not for its
    // content.
    const QByteArray written =
        PropertyListSerialization::binaryData(KeyedValue::array({KeyedValue::integer(7)}));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The cases fail at different stages: no known format at all, a signature with nothing behind
    // it, a binary list that has lost the last four bytes of its 32-byte trailer, and XML that
    // ends inside an open dictionary. They share one error case, so callers need not tell them
    // apart.
    const Case cases[] = {
        {"empty", {}},
        {"text", "just some text"},
        {"JSON", R"({"version": 1})"},
        {"signature only", "bplist00"},
        {"cut binary", written.left(written.size() - 4)},
        {"unclosed XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readFailure(c.bytes), PropertyListError::Case::unreadable) << c.name;
    }
}

TEST(PropertyListSerializationTest, RefusesTextsThatWouldChangeOnTheWayToDisk) {
    const QString withNUL = u"before"_s + QChar(u'\0') + u"after"_s;
    // A high surrogate followed by a letter instead of a low surrogate. Such a string is legal in
    // a QString but has no valid UTF-8 or UTF-16 form.
    const QString unpaired = u"a"_s + QChar(0xD800) + u"b"_s;
    // Keys are written as text too, so the same rule has to hold for them as for values.
    KeyedValue keyWithNUL;
    keyWithNUL.set(withNUL, KeyedValue::integer(1));
    // Covers a NUL, a lone high surrogate, a lone low surrogate at the very end, a bad text below
    // a good one in an array, and a bad key. The refusal must therefore reach the whole tree and
    // not just the root.
    const KeyedValue values[] = {
        KeyedValue::string(withNUL),
        KeyedValue::string(unpaired),
        KeyedValue::string(u"x"_s + QChar(0xDC00)),
        KeyedValue::array({KeyedValue::string(u"ok"_s), KeyedValue::string(withNUL)}),
        keyWithNUL,
    };
    for (const KeyedValue& value : values) {
        EXPECT_EQ(writeFailure(value), PropertyListError::Case::unwritableText);
    }
    // The emoji is a proper pair, D83D DE00, so refusing surrogates one by one would wrongly
    // reject it.
    EXPECT_EQ(roundTrip(KeyedValue::string(u"pair 😀"_s)), KeyedValue::string(u"pair 😀"_s));
}

TEST(PropertyListSerializationTest, RefusesNestingBeyondTheLimitBothWays) {
    // The innermost empty array counts as depth 0, so nestedArrays(n) holds n + 1 arrays. A depth
    // of 2 gives [[[]]].
    const auto nestedArrays = [](int depth) {
        KeyedValue value = KeyedValue::array();
        for (int level = 0; level < depth; ++level) {
            value = KeyedValue::array({value});
        }
        return value;
    };
    const KeyedValue deepest = nestedArrays(PropertyListSerialization::maximumDepth);
    EXPECT_EQ(roundTrip(deepest), deepest);
    EXPECT_EQ(writeFailure(nestedArrays(PropertyListSerialization::maximumDepth + 1)),
              PropertyListError::Case::tooDeep);

    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // Here the arrays themselves are counted, so maximumDepth + 2 tags make the same shape as
    // nestedArrays(maximumDepth + 1), the shallowest one refused.
    const int tooDeep = PropertyListSerialization::maximumDepth + 2;
    for (int level = 0; level < tooDeep; ++level) {
        xml += "<array>";
    }
    for (int level = 0; level < tooDeep; ++level) {
        xml += "</array>";
    }
    xml += "</plist>";
    EXPECT_EQ(readFailure(xml), PropertyListError::Case::tooDeep);
}

// A stack overflow cannot be caught as an exception: it would end the test program instead of
// failing one case. That is why these shapes have to be refused while they are still bytes, before
// a tree is built from them.
TEST(PropertyListSerializationTest, RefusesHostileShapesBeforeLibplistBuildsThem) {
    using namespace test_support;
    // One flag over the limit, and the array around them is a further value.
    const std::uint64_t tooMany = PropertyListBounds::maximumObjects + 1;
    QByteArray manyXMLValues = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    for (std::uint64_t index = 0; index < tooMany; ++index) {
        manyXMLValues += "<true/>";
    }
    manyXMLValues += "</array></plist>";
    using Object = BinaryPlistObject;
    // Braces give an object's kind, the indexes it refers to, its number and its bytes. The array
    // refers to index 0, which is itself, so following the reference would not end.
    const QByteArray selfHolding = binaryPlist({{Object::Kind::array, {0}, 0, {}}});
    // Two objects but 100,000 references to the second. Counting objects alone would let this
    // through, although a reader would build 100,000 values from it.
    const QByteArray oneIntegerManyTimes =
        binaryPlist({{Object::Kind::array, std::vector<std::uint64_t>(100'000, 1), 0, {}},
                     {Object::Kind::integer, {}, 7, {}}});
    QByteArray tableOutside = nestedBinaryArrays(3);
    // The trailer ends with the big-endian offset of the offset table, so this changes its lowest
    // byte. The offset becomes at least 127, beyond the end of so small a list.
    tableOutside[tableOutside.size() - 1] = char(0x7F);
    QByteArray referenceOutside = nestedBinaryArrays(3);
    // The fixed index relies on the byte layout nestedBinaryArrays(3) produces, so a change to
    // that helper can move what is overwritten here.
    referenceOutside[12] = char(0x09);
    struct Case {
        const char* name;
        QByteArray bytes;
        PropertyListError::Case expected;
    };
    // The expected case tells which bound must answer: tooDeep for nesting, tooLarge for the
    // number of values, unreadable for broken structure. Dictionaries list their keys first and
    // then their values, so {1, 2} is key 1 with value 2, and {1, 1} uses one integer as both.
    // Literals holding a NUL carry their length, since they would otherwise end at it: the UTF-16
    // key is 0061 0000 0062, six bytes.
    const Case cases[] = {
        // libplist's binary parser recursed once per level and overflowed the stack.
        {"100,000 nested binary arrays", nestedBinaryArrays(100'000),
         PropertyListError::Case::tooDeep},
        // libplist freed the tree it had built recursively and overflowed the stack.
        {"200,000 nested XML arrays", nestedXMLArrays(200'000), PropertyListError::Case::tooDeep},
        // 2^60 copies.
        {"arrays holding the next one twice", doublingBinaryArrays(60),
         PropertyListError::Case::unreadable},
        {"an array holding itself", selfHolding, PropertyListError::Case::unreadable},
        {"one integer 100,000 times", oneIntegerManyTimes, PropertyListError::Case::tooLarge},
        {"too many XML values", manyXMLValues, PropertyListError::Case::tooLarge},
        {"an offset table past the end", tableOutside, PropertyListError::Case::unreadable},
        {"a reference past the last object", referenceOutside, PropertyListError::Case::unreadable},
        // libplist stopped the program on a UTF-16 dictionary key holding a NUL.
        {"a UTF-16 key holding a NUL",
         binaryPlist({{Object::Kind::dictionary, {1, 2}, 0, {}},
                      {Object::Kind::utf16String, {}, 0, QByteArray("\0a\0\0\0b", 6)},
                      {Object::Kind::integer, {}, 1, {}}}),
         PropertyListError::Case::unreadable},
        {"an ASCII key holding a NUL",
         binaryPlist({{Object::Kind::dictionary, {1, 2}, 0, {}},
                      {Object::Kind::asciiString, {}, 0, QByteArray("a\0b", 3)},
                      {Object::Kind::integer, {}, 1, {}}}),
         PropertyListError::Case::unreadable},
        {"a key that is no text",
         binaryPlist(
             {{Object::Kind::dictionary, {1, 1}, 0, {}}, {Object::Kind::integer, {}, 1, {}}}),
         PropertyListError::Case::unreadable},
        {"a text value holding a NUL",
         binaryPlist({{Object::Kind::array, {1}, 0, {}},
                      {Object::Kind::asciiString, {}, 0, QByteArray("a\0b", 3)}}),
         PropertyListError::Case::unreadable},
        {"an XML text holding a raw NUL",
         QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>a\0b</string></plist>",
                    70),
         PropertyListError::Case::unreadable},
        {"an XML key holding a NUL",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a&#x00;</key><true/></dict>"
         "</plist>",
         PropertyListError::Case::unreadable},
        {"XML tags that do not nest",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array></dict></array></plist>",
         PropertyListError::Case::unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readFailure(c.bytes), c.expected) << c.name;
    }

    // Unlike nestedArrays above, this counts the arrays themselves: the loop starts at 1, so
    // nestedValue(1) is the empty array alone.
    const auto nestedValue = [](int levels) {
        KeyedValue value = KeyedValue::array();
        for (int level = 1; level < levels; ++level) {
            value = KeyedValue::array({value});
        }
        return value;
    };
    // The deepest shape still accepted, maximumDepth + 1 arrays. Testing it next to the refusals
    // shows that the early checks and the reader agree on the limit.
    const int deepest = PropertyListSerialization::maximumDepth + 1;
    EXPECT_EQ(PropertyListSerialization::value(nestedBinaryArrays(deepest)), nestedValue(deepest));
    EXPECT_EQ(PropertyListSerialization::value(nestedXMLArrays(deepest)), nestedValue(deepest));
    // A small file may repeat a scalar far more often than it holds objects.
    const KeyedValue flags = KeyedValue::array(KeyedValue::Array(1000, KeyedValue::boolean(true)));
    // 1,000 equal flags have to pass both ways, while 100,000 references to one integer are too
    // many above.
    EXPECT_EQ(roundTrip(flags), flags);
}

// Texts as publishers name their Channels: each is kept as a value and as a key.
std::vector<std::pair<const char*, QString>> storedTexts() {
    // U+FEFF at the start of a text is often taken for an encoding signature and dropped. Here it
    // is part of the text and has to stay, whether there is one, two or nothing else.
    const QChar mark(0xFEFF);
    // The long text has 41 UTF-16 units, more than the 14 a binary object's marker byte can count,
    // so its length is stored separately. The short ones use the marker byte.
    return {
        {"a leading byte-order mark", mark + u"Name"_s},
        {"two leading byte-order marks", QString(2, mark) + u"x"_s},
        {"a byte-order mark alone", QString(mark)},
        {"a byte-order mark inside", u"a"_s + mark + u"b"_s},
        {"a long text after a mark", mark + QString(40, u'w')},
        {"emoji and a joined sequence", u"😀 👩\u200D👩\u200D👧 🇫🇷"_s},
        {"right-to-left marks and overrides", u"\u200F\u202Eabc\u202C\u200E"_s},
        {"Hebrew and Arabic", u"שלום عربى"_s},
        {"a combining accent", u"e\u0301"_s},
        {"noncharacters and the replacement character", u"\uFFFE\uFFFF\uFFFD"_s},
        {"controls other than NUL", u"tab\tline\n\u0001"_s},
        {"ASCII", u"Plain"_s},
    };
}

// Whatever the writer writes reads back as it was, through our reader and through libplist, and
// is written again byte for byte.
void expectExactRoundTrip(const KeyedValue& value) {
    const QByteArray written = PropertyListSerialization::binaryData(value);
    const std::optional<KeyedValue> ours = BinaryPropertyListReader::value(written);
    // ASSERT leaves this helper but not the test that called it, so a caller's loop goes on with
    // its next value. It also guards the dereferences below.
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(*ours, value);
    EXPECT_EQ(PropertyListSerialization::libplistValue(written), value);
    EXPECT_EQ(PropertyListSerialization::value(written), value);
    // Writing what was read must give the same bytes, which also catches differences that
    // comparing values might overlook.
    EXPECT_EQ(PropertyListSerialization::binaryData(*ours), written);
}

TEST(PropertyListSerializationTest, EveryTextReadsBackExactlyThroughBothReaders) {
    for (const auto& [name, text] : storedTexts()) {
        SCOPED_TRACE(name);
        KeyedValue keyed;
        // The same text stands as a key, as a value and, on the next line, inside an array, so its
        // decoding is checked in the three places.
        keyed.set(text, KeyedValue::string(text));
        keyed.set(u"after"_s, KeyedValue::array({KeyedValue::string(text)}));
        expectExactRoundTrip(keyed);
    }
}

// Texts of other writers, in forms our writer does not use, read as libplist reads them and
// written so that they read back the same.
TEST(PropertyListSerializationTest, TextsOfOtherWritersReadBackAsTheyWereRead) {
    using namespace test_support;
    using Object = BinaryPlistObject;
    const QChar mark(0xFEFF);
    // The named return type makes the joined text a QByteArray before the lambda returns, even
    // where Qt's string builder makes + lazy and the result would refer to temporaries.
    const auto xml = [](const QByteArray& body) -> QByteArray {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body +
               "</plist>";
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        KeyedValue expected;
    };
    // The first text is seven bytes but three characters: an object marked ASCII is read as UTF-8.
    // FEFF0061 is a mark and the letter a, and the mark is kept as text instead of choosing the
    // byte order. &#xFEFF; and &#65279; are the same character in hexadecimal and decimal. The
    // flags start as 40,000 spaces, of which each run of eight becomes one <false/>, giving 5,000
    // elements.
    const Case cases[] = {
        {"an ASCII object holding two UTF-8 byte-order marks",
         binaryPlist({{Object::Kind::array, {1}, 0, {}},
                      {Object::Kind::asciiString, {}, 0, "\xEF\xBB\xBF\xEF\xBB\xBFx"}}),
         KeyedValue::array({KeyedValue::string(QString(2, mark) + u"x"_s)})},
        {"a UTF-16 text starting with a byte-order mark",
         binaryPlist({{Object::Kind::array, {1}, 0, {}},
                      {Object::Kind::utf16String, {}, 0, QByteArray::fromHex("FEFF0061")}}),
         KeyedValue::array({KeyedValue::string(mark + u"a"_s)})},
        {"an XML text starting with two byte-order marks",
         xml("<array><string>\xEF\xBB\xBF\xEF\xBB\xBFName</string></array>"),
         KeyedValue::array({KeyedValue::string(QString(2, mark) + u"Name"_s)})},
        {"an XML key and text with marks written as references",
         xml("<dict><key>&#xFEFF;k</key><string>&#65279;&#65279;v</string></dict>"),
         KeyedValue::dictionary({{mark + u"k"_s, KeyedValue::string(QString(2, mark) + u"v"_s)}})},
        // Our writer stores the flags as one object referenced 5,000 times, more than our
        // reader follows for a file of a few objects.
        {"an XML array of 5,000 equal flags",
         xml("<array>" + QByteArray(5'000 * 8, ' ').replace("        ", "<false/>") + "</array>"),
         KeyedValue::array(KeyedValue::Array(5'000, KeyedValue::boolean(false)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyedValue read = PropertyListSerialization::value(c.bytes);
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(PropertyListSerialization::libplistValue(c.bytes), c.expected);
        // The forms above come from other writers, so this first turns the value into our own form
        // and then checks that nothing changed on the way.
        expectExactRoundTrip(read);
    }
}

TEST(PropertyListSerializationTest, WritesNothingItsReadersRefuseForTheNumberOfValues) {
    // Equal values everywhere: shared as far as the reader's bounds allow.
    KeyedValue::Array records;
    // 1,000 records use 21,000 scalar values and 2,000 keys, but just four distinct ones: true, 7
    // and the two key names. Storing each once would leave few objects for very many references,
    // so the writer has to balance sharing against what the reader follows.
    for (int index = 0; index < 1'000; ++index) {
        KeyedValue record;
        record.set(u"flag"_s, KeyedValue::boolean(true));
        record.set(u"flags"_s, KeyedValue::array(KeyedValue::Array(20, KeyedValue::integer(7))));
        records.push_back(record);
    }
    expectExactRoundTrip(KeyedValue::array(std::move(records)));
    // The same balance without containers in between: one array and one text, used 20,000 times.
    expectExactRoundTrip(KeyedValue::array(KeyedValue::Array(20'000, KeyedValue::string(u"x"_s))));

    // More values than any read builds: refused before anything is written.
    const KeyedValue tooMany = KeyedValue::array(
        KeyedValue::Array(PropertyListBounds::maximumObjects, KeyedValue::boolean(true)));
    // The flags alone reach maximumObjects, and the array holding them is one value more.
    EXPECT_EQ(writeFailure(tooMany), PropertyListError::Case::tooLarge);
}

TEST(PropertyListSerializationTest, ReadsWhatItWritesWithSharedKeysAndScalars) {
    // Many small records whose keys and values repeat, which the writer stores once each.
    KeyedValue::Array records;
    // The index makes the ids distinct while the other scalars repeat. Counting keys, values and
    // the outer array, the list makes about 260,000 references; with each dictionary stored
    // separately there are about 60,000 objects, so heavy but ordinary sharing must stay within
    // the reader's bounds.
    for (int index = 0; index < 20'000; ++index) {
        KeyedValue record;
        record.set(u"id"_s, KeyedValue::integer(index));
        record.set(u"displayName"_s, KeyedValue::string(u"Channel"_s));
        record.set(u"isRemoved"_s, KeyedValue::boolean(true));
        record.set(u"version"_s, KeyedValue::integer(0));
        KeyedValue address;
        address.set(u"relative"_s, KeyedValue::string(u"https://example.com/"_s));
        record.set(u"installURL"_s, address);
        records.push_back(record);
    }
    const KeyedValue value = KeyedValue::array(std::move(records));
    EXPECT_EQ(roundTrip(value), value);
}

TEST(PropertyListSerializationTest, StoredInstantsReadBackExactlyAndStayWithinMicroseconds) {
    // A fixed seed gives the same instants on each run, so a failure can be repeated.
    QRandomGenerator random(20'240'301);
    std::vector<Instant> instants;
    std::vector<Instant> stored;
    double largestDistance = 0;
    for (int index = 0; index < 20'000; ++index) {
        // Whole milliseconds as the clock gives them, and arbitrary doubles, from 2001 to 2069.
        const double seconds = referenceDate + random.bounded(2'147'483'647.0);
        const Instant instant = index % 2 == 0
                                    ? Instant::fromMilliseconds(std::llround(seconds * 1000))
                                    : Instant::fromSecondsSince1970(seconds);
        instants.push_back(instant);
        stored.push_back(PropertyListSerialization::storedInstant(instant));
        largestDistance = std::max(largestDistance, std::abs(stored.back().secondsSince(instant)));
        // Rounding a rounded instant must change nothing, or a date would drift a little with each
        // load and save. ASSERT stops at the first miss instead of reporting up to 20,000.
        ASSERT_EQ(PropertyListSerialization::storedInstant(stored.back()), stored.back())
            << "not idempotent at " << instant.secondsSince1970;
    }

    // The unrounded instants are written and the rounded ones expected, which shows that
    // storedInstant predicts what the writer really does.
    EXPECT_EQ(roundTrip(dateArray(instants)), dateArray(stored));
    // Near 2069 neighbouring doubles lie about half a microsecond apart, so converting to
    // microseconds and back can cost slightly more than the rounding itself.
    EXPECT_LE(largestDistance, 4e-6);
}

TEST(PropertyListSerializationTest, ClampsInstantsToTheRangeLibplistKeeps) {
    struct Case {
        const char* name;
        double seconds;
        double stored;
    };
    // Before 2001 a fraction is dropped by rounding: -10.6 becomes -11, where cutting toward zero
    // would give -10. The Unix epoch is 978,307,200 seconds before the reference date, well inside
    // the range, and stays. Values outside, infinities included, move to the nearer end. NaN is
    // neither below nor above an end, so it gets a fixed value, the reference date.
    const Case cases[] = {
        {"reference date", referenceDate, referenceDate},
        {"whole second before 2001", referenceDate - 86'400, referenceDate - 86'400},
        {"fraction before 2001 rounds to the second", referenceDate - 10.6, referenceDate - 11},
        {"the Unix epoch", 0, 0},
        {"earliest", earliest, earliest},
        {"far past", -1e12, earliest},
        {"minus infinity", -std::numeric_limits<double>::infinity(), earliest},
        {"far future", 1e15, latest},
        {"plus infinity", std::numeric_limits<double>::infinity(), latest},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), referenceDate},
    };
    std::vector<Instant> instants;
    for (const Case& c : cases) {
        const Instant stored =
            PropertyListSerialization::storedInstant(Instant::fromSecondsSince1970(c.seconds));
        // The tolerance is needed for the latest instant, whose .999999 has no exact double at
        // that size.
        EXPECT_NEAR(stored.secondsSince1970, c.stored, 2e-6) << c.name;
        instants.push_back(stored);
    }
    // The clamped instants, both ends of the range included, have to come back from the bytes
    // exactly, without the tolerance used above.
    EXPECT_EQ(roundTrip(dateArray(instants)), dateArray(instants));
}

} // namespace
} // namespace orrisweave
