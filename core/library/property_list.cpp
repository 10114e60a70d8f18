/*
 * Converts keyed values to property-list bytes and back, and settles how dates and text survive
 * the trip. Writing goes straight to the binary writer. Reading checks the size, tries the binary
 * reader, and otherwise runs the bounds check, lets libplist build its tree and copies that tree
 * recursively into keyed values before freeing it. Dates pass through the same rounding to
 * storable microseconds in both directions, so a date that was read is written back with the same
 * value.
 */
#include "core/library/property_list.h"

#include "core/library/binary_property_list_reader.h"
#include "core/library/binary_property_list_writer.h"
#include "core/library/property_list_bounds.h"

#include <QStringBuilder>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <plist/plist.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

PropertyListError::PropertyListError(Case errorCase, QString detail)
    : case_(errorCase), detail_(std::move(detail)) {}

PropertyListError PropertyListError::nestedTooDeeply() {
    return PropertyListError(
        Case::tooDeep, u"more than "_s % QString::number(PropertyListSerialization::maximumDepth) %
                           u" levels of arrays and dictionaries"_s);
}

// Chosen by the case alone; the detail never enters this text. With no default label, compilers
// can warn when a new case has no sentence here.
QString PropertyListError::errorDescription() const {
    switch (case_) {
    case Case::unreadable:
        return u"The data couldn\u2019t be read because it isn\u2019t in the correct format."_s;
    case Case::tooLarge:
        return u"The data is too large to be kept as a property list."_s;
    case Case::tooDeep:
        return u"The data couldn\u2019t be read or written because it is nested too deeply."_s;
    case Case::unwritableText:
        return u"The data couldn\u2019t be saved because a text holds a character that cannot "
               u"be stored."_s;
    }
    return {};
}

namespace {

// plist_free releases a node with everything below it, so only a root may be owned this way;
// children reached while walking the tree stay plain pointers.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using OwnedNode = std::unique_ptr<void, NodeDeleter>;

// Memory that libplist hands out for the caller to release.
struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T> using Malloced = std::unique_ptr<T, MallocDeleter>;

constexpr std::int64_t microsecondsPerSecond = 1'000'000;
// 2001-01-01T00:00:00Z, the origin of property-list dates, in seconds since 1970.
constexpr double referenceDate = 978'307'200;
constexpr std::int64_t earliestMicroseconds =
    std::int64_t(std::numeric_limits<std::int32_t>::min()) * microsecondsPerSecond;
// The range ends with the last microsecond of the last 32-bit second, 2147483647.999999 s, but
// starts on a whole second, because dates before 2001 carry no fraction.
constexpr std::int64_t latestMicroseconds =
    std::int64_t(std::numeric_limits<std::int32_t>::max()) * microsecondsPerSecond +
    (microsecondsPerSecond - 1);
// How far from the nearest microsecond a stored one may lie; see storableMicroseconds.
constexpr int storableSearchDistance = 8;

// The seconds and microseconds handed to libplist for a date, microseconds never negative.
struct DateParts {
    std::int32_t seconds;
    std::int32_t microseconds;
};

// Splits by floor, not truncation: -1500000 first gives -1 s and -500000, then becomes -2 s and
// 500000. The input must lie between earliestMicroseconds and latestMicroseconds, or the seconds
// would not fit 32 bits.
DateParts partsOf(std::int64_t microseconds) {
    std::int64_t seconds = microseconds / microsecondsPerSecond;
    std::int64_t rest = microseconds % microsecondsPerSecond;
    if (rest < 0) {
        seconds -= 1;
        rest += microsecondsPerSecond;
    }
    return {static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(rest)};
}

// Rounds toward the past on both sides of 2001: -1500000 gives -2000000, where dividing and
// multiplying back would give -1000000.
std::int64_t floorToSecond(std::int64_t microseconds) {
    const std::int64_t rest = microseconds % microsecondsPerSecond;
    return microseconds - (rest < 0 ? rest + microsecondsPerSecond : rest);
}

// What libplist 2.2 gives back for a date written from these microseconds: it stores seconds
// plus microseconds / 10^6 as one double and reads both parts back truncated, so about half of
// all microsecond values come back one lower.
std::int64_t readBack(std::int64_t microseconds) {
    const DateParts parts = partsOf(microseconds);
    const double written = double(parts.seconds) + double(parts.microseconds) / 1e6;
    const auto seconds = static_cast<std::int64_t>(written);
    // The subtraction and the multiplication work on an already rounded double, so a product that
    // lands just below a whole number n is cut to n - 1.
    const auto fraction = static_cast<std::int64_t>((written - double(seconds)) * 1e6);
    return seconds * microsecondsPerSecond + fraction;
}

// The microseconds since 2001 to write for an instant: the nearest value that reads back as
// itself. Before 2001 that is a whole second, since a fraction there comes back without its sign.
std::int64_t storableMicroseconds(Instant instant) {
    const double seconds = instant.secondsSince1970 - referenceDate;
    // Has to come first: clamp would let a NaN through, and llround has no defined result for it.
    if (std::isnan(seconds)) {
        return 0;
    }
    // Infinite and far-off instants are cut to the range while still doubles, since llround has no
    // defined result for a value that its integer type cannot hold.
    const double clamped =
        std::clamp(seconds * 1e6, double(earliestMicroseconds), double(latestMicroseconds));
    const std::int64_t nearest =
        std::clamp(std::int64_t(std::llround(clamped)), earliestMicroseconds, latestMicroseconds);
    // Whole seconds are exact doubles and always read back.
    const std::int64_t nearestSecond =
        std::clamp(floorToSecond(nearest + microsecondsPerSecond / 2), earliestMicroseconds,
                   latestMicroseconds - (microsecondsPerSecond - 1));
    // Halves go to the later second: -1600000 gives -2000000, -1500000 gives -1000000, and -400000
    // gives 0.
    if (nearest < 0) {
        return nearestSecond;
    }
    // Tries the nearest value first, then one lower, one higher, two lower and so on. A value that
    // already reads back is therefore returned as it is, which is why passing a stored date
    // through again changes nothing. Near either end of the range, candidates before 2001 or past
    // the last microsecond are skipped.
    for (int distance = 0; distance <= storableSearchDistance; ++distance) {
        for (const std::int64_t candidate : {nearest - distance, nearest + distance}) {
            if (candidate >= 0 && candidate <= latestMicroseconds &&
                readBack(candidate) == candidate) {
                return candidate;
            }
        }
    }
    return nearestSecond; // not reached: a storable value lies within a few microseconds
}

Instant instantOf(std::int64_t microsecondsSince2001) {
    // One correctly rounded division, so that equal microseconds always give equal instants.
    const std::int64_t since1970 =
        microsecondsSince2001 + std::int64_t(referenceDate) * microsecondsPerSecond;
    // The sum is exact, and at about 3.1e15 at most it stays below 2^53, so the conversion to
    // double is exact too and the division is the one step that rounds.
    return Instant::fromSecondsSince1970(double(since1970) / 1e6);
}

// Declared ahead because arrays and dictionaries call back into it for their items.
KeyedValue valueOf(plist_t node, int depth);

KeyedValue arrayValueOf(plist_t node, int depth) {
    KeyedValue::Array items;
    items.reserve(plist_array_get_size(node));
    plist_array_iter rawIterator = nullptr;
    plist_array_new_iter(node, &rawIterator);
    // Owned here so that the iterator is released even when an item deeper down throws.
    const Malloced<void> iterator(rawIterator);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, rawIterator, &item);
        // libplist marks the end by leaving the item null.
        if (item == nullptr) {
            break;
        }
        items.push_back(valueOf(item, depth + 1));
    }
    return KeyedValue::array(std::move(items));
}

KeyedValue dictionaryValueOf(plist_t node, int depth) {
    KeyedValue::Dictionary entries;
    entries.reserve(plist_dict_get_size(node));
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(node, &rawIterator);
    const Malloced<void> iterator(rawIterator);
    for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, rawIterator, &rawKey, &item);
        // Takes the key before the end test, so it is released on every way out, also when
        // converting the item throws.
        const Malloced<char> key(rawKey);
        if (item == nullptr) {
            break;
        }
        // The key's length is found from its terminating NUL. A NUL inside the key would cut it
        // short, but PropertyListBounds has refused such lists by now.
        entries.emplace_back(PropertyListSerialization::text(rawKey), valueOf(item, depth + 1));
    }
    return KeyedValue::dictionary(std::move(entries));
}

KeyedValue scalarValueOf(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return KeyedValue::boolean(flag != 0);
    }
    case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Keeps the 64 bits and reads them as signed, so a negative number held as its unsigned
        // pattern returns: 18446744073709551615 becomes -1.
        return KeyedValue::integer(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return KeyedValue::real(number);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        // The pointer leads into the node, as the one for data does below; both contents are
        // copied before the tree is freed.
        const char* text = plist_get_string_ptr(node, &length);
        return KeyedValue::string(
            PropertyListSerialization::text(QByteArrayView(text, qsizetype(length))));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return KeyedValue::date(PropertyListSerialization::instantOfDate(seconds, microseconds));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return KeyedValue::data(QByteArray(bytes, qsizetype(length)));
    }
    default:
        throw PropertyListError(PropertyListError::Case::unreadable,
                                u"a value of a kind that keyed archives do not hold"_s);
    }
}

KeyedValue valueOf(plist_t node, int depth) {
    // The root has depth 0, so 256 is still accepted and 257 is not. Scalars count as well: an
    // array at depth 256 can be read only when it is empty.
    if (depth > PropertyListSerialization::maximumDepth) {
        throw PropertyListError::nestedTooDeeply();
    }
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY:
        return arrayValueOf(node, depth);
    case PLIST_DICT:
        return dictionaryValueOf(node, depth);
    default:
        return scalarValueOf(node);
    }
}

} // namespace

QByteArray PropertyListSerialization::binaryData(const KeyedValue& root) {
    return BinaryPropertyListWriter::data(root);
}

namespace {

// Exactly largestSize passes. This keeps the later cast to libplist's 32-bit length from wrapping.
void checkSize(QByteArrayView data) {
    if (data.size() > PropertyListSerialization::largestSize) {
        throw PropertyListError(PropertyListError::Case::tooLarge,
                                u"the file is larger than 4 GiB"_s);
    }
}

} // namespace

KeyedValue PropertyListSerialization::value(QByteArrayView data) {
    checkSize(data);
    // No value means that the reader declines these bytes, not that they are wrong; libplist then
    // decides. An error thrown by the reader goes straight to the caller.
    if (std::optional<KeyedValue> read = BinaryPropertyListReader::value(data)) {
        return std::move(*read);
    }
    return libplistValue(data);
}

KeyedValue PropertyListSerialization::libplistValue(QByteArrayView data) {
    // Repeated because this function can also be called directly.
    checkSize(data);
    plist_t rawRoot = nullptr;
    // Empty input skips the parser, leaves the root null and so ends in the unreadable error
    // below.
    if (!data.isEmpty()) {
        PropertyListBounds::check(data);
        plist_from_memory(data.data(), std::uint32_t(data.size()), &rawRoot);
    }
    // Owned before the walk, so that the tree is freed when valueOf throws halfway.
    const OwnedNode root(rawRoot);
    if (rawRoot == nullptr) {
        throw PropertyListError(PropertyListError::Case::unreadable,
                                u"not a binary or XML property list"_s);
    }
    return valueOf(rawRoot, 0);
}

QString PropertyListSerialization::text(QByteArrayView utf8) {
    // ASCII bytes mean the same in Latin-1, so they need no decoder; empty input takes this way
    // too.
    if (std::all_of(utf8.begin(), utf8.end(), [](char byte) { return uchar(byte) < 0x80; })) {
        return QLatin1StringView(utf8).toString();
    }
    // ConvertInitialBom keeps a leading mark: the bytes EF BB BF 41 give U+FEFF and then "A".
    // Stateless treats a sequence cut off at the end as malformed instead of waiting for more
    // bytes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

Instant PropertyListSerialization::instantOfDate(std::int32_t seconds, std::int32_t microseconds) {
    const std::int64_t whole = std::int64_t(seconds) * microsecondsPerSecond;
    // The sign of the seconds alone gives the direction. A stored -1.25 s arrives as -1 and
    // 250000, is put together as -1250000, and then becomes -1 s, as dates before 2001 are whole
    // seconds.
    const std::int64_t fraction = std::llabs(std::int64_t(microseconds));
    return storedInstant(instantOf(seconds < 0 ? whole - fraction : whole + fraction));
}

Instant PropertyListSerialization::storedInstant(Instant instant) {
    return instantOf(storableMicroseconds(instant));
}

double PropertyListSerialization::storedDateSeconds(Instant instant) {
    // As libplist forms it from seconds and microseconds, which it reads back as those.
    const DateParts parts = partsOf(storableMicroseconds(instant));
    // Must stay the same expression as in readBack, since the microseconds were chosen by testing
    // that formula.
    return double(parts.seconds) + double(parts.microseconds) / 1e6;
}

} // namespace orrisweave
