#pragma once

#include "core/model/keyed_value.h"

#include <QByteArray>

namespace orrisweave {

// Writes a keyed value as a binary property list ("bplist00") of the objects libplist's writer
// gives for it, so that libplist and BinaryPropertyListTable read it the same way. No second
// tree is built: the objects are laid out first, then written into one buffer allocated at its
// final size, each data value copied once straight from the value's shared bytes (the cached
// manifests are most of a storage file). Equal dictionary keys, equal texts and equal scalars
// are stored once; arrays, dictionaries and data never are. Where that would make more
// references than PropertyListBounds lets a reader follow per stored object (thousands of equal
// flags), each is stored once per maximumSharing references instead, so that whatever is
// written reads back. Pure; any thread.
class BinaryPropertyListWriter final {
public:
    BinaryPropertyListWriter() = delete;

    // Throws PropertyListError: unwritableText for a text or key with a NUL character or an
    // unpaired surrogate; tooDeep for nesting deeper than
    // PropertyListSerialization::maximumDepth; tooLarge for a result of more than 4 GiB or of
    // more values than PropertyListBounds::maximumObjects, which no reader takes.
    static QByteArray data(const KeyedValue& root);
};

} // namespace orrisweave
