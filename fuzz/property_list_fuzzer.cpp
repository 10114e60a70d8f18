// Feeds arbitrary bytes to the binary property-list reader beside libplist: whatever the reader
// takes, libplist takes too and reads as the same value. What the reader declines is libplist's
// to read or refuse, as it always was, so that is not compared.

#include "core/library/binary_property_list_reader.h"
#include "core/library/property_list.h"
#include "fuzz/fuzz_support.h"

#include <optional>

using namespace orrisweave;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzzing::bytesOf(data, size);
    const std::optional<KeyedValue> read = BinaryPropertyListReader::value(bytes);
    if (!read) {
        return 0;
    }
    KeyedValue expected;
    try {
        expected = PropertyListSerialization::libplistValue(bytes);
    } catch (const PropertyListError&) {
        fuzzing::broken("the reader takes a property list that libplist refuses");
    }
    // Compared as written, so that a not-a-number real equals itself.
    fuzzing::require(PropertyListSerialization::binaryData(*read) ==
                         PropertyListSerialization::binaryData(expected),
                     "the reader reads a value other than libplist's");
    return 0;
}
