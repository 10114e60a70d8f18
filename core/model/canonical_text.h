#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>

namespace orrisweave {

// Text in the model compares under Unicode canonical equivalence, not code unit by code unit.
// Nearly every key and identifier is ASCII, which is already canonical, so the helpers skip
// normalisation whenever they can.

bool isASCII(QStringView text);

// The NFC form of the text (the text itself when it is ASCII).
QString canonicalForm(const QString& text);

bool canonicallyEqual(QStringView a, QStringView b);

// A hash that agrees with canonicallyEqual.
std::size_t canonicalHash(QStringView text);

struct CanonicalTextHash {
    using is_transparent = void;
    std::size_t operator()(QStringView text) const { return canonicalHash(text); }
    std::size_t operator()(const QString& text) const { return canonicalHash(text); }
};

struct CanonicalTextEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return canonicallyEqual(a, b); }
    bool operator()(const QString& a, const QString& b) const { return canonicallyEqual(a, b); }
};

// White space and newlines as the model trims them: category Zs, U+0009 to U+000D, U+0085,
// U+2028 and U+2029.
bool isWhitespaceOrNewline(char32_t codePoint);
QString trimmedWhitespaceAndNewlines(QStringView text);
// Empty after trimming white space and newlines.
bool isBlank(QStringView text);
// Without leading and trailing tabs and space separators (category Zs): the white space inside
// header values and media type parameters. Line breaks are deliberately kept.
QStringView trimmedSpacesAndTabs(QStringView text);

// Length in UTF-16 code units, the unit most text limits count in.
inline qsizetype utf16Length(QStringView text) {
    return text.size();
}

// User-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString& text);
// The first `count` user-perceived characters of the text (all of it when it has fewer).
QString graphemePrefix(const QString& text, qsizetype count);

// Orders texts by their Unicode scalar values (code points), which differs from UTF-16 code unit
// order for characters above U+FFFF. Returns <0, 0 or >0.
int compareUnicodeScalars(QStringView a, QStringView b);

} // namespace orrisweave
