#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace orrisweave::test_support {

// One object of a hand-made binary property list: a container holding references to other
// objects by index, or a scalar.
struct BinaryPlistObject {
    // A UTF-16 string's text holds its big-endian code units; a raw object's text holds its
    // bytes, marker included, as they are written.
    enum class Kind { array, dictionary, integer, asciiString, utf16String, raw };

    Kind kind = Kind::array;
    // Arrays: the items; dictionaries: the keys, then the values.
    std::vector<std::uint64_t> references;
    std::int64_t integer = 0;
    QByteArray text;
};

// The bytes of a binary property list ("bplist00") of exactly these objects, in this order, with
// object 0 at the top, references `referenceWidth` bytes wide and offsets `offsetWidth` bytes
// wide. Nothing is shared or checked beyond what the objects say, so any shape the format allows
// can be made.
QByteArray binaryPlist(const std::vector<BinaryPlistObject>& objects, int referenceWidth = 4,
                       int offsetWidth = 4);

// `levels` arrays, each holding only the next; the innermost one is empty.
QByteArray nestedBinaryArrays(int levels);
// The same nesting as an XML property list.
QByteArray nestedXMLArrays(int levels);
// `levels` arrays, each holding the next one twice: a few hundred bytes that expand to
// 2^levels arrays.
QByteArray doublingBinaryArrays(int levels);
// A storage file whose "channels" lists one integer `count` times (a single shared object), with
// a version and an empty list of legacy Channels.
QByteArray integerChannelsStorageFile(int count);

} // namespace orrisweave::test_support
