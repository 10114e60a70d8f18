/*
 * Decodes the layout of a bplist00 buffer on demand, handing out numbers and views into the buffer
 * instead of built values. The constructor reads the trailer and fixes the bounds that later calls
 * rely on. A lookup then goes from an object number through the offset table to a marker byte, and
 * from there to a length and the start of the content. Objects are checked only when they are
 * asked for, so a successful construction says nothing about a damaged object further in.
 */
#include "core/library/binary_property_list.h"

#include "core/library/property_list.h"

#include <QtEndian>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr qsizetype headerLength = 8;
constexpr qsizetype trailerLength = 32;

[[noreturn]] void throwUnreadable(const char* detail) {
    throw PropertyListError(PropertyListError::Case::unreadable,
                            u"binary property list: "_s + QString::fromLatin1(detail));
}

} // namespace

bool BinaryPropertyListTable::isBinary(QByteArrayView bytes) {
    // Whatever libplist might take for a binary property list, whichever version it names.
    return bytes.startsWith("bplist");
}

BinaryPropertyListTable::BinaryPropertyListTable(QByteArrayView bytes) : bytes_(bytes) {
    // The size test comes before the trailer is located, so the trailer position cannot be
    // negative. The minimum is 8 + 1 + 32 = 41 bytes.
    if (!bytes.startsWith("bplist00") || bytes.size() < headerLength + 1 + trailerLength) {
        throwUnreadable("no bplist00 header and trailer");
    }
    const qsizetype trailer = bytes.size() - trailerLength;
    offsetWidth_ = int(number(trailer + 6, 1));
    referenceWidth_ = int(number(trailer + 7, 1));
    objectCount_ = number(trailer + 8, 8);
    topObject_ = number(trailer + 16, 8);
    const std::uint64_t offsetTable = number(trailer + 24, 8);
    if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8) {
        throwUnreadable("offset or reference width out of range");
    }
    // Compared while still unsigned: a huge 64-bit offset would turn negative once cast to
    // qsizetype.
    if (offsetTable <= std::uint64_t(headerLength) || offsetTable >= std::uint64_t(trailer)) {
        throwUnreadable("offset table outside the file");
    }
    offsetTable_ = qsizetype(offsetTable);
    // Whole entries that fit between the table and the trailer: 10 bytes at width 3 hold 3.
    // Capping the object count here keeps the multiplication in offsetOf from overflowing.
    const std::uint64_t tableRoom = std::uint64_t(trailer - offsetTable_) / offsetWidth_;
    if (objectCount_ == 0 || objectCount_ > tableRoom || topObject_ >= objectCount_) {
        throwUnreadable("object count or top object out of range");
    }
}

std::uint64_t BinaryPropertyListTable::number(qsizetype at, int width) const {
    // Subtracting instead of adding avoids overflow, and a position past the end gives a negative
    // remainder, which any positive width exceeds.
    if (at < 0 || width > bytes_.size() - at) {
        throwUnreadable("a number runs past the end");
    }
    const uchar* const first = reinterpret_cast<const uchar*>(bytes_.data()) + at;
    switch (width) {
    case 1:
        return *first;
    case 2:
        return qFromBigEndian<quint16>(first);
    case 4:
        return qFromBigEndian<quint32>(first);
    case 8:
        return qFromBigEndian<quint64>(first);
    default:
        break;
    }
    // Widths without a native type, such as 3, are gathered byte by byte: 01 02 03 gives 0x010203.
    std::uint64_t value = 0;
    for (int index = 0; index < width; ++index) {
        value = (value << 8) | first[index];
    }
    return value;
}

qsizetype BinaryPropertyListTable::offsetOf(std::uint64_t object) const {
    if (object >= objectCount_) {
        throwUnreadable("a reference past the last object");
    }
    const std::uint64_t offset =
        number(offsetTable_ + qsizetype(object) * offsetWidth_, offsetWidth_);
    // The marker must lie after the header and before the offset table, so later subtractions from
    // offsetTable_ start from a valid position.
    if (offset < std::uint64_t(headerLength) || offset >= std::uint64_t(offsetTable_)) {
        throwUnreadable("an object outside the object area");
    }
    return qsizetype(offset);
}

BinaryPropertyListTable::Sized BinaryPropertyListTable::sized(qsizetype markerAt) const {
    const std::uint64_t marker = number(markerAt, 1);
    if ((marker & 0xF) != 0xF) {
        return {markerAt + 1, marker & 0xF};
    }
    const std::uint64_t lengthMarker = number(markerAt + 1, 1);
    // Low bits of 0 to 3 mean 1, 2, 4 or 8 bytes, the most a 64-bit count can take. For example,
    // 5F 10 14 is an ASCII text of 20 characters starting three bytes after its marker.
    if ((lengthMarker & 0xF0) != 0x10 || (lengthMarker & 0xF) > 3) {
        throwUnreadable("a length that is no integer");
    }
    const int width = 1 << (lengthMarker & 0xF);
    return {markerAt + 2 + width, number(markerAt + 2, width)};
}

std::uint8_t BinaryPropertyListTable::marker(std::uint64_t object) const {
    return std::uint8_t(number(offsetOf(object), 1));
}

QByteArrayView BinaryPropertyListTable::fixedContent(std::uint64_t object, qsizetype width) const {
    const qsizetype start = offsetOf(object) + 1;
    if (width > offsetTable_ - start) {
        throwUnreadable("a value runs past the object area");
    }
    return bytes_.sliced(start, width);
}

QByteArrayView BinaryPropertyListTable::sizedContent(std::uint64_t object, int unitWidth) const {
    const Sized size = sized(offsetOf(object));
    // The start is tested first because a negative difference would become a huge unsigned room.
    // Dividing the room avoids overflow from multiplying an unchecked count.
    if (size.start > offsetTable_ ||
        size.count > std::uint64_t(offsetTable_ - size.start) / unitWidth) {
        throwUnreadable("a text or data runs past the object area");
    }
    return bytes_.sliced(size.start, qsizetype(size.count) * unitWidth);
}

BinaryPropertyListTable::Kind BinaryPropertyListTable::kind(std::uint64_t object) const {
    switch (marker(object) >> 4) {
    case 0x1:
        return Kind::integer;
    case 0x4:
        return Kind::data;
    case 0x5:
    case 0x6:
        return Kind::string;
    case 0xA:
        return Kind::array;
    case 0xC:
        return Kind::set;
    case 0xD:
        return Kind::dictionary;
    default:
        return Kind::other;
    }
}

std::optional<BinaryPropertyListTable::Container>
BinaryPropertyListTable::container(std::uint64_t object) const {
    const qsizetype markerAt = offsetOf(object);
    const std::uint64_t type = number(markerAt, 1) >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) {
        return std::nullopt;
    }
    const Sized size = sized(markerAt);
    const std::uint64_t room =
        size.start >= offsetTable_ ? 0 : std::uint64_t(offsetTable_ - size.start) / referenceWidth_;
    const std::uint64_t count = type == 0xD ? size.count * 2 : size.count;
    // Both tests are needed: a dictionary count of 2^63 doubles to 0 and would pass the second
    // alone.
    if (size.count > room || count > room) {
        throwUnreadable("a container runs past the object area");
    }
    return Container{size.start, count, type == 0xD};
}

std::uint64_t BinaryPropertyListTable::reference(const Container& container,
                                                 std::uint64_t index) const {
    // The index must be below container.count. In a dictionary of 3 entries the count is 6, and
    // the key at index 1 has its value at index 4.
    const std::uint64_t object =
        number(container.firstReference + qsizetype(index) * referenceWidth_, referenceWidth_);
    if (object >= objectCount_) {
        throwUnreadable("a reference past the last object");
    }
    return object;
}

std::optional<QByteArrayView> BinaryPropertyListTable::asciiText(std::uint64_t object) const {
    if ((marker(object) >> 4) != 0x5) {
        return std::nullopt;
    }
    return sizedContent(object, 1);
}

bool BinaryPropertyListTable::isTextWithoutNul(std::uint64_t object) const {
    const std::uint64_t type = marker(object) >> 4;
    if (type != 0x5 && type != 0x6) {
        return false;
    }
    if (type == 0x5) {
        return !sizedContent(object, 1).contains('\0');
    }
    const QByteArrayView units = sizedContent(object, 2);
    // Steps by whole units, since zero bytes from neighbouring units may touch: 01 00 00 41 holds
    // no NUL.
    for (qsizetype at = 0; at < units.size(); at += 2) {
        if (units[at] == 0 && units[at + 1] == 0) {
            return false;
        }
    }
    return true;
}

} // namespace orrisweave
