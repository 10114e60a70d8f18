/*
 * Reads a number's source text with std::from_chars, which ignores the locale, and accepts the
 * result only when the whole text was consumed.
 */
#include "core/model/json_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace orrisweave {

std::optional<std::int64_t> jsonNumberAsInteger(QByteArrayView sourceText) {
    std::int64_t integer = 0;
    const char* end = sourceText.data() + sourceText.size();
    // from_chars stops at ".", "e" and "E", so such texts never reach the end.
    const auto [stop, error] = std::from_chars(sourceText.data(), end, integer);
    // 9223372036854775808 sets error, one past the 64-bit maximum; 12x leaves stop short of end.
    if (sourceText.isEmpty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return integer;
}

std::optional<double> jsonNumberAsFiniteDouble(QByteArrayView sourceText) {
    double value = 0;
    const char* end = sourceText.data() + sourceText.size();
    const auto [stop, error] = std::from_chars(sourceText.data(), end, value);
    // from_chars also reads "inf" and "nan", which the isfinite test turns away.
    if (sourceText.isEmpty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace orrisweave
