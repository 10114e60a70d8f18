#pragma once

#include "core/model/keyed_value.h"

#include <QByteArrayView>
#include <optional>

namespace orrisweave {

// Reads a binary property list ("bplist00") straight from its bytes into keyed values, without
// libplist's tree: each data value is copied once, from the bytes into its own QByteArray (the
// cached manifests are most of a storage file), and a key shared in the file is one QString.
//
// It reads only what it reads exactly as libplist does, within PropertyListBounds, and declines
// the rest: any byte that does not fit, any bound passed, and what our writer never writes (sets,
// UIDs, nulls, 16-byte integers, table widths of 5 to 7 bytes, unpaired surrogates, dates beyond
// 32-bit seconds). Declined bytes go to libplist, which refuses or reads them as it always has,
// so that a file is taken or refused exactly as before. Pure; any thread.
class BinaryPropertyListReader final {
public:
    BinaryPropertyListReader() = delete;

    // The value, or none when the bytes are left to libplist.
    static std::optional<KeyedValue> value(QByteArrayView data);
};

} // namespace orrisweave
