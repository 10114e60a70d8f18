#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <optional>

namespace orrisweave {

// Readings of a JSON number's source text (as JSONValue::numberUTF8 gives it). Neither throws;
// callers choose their own message.

// The integer written without ".", "e" or "E" that fits 64 bits ("-0" gives 0); nothing otherwise.
std::optional<std::int64_t> jsonNumberAsInteger(QByteArrayView sourceText);

// The value as a finite double; nothing when the text is not a number or lies outside the range
// of a double (1e999, and 1e-999, which a decimal could not hold either).
std::optional<double> jsonNumberAsFiniteDouble(QByteArrayView sourceText);

} // namespace orrisweave
