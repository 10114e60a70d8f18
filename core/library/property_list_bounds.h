#pragma once

#include <QByteArrayView>
#include <algorithm>
#include <cstdint>

namespace orrisweave {

// What reading a property list may build, bounded over its bytes before libplist builds
// anything: its parsers recurse once per level and copy a shared object once per reference, so
// nesting and shared references must be refused before they reach them. Pure; any thread.
class PropertyListBounds final {
public:
    PropertyListBounds() = delete;

    // Objects a read may build, counting a shared object once per reference to it (dictionary
    // keys included): far above a large library of ours (a membership record takes about 15).
    static constexpr std::uint64_t maximumObjects = std::uint64_t(1) << 21;
    // Beyond this many objects built per object stored, a binary file is refused: our writer
    // shares only equal keys and scalars, which a few references per record reach, while a file
    // made to expand reaches a few objects again and again.
    static constexpr std::uint64_t maximumSharing = 16;
    // Objects any file may build beyond that, so that a small file that repeats a few scalars
    // (a list of equal flags) is not refused.
    static constexpr std::uint64_t sharingAllowance = 4096;

    // The objects a read of a binary list that stores `objectCount` objects may build.
    static constexpr std::uint64_t objectLimit(std::uint64_t objectCount) {
        return std::min(maximumObjects, maximumSharing * objectCount + sharingAllowance);
    }

    // Throws PropertyListError: tooDeep for nesting deeper than
    // PropertyListSerialization::maximumDepth; tooLarge for more objects than the limits above;
    // unreadable for a binary table that does not fit its bytes, an array or dictionary reached
    // twice (which our writer never shares, and whose copies grow exponentially), a dictionary key
    // that is no text, a NUL character in a text (which our writer never writes, and which stops
    // libplist in a key), or XML tags that do not nest.
    static void check(QByteArrayView data);
};

} // namespace orrisweave
