/*
 * Parses and prints the hyphenated text form of UUIDs and hashes them for hash tables. Both parse
 * overloads run one template, so UTF-16 text and UTF-8 bytes follow the same rules, with each
 * digit looked up in a table built at compile time. Hashing stands apart from this: its keys are
 * drawn on the first call and then kept, so hash values may be compared within one run of the
 * program but not stored.
 */
#include "core/model/uuid_text.h"

#include <QHashFunctions>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orrisweave {

namespace {

// The value of each ASCII hexadecimal digit in either letter case; -1 for every other byte.
constexpr std::array<signed char, 256> hexValues = [] {
    std::array<signed char, 256> values{};
    for (int c = 0; c < 256; ++c) {
        values[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                    : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                    : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                           : static_cast<signed char>(-1);
    }
    return values;
}();

template <typename Char> int hexValue(Char c) {
    // The unsigned step keeps the index from going negative: where char is signed, byte 0xC3 would
    // otherwise be -61 instead of 195.
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    if constexpr (sizeof(Char) > 1) {
        // Without this test a UTF-16 unit such as 0x0130 would index past the 256 entries.
        if (unit > 0xFF) {
            return -1;
        }
    }
    return hexValues[unit];
}

// Reads 8-4-4-4-12 hexadecimal digits joined by hyphens, nothing else: no braces, no white space.
template <typename Char> std::optional<QUuid> parseCanonicalForm(const Char* text, qsizetype size) {
    // The exact length keeps every later read in bounds, `text[i + 1]` included: the last pair
    // starts at 34 and ends at 35.
    if (size != 36) {
        return std::nullopt;
    }
    unsigned char bytes[16];
    int byte = 0;
    for (qsizetype i = 0; i < 36;) {
        // Every group has an even number of digits, so a pair never straddles a hyphen and the 32
        // digits fill exactly 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != Char('-')) {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<unsigned char>(high << 4 | low);
        i += 2;
    }
    // Joins bytes with the first one highest, so E6 21 E1 F8 gives 0xE621E1F8 on a machine of
    // either byte order.
    const auto word = [&](int at, int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | bytes[at + i];
        }
        return value;
    };
    return QUuid(word(0, 4), static_cast<ushort>(word(4, 2)), static_cast<ushort>(word(6, 2)),
                 bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                 bytes[15]);
}

std::uint64_t splitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The high and low halves of the 128-bit product, folded together.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    __extension__ using Wide = unsigned __int128; // GCC and Clang on 64-bit targets
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Keys drawn once from the process's random hash seed.
struct UUIDHashKeys {
    std::uint64_t first, second, third;
    static UUIDHashKeys make() {
        std::uint64_t state = static_cast<std::uint64_t>(QHashSeed::globalSeed());
        // Braces evaluate left to right, and each call advances `state`, so the three draws differ
        // in a fixed order. Setting the lowest bit keeps `third` from being zero, which as a
        // factor in uuidHash would turn every hash into 0.
        return UUIDHashKeys{splitMix(state), splitMix(state), splitMix(state) | 1};
    }
};

} // namespace

std::optional<QUuid> parseUUIDText(QStringView text) {
    return parseCanonicalForm(text.utf16(), text.size());
}

std::optional<QUuid> parseUUIDText(QByteArrayView utf8) {
    // A character outside ASCII is neither a digit nor a hyphen, whatever its encoding.
    return parseCanonicalForm(utf8.data(), utf8.size());
}

QString upperCaseUUIDText(const QUuid& uuid) {
    return lowerCaseUUIDText(uuid).toUpper();
}

QString lowerCaseUUIDText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces);
}

std::size_t uuidHash(const QUuid& uuid) noexcept {
    static_assert(sizeof(QUuid) == 16);
    // Initialised once, even with several threads calling; a table needs equal UUIDs to hash alike
    // for as long as it exists.
    static const UUIDHashKeys keys = UUIDHashKeys::make();
    std::uint64_t halves[2];
    std::memcpy(halves, &uuid, sizeof halves);
    const std::uint64_t mixed = fold(halves[0] ^ keys.first, halves[1] ^ keys.second);
    return static_cast<std::size_t>(fold(mixed ^ 0x8EBC6AF09C88C6E3ull, keys.third));
}

} // namespace orrisweave
