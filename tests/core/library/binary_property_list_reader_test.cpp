/*
 * Holds the reader of binary property lists against libplist over a table of inputs, some produced
 * by PropertyListSerialization and others put together object by object. The small builders each
 * make one object, and arrayOf() or binaryPlist() turns them into a whole file with header, offset
 * table and trailer. For each input the test compares three answers: libplist's own, that of
 * PropertyListSerialization::value(), and that of BinaryPropertyListReader::value(), which may
 * decline by returning nothing. The first two must agree down to the error case, and the third
 * must match them whenever it answers.
 */
#include "core/library/binary_property_list_reader.h"
#include "core/library/property_list.h"
#include "tests/support/hostile_property_lists.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <variant>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using Object = test_support::BinaryPlistObject;
using test_support::binaryPlist;
// A value, or the case of the error that refused the bytes.
using Outcome = std::variant<KeyedValue, PropertyListError::Case>;

// Turns a thrown refusal into a plain value, so two readings can be compared with == whether they
// succeeded or failed. Another kind of exception is not caught and fails the test.
template <typename Read> Outcome outcomeOf(Read read) {
    try {
        return read();
    } catch (const PropertyListError& error) {
        return error.errorCase();
    }
}

// Takes the highest byte first: the value 0x0102 at width 4 is shifted by 24, 16, 8 and 0 and
// gives 00 00 01 02. The width may be at most 8, and a value too big for it loses its upper bytes.
QByteArray bigEndian(std::uint64_t value, int width) {
    QByteArray bytes;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(char((value >> shift) & 0xFF));
    }
    return bytes;
}

// The bytes go in as given, marker included, which is how the table gets malformed objects. A
// plain literal ends at its first NUL when it becomes a QByteArray, so contents with zero bytes
// are built with fromHex() or an explicit length.
Object raw(QByteArray bytes) {
    return {Object::Kind::raw, {}, 0, std::move(bytes)};
}
// References are object numbers, counted from 0 for the top object, so array({0}) as the only
// object holds itself.
Object array(std::vector<std::uint64_t> references) {
    return {Object::Kind::array, std::move(references), 0, {}};
}
// All keys come first, then all values in the same order: {1, 1, 2, 3} maps key 1 to object 2 and
// again to object 3.
Object dictionary(std::vector<std::uint64_t> references) {
    return {Object::Kind::dictionary, std::move(references), 0, {}};
}
Object ascii(QByteArray text) {
    return {Object::Kind::asciiString, {}, 0, std::move(text)};
}
// Takes two bytes for each UTF-16 unit, high byte first, so a character beyond the basic plane
// needs four.
Object utf16(QByteArray bigEndianUnits) {
    return {Object::Kind::utf16String, {}, 0, std::move(bigEndianUnits)};
}
// The marker 0x33 stands for a date, followed by the eight bytes of a double. bit_cast keeps the
// exact bit pattern, which lets the table pass NaN as well.
Object date(double secondsSince2001) {
    return raw("\x33" + bigEndian(std::bit_cast<std::uint64_t>(secondsSince2001), 8));
}
// An array of the given objects, each referenced once.
QByteArray arrayOf(std::vector<Object> items, int referenceWidth = 4, int offsetWidth = 4) {
    std::vector<std::uint64_t> references;
    for (std::uint64_t index = 1; index <= items.size(); ++index) {
        references.push_back(index);
    }
    // The array becomes object 0 and moves the items up by one, which is why the references start
    // at 1: two items give {1, 2}.
    items.insert(items.begin(), array(std::move(references)));
    return binaryPlist(items, referenceWidth, offsetWidth);
}

// Mixes values that the format stores differently: plain ASCII beside text with umlauts and a
// surrogate pair, integers of one byte, of four and negative ones of eight, empty text and data,
// and empty containers. The data value is given its length of 9 because it starts with a NUL.
KeyedValue everyKindWritten() {
    KeyedValue value;
    value.set(u"text"_s, KeyedValue::string(u"Grüße, 世界 😀"_s));
    value.set(u"ascii"_s, KeyedValue::string(u"plain"_s));
    value.set(u"empty"_s, KeyedValue::string({}));
    value.set(u"schlüssel"_s, KeyedValue::boolean(true));
    value.set(u"no"_s, KeyedValue::boolean(false));
    value.set(u"integers"_s,
              KeyedValue::array({KeyedValue::integer(0), KeyedValue::integer(255),
                                 KeyedValue::integer(65'536), KeyedValue::integer(-1),
                                 KeyedValue::integer(std::numeric_limits<std::int64_t>::min())}));
    value.set(u"reals"_s, KeyedValue::array({KeyedValue::real(0.5), KeyedValue::real(0.1),
                                             KeyedValue::real(-1e300)}));
    value.set(u"dates"_s,
              KeyedValue::array({KeyedValue::date(Instant::fromSecondsSince1970(1'700'000'000.25)),
                                 KeyedValue::date(Instant::fromSecondsSince1970(86'400))}));
    value.set(u"data"_s, KeyedValue::data(QByteArray("\0\x01\xff bytes", 9)));
    value.set(u"none"_s, KeyedValue::data({}));
    value.set(u"nested"_s, KeyedValue::array({KeyedValue::dictionary(), KeyedValue::array()}));
    return value;
}

// 70,000 distinct integers: references and offsets take 3 bytes.
QByteArray manyObjects() {
    KeyedValue::Array items;
    // Object numbers reach 70,000 and pass 65,535, the most that two bytes can hold, but stay far
    // below the limit of three.
    for (int index = 0; index < 70'000; ++index) {
        items.push_back(KeyedValue::integer(index));
    }
    return PropertyListSerialization::binaryData(KeyedValue::array(std::move(items)));
}

QByteArray largeData() {
    KeyedValue value;
    // 17 MiB are 17,825,792 bytes, more than the 16,777,215 a 3-byte offset can express, so
    // whatever lies behind the data needs a 4-byte one.
    value.set(u"manifest"_s, KeyedValue::data(QByteArray(17 * 1024 * 1024, 'm')));
    value.set(u"after"_s, KeyedValue::string(u"past 16 MiB"_s));
    return PropertyListSerialization::binaryData(value);
}

// The trailer is the last 32 bytes of the file. Its byte 6 gives the width of an offset and byte 7
// the width of a reference; in a file of 100 bytes, index 6 is byte 74.
int trailerByte(const QByteArray& bytes, int index) {
    return bytes[bytes.size() - 32 + index];
}

TEST(BinaryPropertyListReaderTest, TakesAndRefusesExactlyWhatLibplistDoes) {
    const QByteArray written = PropertyListSerialization::binaryData(everyKindWritten());
    const QByteArray many = manyObjects();
    // Makes sure that the big inputs really have the widths they are in the table for; otherwise
    // those rows would pass without testing them.
    ASSERT_EQ(trailerByte(many, 6), 3);
    ASSERT_EQ(trailerByte(many, 7), 3);
    const QByteArray large = largeData();
    ASSERT_EQ(trailerByte(large, 6), 4);

    // The file that the next inputs damage one byte at a time. The header takes bytes 0 to 7, the
    // array 8 to 10, the integer 11 and 12 and the text 13 to 18. Three 1-byte offsets follow at
    // 19, then the trailer at 22, which makes 54 bytes.
    const QByteArray small = arrayOf({raw("\x10\x07"), ascii("seven")}, 1, 1);
    QByteArray offsetInHeader = small;
    // The byte just before the trailer is the offset of the last object, the text; 2 points into
    // the signature.
    offsetInHeader[offsetInHeader.size() - 32 - 1] = char(2);
    QByteArray offsetPastObjects = small;
    // Gives 54 - 32 - 3 = 19, where the offset table starts and so the first position behind the
    // objects.
    offsetPastObjects[offsetPastObjects.size() - 32 - 1] = char(small.size() - 32 - 3);
    QByteArray tablePastEnd = small;
    // The last byte of the trailer is the low byte of the table's position; 127 lies beyond the 54
    // bytes.
    tablePastEnd[tablePastEnd.size() - 1] = char(0x7F);
    QByteArray referencePastLast = small;
    // Byte 10 is the array's second reference, and only objects 0 to 2 exist.
    referencePastLast[10] = char(9);
    QByteArray version01 = small;
    version01[7] = '1';

    enum class Path { reader, libplist };
    struct Case {
        const char* name;
        QByteArray bytes;
        // Says who has to deal with the bytes: with reader, BinaryPropertyListReader must return a
        // value itself; with libplist, it must return nothing, whether libplist then takes the
        // bytes or refuses them.
        Path path;
        // Whether libplist gives a value and not an error.
        bool taken;
    };
    // Several rows stand in pairs around a limit: arrays nested to maximumDepth + 1 pass and + 2
    // are refused, and one integer referenced 1,000 times passes where 100,000 times is refused.
    // In a marker, a low half of F puts the length in an integer behind it: 4F 10 14 is data of
    // 0x14, that is 20 bytes.
    const Case cases[] = {
        // What our writer writes, read without libplist.
        {"every kind our writer writes", written, Path::reader, true},
        {"70,000 objects, 3-byte references and offsets", many, Path::reader, true},
        {"a 17 MiB data value, 4-byte offsets", large, Path::reader, true},
        {"1-, 2-, 4- and 8-byte integers",
         arrayOf({raw("\x10\xFF"), raw("\x11\xFF\xFE"), raw(QByteArray::fromHex("1280000001")),
                  raw("\x13" + bigEndian(~std::uint64_t(0), 8))}),
         Path::reader, true},
        {"4- and 8-byte reals",
         arrayOf({raw("\x22" + bigEndian(std::bit_cast<std::uint32_t>(0.1F), 4)),
                  raw("\x23" + bigEndian(std::bit_cast<std::uint64_t>(-2.5), 8))}),
         Path::reader, true},
        {"dates before and after 2001, with fractions",
         arrayOf({date(0), date(0.5), date(-0.5), date(-1.25), date(1e9 + 0.123456),
                  date(-2147483648.0), date(2147483647.9), date(123.9999999)}),
         Path::reader, true},
        {"an ASCII text holding bytes above 127",
         arrayOf({ascii("caf\xC3\xA9"), ascii("caf\xE9"), ascii("\xFF\xFE")}), Path::reader, true},
        {"UTF-16 keys and texts with a surrogate pair",
         binaryPlist({dictionary({1, 2}), utf16(QByteArray("\0k\xD8\x3D\xDE\x00", 6)),
                      utf16(QByteArray("\x00\xE9\x4E\x16\xFF\xFD", 6))}),
         Path::reader, true},
        {"a UTF-16 text starting with a byte-order mark",
         arrayOf({utf16(QByteArray::fromHex("FEFF0061FEFF"))}), Path::reader, true},
        {"a repeated dictionary key",
         binaryPlist({dictionary({1, 1, 2, 3}), ascii("a"), raw("\x10\x01"), raw("\x10\x02")}),
         Path::reader, true},
        {"1-byte references and offsets", small, Path::reader, true},
        {"8-byte references and offsets", arrayOf({raw("\x10\x07"), ascii("seven")}, 8, 8),
         Path::reader, true},
        {"lengths in a following integer",
         arrayOf({raw("\x4F\x10\x14" + QByteArray(20, 'd')), ascii(QByteArray(40, 't')),
                  raw(QByteArray::fromHex("6F110010") + QByteArray(32, 'u'))}),
         Path::reader, true},
        {"one integer referenced 1,000 times",
         binaryPlist({array(std::vector<std::uint64_t>(1000, 1)), raw("\x10\x05")}, 2),
         Path::reader, true},
        {"arrays nested as deep as allowed",
         test_support::nestedBinaryArrays(PropertyListSerialization::maximumDepth + 1),
         Path::reader, true},
        // What our writer never writes, left to libplist.
        {"a set", binaryPlist({raw(QByteArray::fromHex("C100000001")), raw("\x10\x01")}),
         Path::libplist, true},
        {"a null", arrayOf({raw(QByteArray(1, '\0'))}), Path::libplist, false},
        {"a fill byte", arrayOf({raw("\x0F")}), Path::libplist, false},
        {"a UID", arrayOf({raw("\x80\x01")}), Path::libplist, false},
        {"a 16-byte integer", arrayOf({raw("\x14" + bigEndian(1, 8) + bigEndian(2, 8))}),
         Path::libplist, true},
        {"a 2-byte real", arrayOf({raw("\x21\x01\x02")}), Path::libplist, false},
        {"a date beyond 32-bit seconds", arrayOf({date(1e10)}), Path::libplist, true},
        {"a date that is not a number", arrayOf({date(std::numeric_limits<double>::quiet_NaN())}),
         Path::libplist, true},
        {"a data length in a 16-byte integer",
         arrayOf({raw("\x4F\x14" + bigEndian(0, 8) + bigEndian(3, 8) + "abc")}), Path::libplist,
         true},
        {"an unpaired surrogate", arrayOf({utf16(QByteArray("\0a\xD8\x00\0b", 6))}), Path::libplist,
         true},
        {"an empty UTF-16 text", arrayOf({utf16({})}), Path::libplist, false},
        {"5-byte references", arrayOf({raw("\x10\x07")}, 5), Path::libplist, true},
        // Refused, by the bounds or by libplist, as before.
        {"the signature only", "bplist00", Path::libplist, false},
        {"cut in the objects", written.left(20), Path::libplist, false},
        {"cut in the trailer", written.left(written.size() - 4), Path::libplist, false},
        {"another version", version01, Path::libplist, false},
        {"an offset table past the end", tablePastEnd, Path::libplist, false},
        {"an offset inside the header", offsetInHeader, Path::libplist, false},
        {"an offset past the objects", offsetPastObjects, Path::libplist, false},
        {"a reference past the last object", referencePastLast, Path::libplist, false},
        {"an array holding itself", binaryPlist({array({0})}), Path::libplist, false},
        {"two arrays holding each other", binaryPlist({array({1}), array({0})}), Path::libplist,
         false},
        {"an array reached twice", test_support::doublingBinaryArrays(3), Path::libplist, false},
        {"arrays nested one level too deep",
         test_support::nestedBinaryArrays(PropertyListSerialization::maximumDepth + 2),
         Path::libplist, false},
        {"one integer 100,000 times",
         binaryPlist({array(std::vector<std::uint64_t>(100'000, 1)), raw("\x10\x05")}),
         Path::libplist, false},
        {"a NUL in a text", arrayOf({ascii(QByteArray("a\0b", 3))}), Path::libplist, false},
        {"a NUL in a UTF-16 key",
         binaryPlist({dictionary({1, 2}), utf16(QByteArray("\0a\0\0", 4)), raw("\x10\x01")}),
         Path::libplist, false},
        {"a key that is no text", binaryPlist({dictionary({1, 1}), raw("\x10\x01")}),
         Path::libplist, false},
        {"an array counting past the objects",
         binaryPlist({raw(QByteArray::fromHex("AF10FF00000000"))}), Path::libplist, false},
        {"data running past the objects", arrayOf({raw("\x4F\x10\xFF" + QByteArray(4, 'd'))}),
         Path::libplist, false},
        {"an integer running past the objects", arrayOf({raw("\x13\x01\x02")}), Path::libplist,
         false},
        {"an unknown marker", arrayOf({raw("\x70")}), Path::libplist, false},
    };
    for (const Case& c : cases) {
        // libplist's own answer is the yardstick for the other two. Checking it against the table
        // first keeps a row from passing when all three change together.
        const Outcome expected =
            outcomeOf([&] { return PropertyListSerialization::libplistValue(c.bytes); });
        EXPECT_EQ(std::holds_alternative<KeyedValue>(expected), c.taken) << c.name;
        // The ordinary entry point must give the same value or the same error case, whichever path
        // it takes inside.
        EXPECT_EQ(outcomeOf([&] { return PropertyListSerialization::value(c.bytes); }), expected)
            << c.name;
        // An empty result means that the reader leaves the bytes alone, not that they are bad: a
        // set, for example, is declined here and still read by libplist.
        const std::optional<KeyedValue> read = BinaryPropertyListReader::value(c.bytes);
        EXPECT_EQ(read.has_value(), c.path == Path::reader) << c.name;
        if (read) {
            EXPECT_EQ(Outcome(*read), expected) << c.name;
        }
    }
}

} // namespace
} // namespace orrisweave
