#include "core/library/binary_property_list_reader.h"

#include "core/library/binary_property_list.h"
#include "core/library/property_list.h"
#include "core/library/property_list_bounds.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace orrisweave {

namespace {

using Table = BinaryPropertyListTable;

// Thrown inside the reader for bytes it leaves to libplist.
struct Declined {};

std::uint64_t bigEndian(QByteArrayView bytes) {
    std::uint64_t value = 0;
    for (const char byte : bytes) {
        value = (value << 8) | std::uint8_t(byte);
    }
    return value;
}

// The widths libplist reads a table entry or a reference in: others it reads otherwise.
bool isReadWidth(int width) {
    return width <= 4 || width == 8;
}

// libplist's parser walks every reference from the top object, copying what it reaches; this one
// does the same, with the bounds PropertyListBounds sets on that walk.
class Reader final {
public:
    explicit Reader(const Table& table)
        : table_(table), limit_(PropertyListBounds::objectLimit(table.objectCount())),
          containerSeen_(table.objectCount()) {}

    KeyedValue value(std::uint64_t object, int depth) {
        reach(depth);
        const std::uint8_t marker = table_.marker(object);
        switch (marker >> 4) {
        case 0x0:
            return boolean(marker);
        case 0x1:
            return integer(object, marker);
        case 0x2:
            return real(object, marker);
        case 0x3:
            return date(object, marker);
        case 0x4: {
            const QByteArrayView bytes = table_.sizedContent(object, 1);
            return KeyedValue::data(QByteArray(bytes.data(), bytes.size()));
        }
        case 0x5:
        case 0x6:
            return KeyedValue::string(text(object, marker));
        case 0xA:
            return array(object, depth);
        case 0xD:
            return dictionary(object, depth);
        default:
            throw Declined{};
        }
    }

private:
    void reach(int depth) {
        if (++reached_ > limit_ || depth > PropertyListSerialization::maximumDepth) {
            throw Declined{};
        }
    }

    static KeyedValue boolean(std::uint8_t marker) {
        if (marker != 0x08 && marker != 0x09) {
            throw Declined{};
        }
        return KeyedValue::boolean(marker == 0x09);
    }

    // 1, 2, 4 or 8 bytes, unsigned as libplist reads them; the 64-bit ones are signed by their
    // bits.
    KeyedValue integer(std::uint64_t object, std::uint8_t marker) const {
        const int exponent = marker & 0xF;
        if (exponent > 3) {
            throw Declined{};
        }
        const std::uint64_t bits = bigEndian(table_.fixedContent(object, qsizetype(1) << exponent));
        return KeyedValue::integer(std::int64_t(bits));
    }

    double realOf(std::uint64_t object, int width) const {
        const std::uint64_t bits = bigEndian(table_.fixedContent(object, width));
        if (width == 4) {
            return double(std::bit_cast<float>(std::uint32_t(bits)));
        }
        return std::bit_cast<double>(bits);
    }

    KeyedValue real(std::uint64_t object, std::uint8_t marker) const {
        const int exponent = marker & 0xF;
        if (exponent != 2 && exponent != 3) {
            throw Declined{};
        }
        return KeyedValue::real(realOf(object, 1 << exponent));
    }

    // libplist hands a date back as its seconds and microseconds, both truncated toward zero,
    // which C leaves undefined beyond 32-bit seconds.
    KeyedValue date(std::uint64_t object, std::uint8_t marker) const {
        if (marker != 0x33) {
            throw Declined{};
        }
        const double seconds = realOf(object, 8);
        if (!(seconds >= -2147483648.0 && seconds < 2147483648.0)) {
            throw Declined{};
        }
        const double fraction = seconds - double(std::int64_t(seconds));
        return KeyedValue::date(PropertyListSerialization::instantOfDate(
            std::int32_t(seconds), std::int32_t(std::fabs(fraction * 1000000))));
    }

    // A text without NUL characters or unpaired surrogates, which libplist would change; libplist
    // refuses an empty UTF-16 text, which our writer writes as ASCII. Bytes of an ASCII text are
    // taken as UTF-8, as libplist takes them.
    QString text(std::uint64_t object, std::uint8_t marker) const {
        if ((marker >> 4) == 0x5) {
            const QByteArrayView bytes = table_.sizedContent(object, 1);
            if (bytes.contains('\0')) {
                throw Declined{};
            }
            return PropertyListSerialization::text(bytes);
        }
        const QByteArrayView units = table_.sizedContent(object, 2);
        if (units.isEmpty()) {
            throw Declined{};
        }
        QString text(units.size() / 2, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype at = 0; at < units.size(); at += 2) {
            *out++ = char16_t((std::uint8_t(units[at]) << 8) | std::uint8_t(units[at + 1]));
        }
        checkUTF16(text);
        return text;
    }

    static void checkUTF16(QStringView text) {
        for (qsizetype index = 0; index < text.size(); ++index) {
            const QChar unit = text[index];
            if (unit.isNull()) {
                throw Declined{};
            }
            if (unit.isHighSurrogate() && index + 1 < text.size() &&
                text[index + 1].isLowSurrogate()) {
                ++index;
            } else if (unit.isSurrogate()) {
                throw Declined{};
            }
        }
    }

    // Our writer never shares an array or a dictionary; libplist would copy a shared one once
    // per reference. A container holding more references than the bounds leave is declined
    // before room is made for its values.
    Table::Container container(std::uint64_t object) {
        const std::optional<Table::Container> container = table_.container(object);
        if (!container || containerSeen_[object] || container->count > limit_ - reached_) {
            throw Declined{};
        }
        containerSeen_[object] = true;
        return *container;
    }

    KeyedValue array(std::uint64_t object, int depth) {
        const Table::Container items = container(object);
        KeyedValue::Array values;
        values.reserve(items.count);
        for (std::uint64_t index = 0; index < items.count; ++index) {
            values.push_back(value(table_.reference(items, index), depth + 1));
        }
        return KeyedValue::array(std::move(values));
    }

    // Entries in the file's order, a repeated key kept, as libplist gives them.
    KeyedValue dictionary(std::uint64_t object, int depth) {
        const Table::Container members = container(object);
        const std::uint64_t count = members.count / 2;
        KeyedValue::Dictionary entries;
        entries.reserve(count);
        for (std::uint64_t index = 0; index < count; ++index) {
            QString name = key(table_.reference(members, index), depth + 1);
            entries.emplace_back(std::move(name),
                                 value(table_.reference(members, count + index), depth + 1));
        }
        return KeyedValue::dictionary(std::move(entries));
    }

    QString key(std::uint64_t object, int depth) {
        reach(depth);
        const std::uint8_t marker = table_.marker(object);
        if ((marker >> 4) != 0x5 && (marker >> 4) != 0x6) {
            throw Declined{};
        }
        const auto found = keys_.find(object);
        if (found != keys_.end()) {
            return found->second;
        }
        return keys_.emplace(object, text(object, marker)).first->second;
    }

    const Table& table_;
    const std::uint64_t limit_;
    std::uint64_t reached_ = 0;
    std::vector<bool> containerSeen_;
    std::unordered_map<std::uint64_t, QString> keys_;
};

} // namespace

std::optional<KeyedValue> BinaryPropertyListReader::value(QByteArrayView data) {
    if (!Table::isBinary(data)) {
        return std::nullopt;
    }
    try {
        const Table table(data);
        if (!isReadWidth(table.offsetWidth()) || !isReadWidth(table.referenceWidth())) {
            return std::nullopt;
        }
        return Reader(table).value(table.topObject(), 0);
    } catch (const Declined&) {
        return std::nullopt;
    } catch (const PropertyListError&) {
        return std::nullopt;
    }
}

} // namespace orrisweave
