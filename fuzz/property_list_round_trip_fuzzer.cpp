// Feeds arbitrary bytes to the property-list reader and writes what it read, as the library
// writes a storage file it loaded: whatever the reader takes, the writer writes, and both our
// reader and libplist read back exactly the value that was read (no text changed, nothing beyond
// the readers' bounds); writing that again gives the same bytes.

#include "core/library/binary_property_list_reader.h"
#include "core/library/property_list.h"
#include "fuzz/fuzz_support.h"

#include <optional>

using namespace orrisweave;

namespace {

std::optional<KeyedValue> read(const QByteArray& bytes) {
    try {
        return PropertyListSerialization::value(bytes);
    } catch (const PropertyListError& error) {
        fuzzing::requireDescribed(error);
        return std::nullopt;
    }
}

QByteArray written(const KeyedValue& value) {
    try {
        return PropertyListSerialization::binaryData(value);
    } catch (const PropertyListError&) {
        fuzzing::broken("a value the reader takes cannot be written");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<KeyedValue> value = read(fuzzing::bytesOf(data, size));
    if (!value) {
        return 0;
    }
    const QByteArray bytes = written(*value);
    const std::optional<KeyedValue> ours = BinaryPropertyListReader::value(bytes);
    fuzzing::require(ours.has_value(), "our reader declines what our writer wrote");
    // Compared as written, so that a not-a-number real equals itself.
    fuzzing::require(written(*ours) == bytes, "our reader reads back another value");
    std::optional<KeyedValue> libplists;
    try {
        libplists = PropertyListSerialization::libplistValue(bytes);
    } catch (const PropertyListError&) {
        fuzzing::broken("libplist refuses what our writer wrote");
    }
    fuzzing::require(written(*libplists) == bytes, "libplist reads back another value");
    return 0;
}
