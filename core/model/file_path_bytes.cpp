/*
 * Converts paths between bytes and UTF-16 with its own UTF-8 decoder and encoder, so that the two
 * directions agree on malformed bytes. Decoding consumes a whole well-formed sequence or exactly
 * one stray byte, which becomes a lone surrogate. Encoding tells such a surrogate from half of a
 * real pair and restores the byte.
 */
#include "core/model/file_path_bytes.h"

#include <QtGlobal>

namespace orrisweave {

namespace {

// The surrogate that stands for a byte that is not part of UTF-8.
constexpr char16_t keptByteBase = 0xDC00;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `index`, or 0 when the
// bytes there are no such sequence (overlong forms, surrogates and code points past U+10FFFF
// included, as Unicode's table of well-formed sequences says).
qsizetype sequenceLength(QByteArrayView bytes, qsizetype index, char32_t& codePoint) {
    // Where char is signed, a byte such as 0xE9 would be negative and miss the range tests below.
    const auto at = [&](qsizetype offset) { return static_cast<unsigned char>(bytes[offset]); };
    const unsigned char lead = at(index);
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        // Below 0xA0 the result would be under U+0800, which fits in two bytes.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // Above 0x9F the result would be a surrogate, which could then be mistaken for a kept
        // byte.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        // The limits 0x90 after 0xF0 and 0x8F after 0xF4 hold the result between U+10000 and
        // U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off at the end is never read past the buffer.
    if (index + length > bytes.size() || at(index + 1) < low || at(index + 1) > high) {
        return 0;
    }
    for (qsizetype offset = 1; offset < length; ++offset) {
        if (!isContinuation(at(index + offset))) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 =
        // U+00E9.
        codePoint = (codePoint << 6) | (at(index + offset) & 0x3F);
    }
    return length;
}

// Surrogates are not filtered here; filePathBytes sorts them out before calling.
void appendUTF8(QByteArray& bytes, char32_t codePoint) {
    if (codePoint < 0x80) {
        bytes.append(char(codePoint));
    } else if (codePoint < 0x800) {
        bytes.append(char(0xC0 | (codePoint >> 6)));
        bytes.append(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        bytes.append(char(0xE0 | (codePoint >> 12)));
        bytes.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        bytes.append(char(0x80 | (codePoint & 0x3F)));
    } else {
        bytes.append(char(0xF0 | (codePoint >> 18)));
        bytes.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
        bytes.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
        bytes.append(char(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

QString filePathFromBytes(QByteArrayView bytes) {
    QString path;
    path.reserve(bytes.size());
    for (qsizetype index = 0; index < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (byte < 0x80) {
            path.append(QChar(char16_t(byte)));
            ++index;
            continue;
        }
        char32_t codePoint = 0;
        const qsizetype length = sequenceLength(bytes, index, codePoint);
        if (length == 0) {
            // One byte is kept and decoding resumes at the next, so E2 82 41 becomes U+DCE2,
            // U+DC82 and "A".
            path.append(QChar(char16_t(keptByteBase + byte)));
            ++index;
            continue;
        }
        path.append(QChar::fromUcs4(codePoint));
        index += length;
    }
    return path;
}

QByteArray filePathBytes(QStringView path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype index = 0; index < path.size(); ++index) {
        const char16_t unit = path[index].unicode();
        if (unit < 0x80) {
            bytes.append(char(unit));
        } else if (QChar::isHighSurrogate(unit) && index + 1 < path.size() &&
                   QChar::isLowSurrogate(path[index + 1].unicode())) {
            // Pairs must be recognised before kept bytes: U+1F480 is D83D DC80, and its second
            // half alone would look like the byte 0x80.
            appendUTF8(bytes, QChar::surrogateToUcs4(unit, path[index + 1].unicode()));
            ++index;
        } else if (unit >= keptByteBase + 0x80 && unit <= keptByteBase + 0xFF) {
            // Undoes the decoder's addition: U+DCE9 gives 0xE9 again. The range starts at 0x80
            // because ASCII bytes are never kept this way.
            bytes.append(char(unit - keptByteBase));
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate of another kind has no bytes: it stands as U+FFFD, as Qt writes it.
            appendUTF8(bytes, QChar::ReplacementCharacter);
        } else {
            appendUTF8(bytes, unit);
        }
    }
    return bytes;
}

QString filePathFromEnvironment(const char* name) {
    return filePathFromBytes(qgetenv(name));
}

} // namespace orrisweave
