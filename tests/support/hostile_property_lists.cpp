/*
 * Writes binary property lists object by object and builds deeply nested or heavily shared ones on
 * top of that. Objects name each other by their index in the list, so a reference can point
 * forward to an object not yet written. The offset table, written after the objects, turns an
 * index into a byte position, and the trailer tells a reader where that table starts.
 */
#include "tests/support/hostile_property_lists.h"

namespace orrisweave::test_support {

namespace {

using Kind = BinaryPlistObject::Kind;

// Big-endian: 0x0102 at width 2 gives 01 02. Higher bytes that do not fit the width are dropped
// silently.
void appendNumber(QByteArray& bytes, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(char((value >> shift) & 0xFF));
    }
}

// A marker with its length in the low bits, or followed by an 8-byte integer holding it.
void appendMarker(QByteArray& bytes, int type, std::uint64_t length) {
    // An array of 14 items gets the single byte 0xAE; one of 15 gets 0xAF, then 0x13 and the
    // eight-byte count.
    if (length < 15) {
        bytes.append(char((type << 4) | int(length)));
        return;
    }
    bytes.append(char((type << 4) | 0xF));
    bytes.append(char(0x13));
    appendNumber(bytes, length, 8);
}

void appendObject(QByteArray& bytes, const BinaryPlistObject& object, int referenceWidth) {
    switch (object.kind) {
    case Kind::array:
    case Kind::dictionary: {
        const bool dictionary = object.kind == Kind::dictionary;
        // A dictionary counts pairs, so six references give a length of 3.
        appendMarker(bytes, dictionary ? 0xD : 0xA,
                     dictionary ? object.references.size() / 2 : object.references.size());
        for (const std::uint64_t reference : object.references) {
            appendNumber(bytes, reference, referenceWidth);
        }
        return;
    }
    case Kind::integer:
        // The low digit is a power of two: 2^3, an eight-byte integer.
        bytes.append(char(0x13));
        appendNumber(bytes, std::uint64_t(object.integer), 8);
        return;
    case Kind::asciiString:
        appendMarker(bytes, 0x5, std::uint64_t(object.text.size()));
        bytes.append(object.text);
        return;
    case Kind::utf16String:
        // The length counts two-byte code units, not bytes.
        appendMarker(bytes, 0x6, std::uint64_t(object.text.size() / 2));
        bytes.append(object.text);
        return;
    case Kind::raw:
        bytes.append(object.text);
        return;
    }
}

BinaryPlistObject array(std::vector<std::uint64_t> references) {
    return {Kind::array, std::move(references), 0, {}};
}

BinaryPlistObject text(const char* value) {
    return {Kind::asciiString, {}, 0, QByteArray(value)};
}

} // namespace

QByteArray binaryPlist(const std::vector<BinaryPlistObject>& objects, int referenceWidth,
                       int offsetWidth) {
    QByteArray bytes("bplist00");
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects.size());
    for (const BinaryPlistObject& object : objects) {
        // The first offset is 8, just past the header.
        offsets.push_back(std::uint64_t(bytes.size()));
        appendObject(bytes, object, referenceWidth);
    }
    const std::uint64_t offsetTable = std::uint64_t(bytes.size());
    for (const std::uint64_t offset : offsets) {
        appendNumber(bytes, offset, offsetWidth);
    }
    // Starts the 32-byte trailer: 6 bytes of zeros, two width bytes and three eight-byte numbers.
    bytes.append(6, '\0');
    bytes.append(char(offsetWidth));
    bytes.append(char(referenceWidth));
    appendNumber(bytes, objects.size(), 8);
    appendNumber(bytes, 0, 8);
    appendNumber(bytes, offsetTable, 8);
    return bytes;
}

// With 3 levels, object 0 holds 1, object 1 holds 2, and object 2 is empty. Zero levels still
// gives one empty array.
QByteArray nestedBinaryArrays(int levels) {
    std::vector<BinaryPlistObject> objects;
    objects.reserve(std::size_t(levels));
    for (int level = 0; level + 1 < levels; ++level) {
        objects.push_back(array({std::uint64_t(level + 1)}));
    }
    objects.push_back(array({}));
    return binaryPlist(objects);
}

QByteArray nestedXMLArrays(int levels) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // One level takes 15 bytes, 7 to open and 8 to close.
    xml.reserve(xml.size() + levels * 15 + 10);
    for (int level = 0; level < levels; ++level) {
        xml += "<array>";
    }
    for (int level = 0; level < levels; ++level) {
        xml += "</array>";
    }
    return xml + "</plist>\n";
}

QByteArray doublingBinaryArrays(int levels) {
    std::vector<BinaryPlistObject> objects;
    for (int level = 0; level + 1 < levels; ++level) {
        const auto next = std::uint64_t(level + 1);
        objects.push_back(array({next, next}));
    }
    objects.push_back(array({}));
    // One-byte references reach index 255, so at most 256 levels keep distinct indices. Three
    // levels expand to 1 + 2 + 4 = 7 arrays.
    return binaryPlist(objects, 1);
}

// Object 4 serves both as the version and as each channel, so another channel costs one byte.
QByteArray integerChannelsStorageFile(int count) {
    // 0: root, 1-3: keys, 4: version 1, 5: channels, 6: no legacy Channels.
    std::vector<BinaryPlistObject> objects{
        {Kind::dictionary, {1, 2, 3, 4, 5, 6}, 0, {}},
        text("version"),
        text("channels"),
        text("pendingLegacyChannels"),
        {Kind::integer, {}, 1, {}},
        array(std::vector<std::uint64_t>(std::size_t(count), 4)),
        array({}),
    };
    return binaryPlist(objects, 1);
}

} // namespace orrisweave::test_support
