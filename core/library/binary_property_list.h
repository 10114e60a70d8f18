#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <optional>

namespace orrisweave {

// The object table of a binary property list ("bplist00") read straight from its bytes, without
// building any value: the trailer, the offset table, each object's kind and the references of
// arrays and dictionaries. Every offset, length and reference is checked against the bytes, so
// a reader may follow them blindly. The bytes must outlive the table. Pure; any thread.
class BinaryPropertyListTable final {
public:
    enum class Kind { other, integer, string, data, array, dictionary, set };

    // The references held by an array or set (in order), or by a dictionary (its keys, then its
    // values in the same order).
    struct Container {
        qsizetype firstReference = 0;
        std::uint64_t count = 0;
        bool isDictionary = false;
    };

    // Whether the bytes start with the binary signature.
    static bool isBinary(QByteArrayView bytes);

    // Throws PropertyListError unreadable when the trailer or the offset table does not fit.
    explicit BinaryPropertyListTable(QByteArrayView bytes);

    std::uint64_t objectCount() const { return objectCount_; }
    std::uint64_t topObject() const { return topObject_; }
    // The bytes of each entry of the offset table, and of each reference: 1 to 8.
    int offsetWidth() const { return offsetWidth_; }
    int referenceWidth() const { return referenceWidth_; }

    // These throw PropertyListError unreadable for an object that does not fit in the bytes.
    Kind kind(std::uint64_t object) const;
    // The object's first byte: its type in the high four bits, a length or a width in the low
    // ones.
    std::uint8_t marker(std::uint64_t object) const;
    // The `width` bytes after the marker: an integer's, a real's or a date's.
    QByteArrayView fixedContent(std::uint64_t object, qsizetype width) const;
    // The content of a data or text object: as many units of `unitWidth` bytes as the length in
    // its marker, or in the integer that follows it, says.
    QByteArrayView sizedContent(std::uint64_t object, int unitWidth) const;
    // Absent for an object that is no array, set or dictionary.
    std::optional<Container> container(std::uint64_t object) const;
    // The object a container's reference names; throws for a reference past the last object.
    std::uint64_t reference(const Container& container, std::uint64_t index) const;
    // The bytes of an ASCII string; absent for any other object.
    std::optional<QByteArrayView> asciiText(std::uint64_t object) const;
    // Whether the object is a text (ASCII or UTF-16) without a NUL character: our writer never
    // writes a NUL, and libplist stops the program on a dictionary key holding one.
    bool isTextWithoutNul(std::uint64_t object) const;

private:
    struct Sized {
        qsizetype start = 0;
        std::uint64_t count = 0;
    };

    qsizetype offsetOf(std::uint64_t object) const;
    std::uint64_t number(qsizetype at, int width) const;
    // The length in the marker's low bits, or in the integer that follows it, and where the
    // object's content starts.
    Sized sized(qsizetype markerAt) const;

    QByteArrayView bytes_;
    int offsetWidth_ = 0;
    int referenceWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t topObject_ = 0;
    qsizetype offsetTable_ = 0;
};

} // namespace orrisweave
