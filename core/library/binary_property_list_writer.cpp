#include "core/library/binary_property_list_writer.h"

#include "core/library/property_list.h"
#include "core/library/property_list_bounds.h"

#include <QHash>
#include <QStringView>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr char signature[] = "bplist00";
constexpr qsizetype headerLength = 8;
constexpr qsizetype trailerLength = 32;

// The high nibble of an object's first byte; sized objects keep their length in the low one.
enum Marker : std::uint8_t {
    falseMarker = 0x08,
    trueMarker = 0x09,
    integerMarker = 0x10,
    realMarker = 0x20,
    dateMarker = 0x33,
    dataMarker = 0x40,
    asciiMarker = 0x50,
    utf16Marker = 0x60,
    arrayMarker = 0xA0,
    dictionaryMarker = 0xD0,
};

// A length this long or longer follows the marker as an integer object.
constexpr std::uint64_t longLength = 15;

// The bytes a reference or an offset takes, as libplist sizes them: 1, 2, 3, 4 or 8.
int tableWidthOf(std::uint64_t value) {
    if (value <= 0xFF) {
        return 1;
    }
    if (value <= 0xFFFF) {
        return 2;
    }
    if (value <= 0xFF'FFFF) {
        return 3;
    }
    return value <= 0xFFFF'FFFF ? 4 : 8;
}

// The bytes an integer (or a length) takes: the same, but never 3, which integers do not have.
int widthOf(std::uint64_t value) {
    const int width = tableWidthOf(value);
    return width == 3 ? 4 : width;
}

std::uint8_t widthExponent(int width) {
    return std::uint8_t(std::countr_zero(unsigned(width)));
}

// Whether a real is written as 4 bytes, as libplist writes every real a float holds exactly.
bool isFloat(double number) {
    if (std::isnan(number)) {
        return false;
    }
    if (std::isinf(number)) {
        return true;
    }
    return std::abs(number) <= double(std::numeric_limits<float>::max()) &&
           double(float(number)) == number;
}

// One object of the table, in the order it is written (libplist's: each value before the
// values it holds, a dictionary's keys and values in entry order).
struct Object {
    enum class Kind : std::uint8_t {
        boolean,
        integer,
        real,
        date,
        data,
        asciiText,
        utf16Text,
        array,
        dictionary,
    };

    Kind kind = Kind::boolean;
    // The flag, the integer's bits, the real's or date's bits, or a container's item or entry
    // count.
    std::uint64_t number = 0;
    // The QByteArray of data or the QString of a text, owned by the tree written.
    const void* source = nullptr;
    // Where a container's references start in the layout's reference list.
    std::size_t firstReference = 0;
};

std::uint64_t lengthHeaderSize(std::uint64_t length) {
    return length < longLength ? 1 : 2 + std::uint64_t(widthOf(length));
}

// Throws unless libplist's reader gives the text back as it is: it ends texts at a NUL, and an
// unpaired surrogate has no UTF-8 form. Returns whether every unit is ASCII.
bool checkedIsASCII(QStringView text) {
    bool ascii = true;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar unit = text.at(index);
        if (unit.isNull()) {
            throw PropertyListError(PropertyListError::Case::unwritableText,
                                    u"a text holds a NUL character"_s);
        }
        ascii = ascii && unit.unicode() < 0x80;
        if (unit.isHighSurrogate() && index + 1 < text.size() &&
            text.at(index + 1).isLowSurrogate()) {
            ++index;
        } else if (unit.isSurrogate()) {
            throw PropertyListError(PropertyListError::Case::unwritableText,
                                    u"a text holds an unpaired surrogate"_s);
        }
    }
    return ascii;
}

// The object table of a tree: every object once, shared ones found by value, and the
// references of each container. A shared object takes at most `shareLimit` references; the next
// one gets a copy of its own.
class Layout final {
public:
    explicit Layout(const KeyedValue& root,
                    std::uint64_t shareLimit = std::numeric_limits<std::uint64_t>::max())
        : shareLimit_(shareLimit) {
        add(root, 0);
    }

    const std::vector<Object>& objects() const { return objects_; }
    const std::vector<std::uint64_t>& references() const { return references_; }
    // The objects a reader builds: one per reference, and the top object.
    std::uint64_t reached() const { return references_.size() + 1; }

private:
    std::uint64_t add(const KeyedValue& value, int depth) {
        if (depth > PropertyListSerialization::maximumDepth) {
            throw PropertyListError::nestedTooDeeply();
        }
        switch (value.kind()) {
        case KeyedValue::Kind::string:
            return addText(*value.asString(), strings_);
        case KeyedValue::Kind::integer:
            return addShared(integers_, Object::Kind::integer, std::uint64_t(*value.asInteger()));
        case KeyedValue::Kind::real:
            return addShared(reals_, Object::Kind::real,
                             std::bit_cast<std::uint64_t>(*value.asReal()));
        case KeyedValue::Kind::date:
            return addShared(dates_, Object::Kind::date,
                             std::bit_cast<std::uint64_t>(
                                 PropertyListSerialization::storedDateSeconds(*value.asDate())));
        case KeyedValue::Kind::boolean:
            return addShared(booleans_, Object::Kind::boolean, *value.asBoolean() ? 1 : 0);
        case KeyedValue::Kind::data:
            return append({Object::Kind::data, 0, value.asData(), 0});
        case KeyedValue::Kind::array:
            return addArray(*value.asArray(), depth);
        case KeyedValue::Kind::dictionary:
            return addDictionary(*value.asDictionary(), depth);
        }
        return addDictionary({}, depth);
    }

    std::uint64_t addArray(const KeyedValue::Array& items, int depth) {
        const std::uint64_t index = append({Object::Kind::array, items.size(), nullptr, 0});
        const std::size_t start = pending_.size();
        for (const KeyedValue& item : items) {
            pending_.push_back(add(item, depth + 1));
        }
        objects_[index].firstReference = references_.size();
        references_.insert(references_.end(), pending_.begin() + std::ptrdiff_t(start),
                           pending_.end());
        pending_.resize(start);
        return index;
    }

    std::uint64_t addDictionary(const KeyedValue::Dictionary& entries, int depth) {
        const std::uint64_t index = append({Object::Kind::dictionary, entries.size(), nullptr, 0});
        const std::size_t start = pending_.size();
        for (const KeyedValue::Entry& entry : entries) {
            pending_.push_back(addText(entry.first, keys_));
            pending_.push_back(add(entry.second, depth + 1));
        }
        // Written keys first, then values in the same order.
        objects_[index].firstReference = references_.size();
        for (std::size_t at = start; at < pending_.size(); at += 2) {
            references_.push_back(pending_[at]);
        }
        for (std::size_t at = start + 1; at < pending_.size(); at += 2) {
            references_.push_back(pending_[at]);
        }
        pending_.resize(start);
        return index;
    }

    std::uint64_t addText(const QString& text, QHash<QStringView, std::uint64_t>& shared) {
        if (const auto found = shared.constFind(text); found != shared.cend()) {
            if (share(*found)) {
                return *found;
            }
            return shared[text] = append({objects_[*found].kind, 0, &text, 0});
        }
        const Object::Kind kind =
            checkedIsASCII(text) ? Object::Kind::asciiText : Object::Kind::utf16Text;
        const std::uint64_t index = append({kind, 0, &text, 0});
        shared.insert(text, index);
        return index;
    }

    std::uint64_t addShared(QHash<std::uint64_t, std::uint64_t>& shared, Object::Kind kind,
                            std::uint64_t number) {
        if (const auto found = shared.constFind(number); found != shared.cend() && share(*found)) {
            return *found;
        }
        const std::uint64_t index = append({kind, number, nullptr, 0});
        shared.insert(number, index);
        return index;
    }

    // Whether the shared object may take one more reference, which it then counts.
    bool share(std::uint64_t index) {
        if (uses_[index] >= shareLimit_) {
            return false;
        }
        ++uses_[index];
        return true;
    }

    std::uint64_t append(const Object& object) {
        objects_.push_back(object);
        uses_.push_back(1);
        return objects_.size() - 1;
    }

    const std::uint64_t shareLimit_;
    std::vector<Object> objects_;
    // The references each object has taken so far.
    std::vector<std::uint64_t> uses_;
    std::vector<std::uint64_t> references_;
    // The references of the containers being laid out, innermost last.
    std::vector<std::uint64_t> pending_;
    // Keys and texts are shared apart, as libplist shares them.
    QHash<QStringView, std::uint64_t> keys_;
    QHash<QStringView, std::uint64_t> strings_;
    QHash<std::uint64_t, std::uint64_t> integers_;
    QHash<std::uint64_t, std::uint64_t> reals_;
    QHash<std::uint64_t, std::uint64_t> dates_;
    QHash<std::uint64_t, std::uint64_t> booleans_;
};

const QByteArray& dataOf(const Object& object) {
    return *static_cast<const QByteArray*>(object.source);
}

const QString& textOf(const Object& object) {
    return *static_cast<const QString*>(object.source);
}

std::uint64_t sizeOf(const Object& object, int referenceWidth) {
    switch (object.kind) {
    case Object::Kind::boolean:
        return 1;
    case Object::Kind::integer:
        return 1 + std::uint64_t(widthOf(object.number));
    case Object::Kind::real:
        return isFloat(std::bit_cast<double>(object.number)) ? 5 : 9;
    case Object::Kind::date:
        return 9;
    case Object::Kind::data: {
        const auto length = std::uint64_t(dataOf(object).size());
        return lengthHeaderSize(length) + length;
    }
    case Object::Kind::asciiText:
    case Object::Kind::utf16Text: {
        const auto length = std::uint64_t(textOf(object).size());
        return lengthHeaderSize(length) +
               (object.kind == Object::Kind::asciiText ? length : 2 * length);
    }
    case Object::Kind::array:
        return lengthHeaderSize(object.number) + object.number * std::uint64_t(referenceWidth);
    case Object::Kind::dictionary:
        return lengthHeaderSize(object.number) + 2 * object.number * std::uint64_t(referenceWidth);
    }
    return 0;
}

// Writes forward from the start of a buffer that was sized for everything written.
class Output final {
public:
    explicit Output(char* at) : at_(at) {}

    char* position() const { return at_; }

    void byte(std::uint8_t value) { *at_++ = char(value); }

    // Big-endian, in the lowest `width` bytes.
    void number(std::uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
            *at_++ = char(std::uint8_t(value >> shift));
        }
    }

    void integer(std::uint64_t value) {
        const int width = widthOf(value);
        byte(std::uint8_t(integerMarker | widthExponent(width)));
        number(value, width);
    }

    void sized(Marker marker, std::uint64_t length) {
        if (length < longLength) {
            byte(std::uint8_t(marker | length));
        } else {
            byte(std::uint8_t(marker | 0x0F));
            integer(length);
        }
    }

    void bytes(const char* from, std::size_t count) {
        std::memcpy(at_, from, count);
        at_ += count;
    }

    void text(const QString& text, bool ascii) {
        sized(ascii ? asciiMarker : utf16Marker, std::uint64_t(text.size()));
        for (const QChar unit : text) {
            if (ascii) {
                byte(std::uint8_t(unit.unicode()));
            } else {
                number(unit.unicode(), 2);
            }
        }
    }

    void real(double value) {
        if (isFloat(value)) {
            byte(realMarker | 2);
            number(std::bit_cast<std::uint32_t>(float(value)), 4);
        } else {
            byte(realMarker | 3);
            number(std::bit_cast<std::uint64_t>(value), 8);
        }
    }

private:
    char* at_;
};

void write(Output& output, const Object& object, const std::vector<std::uint64_t>& references,
           int referenceWidth) {
    switch (object.kind) {
    case Object::Kind::boolean:
        output.byte(object.number != 0 ? trueMarker : falseMarker);
        return;
    case Object::Kind::integer:
        output.integer(object.number);
        return;
    case Object::Kind::real:
        output.real(std::bit_cast<double>(object.number));
        return;
    case Object::Kind::date:
        output.byte(dateMarker);
        output.number(object.number, 8);
        return;
    case Object::Kind::data: {
        const QByteArray& bytes = dataOf(object);
        output.sized(dataMarker, std::uint64_t(bytes.size()));
        output.bytes(bytes.constData(), std::size_t(bytes.size()));
        return;
    }
    case Object::Kind::asciiText:
    case Object::Kind::utf16Text:
        output.text(textOf(object), object.kind == Object::Kind::asciiText);
        return;
    case Object::Kind::array:
    case Object::Kind::dictionary: {
        const bool isArray = object.kind == Object::Kind::array;
        output.sized(isArray ? arrayMarker : dictionaryMarker, object.number);
        const std::uint64_t count = isArray ? object.number : 2 * object.number;
        for (std::uint64_t item = 0; item < count; ++item) {
            output.number(references[object.firstReference + item], referenceWidth);
        }
        return;
    }
    }
}

// The layout of a tree, shared as libplist shares it unless a reader would then build more
// objects than PropertyListBounds lets it per stored object: then no object is shared more
// often than the bounds allow, which keeps every reference within them.
Layout boundedLayout(const KeyedValue& root) {
    Layout shared(root);
    // Sharing changes how many objects are stored, never how many a reader builds.
    if (shared.reached() > PropertyListBounds::maximumObjects) {
        throw PropertyListError(
            PropertyListError::Case::tooLarge,
            u"more than "_s + QString::number(PropertyListBounds::maximumObjects) + u" values"_s);
    }
    if (shared.reached() <= PropertyListBounds::objectLimit(shared.objects().size())) {
        return shared;
    }
    return Layout(root, PropertyListBounds::maximumSharing);
}

} // namespace

QByteArray BinaryPropertyListWriter::data(const KeyedValue& root) {
    const Layout layout = boundedLayout(root);
    const std::vector<Object>& objects = layout.objects();
    const auto objectCount = std::uint64_t(objects.size());
    const int referenceWidth = tableWidthOf(objectCount);
    std::uint64_t offsetTable = headerLength;
    for (const Object& object : objects) {
        offsetTable += sizeOf(object, referenceWidth);
    }
    const int offsetWidth = tableWidthOf(offsetTable);
    const std::uint64_t total =
        offsetTable + objectCount * std::uint64_t(offsetWidth) + trailerLength;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        throw PropertyListError(PropertyListError::Case::tooLarge,
                                u"the binary property list would be larger than 4 GiB"_s);
    }

    QByteArray bytes(qsizetype(total), Qt::Uninitialized);
    char* const start = bytes.data();
    Output output(start);
    output.bytes(signature, headerLength);
    Output offsets(start + offsetTable);
    for (const Object& object : objects) {
        offsets.number(std::uint64_t(output.position() - start), offsetWidth);
        write(output, object, layout.references(), referenceWidth);
    }
    // The trailer: six unused bytes, the two widths, the object count, the top object (the
    // first) and where the offset table starts.
    Output trailer(offsets.position());
    trailer.number(0, 6);
    trailer.byte(std::uint8_t(offsetWidth));
    trailer.byte(std::uint8_t(referenceWidth));
    trailer.number(objectCount, 8);
    trailer.number(0, 8);
    trailer.number(offsetTable, 8);
    return bytes;
}

} // namespace orrisweave
