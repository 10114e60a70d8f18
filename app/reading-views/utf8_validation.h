#pragma once

#include <QByteArrayView>

namespace orrisweave {

// Whether `bytes` are well-formed UTF-8 (RFC 3629): no overlong forms, no surrogate code
// points, nothing above U+10FFFF, no truncated sequence. Checks without decoding, so a page of
// several megabytes costs no copy.
bool isWellFormedUTF8(QByteArrayView bytes) noexcept;

} // namespace orrisweave
