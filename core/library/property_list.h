#pragma once

#include "core/model/described_error.h"
#include "core/model/instant.h"
#include "core/model/keyed_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <limits>

namespace orrisweave {

// A property list that cannot be read, or a keyed value that cannot be written as one.
class PropertyListError final : public DescribedError {
public:
    enum class Case {
        // The bytes are neither a binary nor an XML property list, or hold a kind of value a
        // keyed archive never has.
        unreadable,
        // More than 4 GiB, which the property-list parser cannot take, or more values than
        // PropertyListBounds allows.
        tooLarge,
        // Arrays and dictionaries nested deeper than maximumDepth.
        tooDeep,
        // A text (or dictionary key) with a NUL character or an unpaired surrogate, which the
        // property-list writer would change on the way to disk.
        unwritableText,
    };

    PropertyListError(Case errorCase, QString detail);
    // The tooDeep error, naming PropertyListSerialization::maximumDepth.
    static PropertyListError nestedTooDeeply();

    Case errorCase() const { return case_; }
    // What was wrong, for logs and tests.
    const QString& detail() const { return detail_; }

    QString errorDescription() const override;

    friend bool operator==(const PropertyListError& a, const PropertyListError& b) {
        return a.case_ == b.case_;
    }

private:
    Case case_;
    QString detail_;
};

// Converts keyed values to property-list bytes and back. Writing always gives the binary format
// ("bplist00", see BinaryPropertyListWriter); reading takes binary and XML: binary lists through
// BinaryPropertyListReader, and what it declines, and XML, through libplist.
// Integers are 64-bit signed, dates microseconds since 2001-01-01T00:00:00Z (see
// storedInstant). Pure; any thread.
class PropertyListSerialization final {
public:
    PropertyListSerialization() = delete;

    // Deeper nesting is refused both ways, so that neither conversion can exhaust the stack.
    static constexpr int maximumDepth = 256;
    // The most bytes a property list is read from (4 GiB less a byte, what the parsers can
    // address); the writer never writes more.
    static constexpr qsizetype largestSize = qsizetype(std::numeric_limits<std::uint32_t>::max());

    // Throws PropertyListError unwritableText or tooDeep.
    static QByteArray binaryData(const KeyedValue& root);
    // Throws PropertyListError unreadable, tooLarge or tooDeep, before building anything for
    // bytes outside PropertyListBounds.
    static KeyedValue value(QByteArrayView data);
    // The value as libplist reads it, within the same bounds and with the same errors, whatever
    // the format: what `value` gives for the bytes BinaryPropertyListReader declines.
    static KeyedValue libplistValue(QByteArrayView data);

    // The text of UTF-8 bytes as a property list holds them, every character kept: a leading
    // U+FEFF is part of the text (QString::fromUtf8 drops it, which would change a name that
    // starts with one between two loads). Malformed sequences become U+FFFD, as there.
    static QString text(QByteArrayView utf8);

    // The instant of a date that libplist hands back as whole seconds since 2001-01-01T00:00:00Z
    // and microseconds, both truncated toward zero (before 2001 it drops the sign of the
    // microseconds, which count away from zero there), as storedInstant brings it: a date is
    // read as the writer writes it, so that what another writer stored is written back
    // unchanged.
    static Instant instantOfDate(std::int32_t seconds, std::int32_t microseconds);

    // The instant that a date written from `instant` reads back as: clamped to the range
    // libplist keeps (32-bit seconds around 2001, so 1932-12-13 to 2069-01-19), at microsecond
    // precision from 2001 on (a value libplist reads back exactly, never more than 4 µs away) and
    // whole seconds before it; a not-a-number instant becomes 2001-01-01. Applying it twice
    // changes nothing, so a value that has passed through it is stored exactly.
    static Instant storedInstant(Instant instant);
    // The seconds since 2001-01-01T00:00:00Z that a binary property list holds for a date
    // written from `instant`, formed so that libplist reads back storedInstant(instant).
    static double storedDateSeconds(Instant instant);
};

} // namespace orrisweave
