/*
 * Compares, hashes, trims and measures Unicode text. Equality and hashing go through NFC but skip
 * it for ASCII, and the two must stay in step because hash containers use them together. Trimming
 * and ordering read whole code points through two small surrogate-aware helpers, while grapheme
 * work is left to Qt's boundary finder.
 */
#include "core/model/canonical_text.h"

#include <QChar>
#include <QHashFunctions>
#include <QTextBoundaryFinder>

namespace orrisweave {

bool isASCII(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

QString canonicalForm(const QString& text) {
    if (isASCII(text)) {
        return text;
    }
    return text.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(QStringView a, QStringView b) {
    if (a == b) {
        return true;
    }
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    // A non-ASCII text can normalise to ASCII (the Kelvin sign becomes K), so only two ASCII
    // texts may be judged without normalising.
    return a.toString().normalized(QString::NormalizationForm_C) ==
           b.toString().normalized(QString::NormalizationForm_C);
}

// Both branches must hash equal content equally: the Kelvin sign normalises to K and has to land
// on the hash that a plain K gets in the ASCII branch.
std::size_t canonicalHash(QStringView text) {
    if (isASCII(text)) {
        return qHash(text);
    }
    return qHash(text.toString().normalized(QString::NormalizationForm_C));
}

bool isWhitespaceOrNewline(char32_t codePoint) {
    if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
        codePoint == 0x2029) {
        return true;
    }
    // Covers the ordinary space and the no-break space U+00A0, but not the zero-width space
    // U+200B, which is a format character.
    return QChar::category(codePoint) == QChar::Separator_Space;
}

namespace {

// Code point that ends at `end` (exclusive), with the number of code units it takes.
char32_t codePointBefore(QStringView text, qsizetype end, qsizetype& units) {
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(text[end - 2], last);
    }
    units = 1;
    return last.unicode();
}

char32_t codePointAt(QStringView text, qsizetype index, qsizetype& units) {
    const QChar first = text[index];
    if (first.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(first, text[index + 1]);
    }
    units = 1;
    return first.unicode();
}

} // namespace

// Text that is all white space moves `begin` up to `end`, so the second loop does not run and the
// result is empty.
QString trimmedWhitespaceAndNewlines(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype units = 0;
    while (begin < end && isWhitespaceOrNewline(codePointAt(text, begin, units))) {
        begin += units;
    }
    while (end > begin && isWhitespaceOrNewline(codePointBefore(text, end, units))) {
        end -= units;
    }
    return text.mid(begin, end - begin).toString();
}

bool isBlank(QStringView text) {
    qsizetype units = 0;
    for (qsizetype i = 0; i < text.size(); i += units) {
        if (!isWhitespaceOrNewline(codePointAt(text, i, units))) {
            return false;
        }
    }
    return true;
}

// The result is a view into the caller's text. Testing single code units is enough, because every
// Zs character lies below U+10000 and a surrogate never matches.
QStringView trimmedSpacesAndTabs(QStringView text) {
    const auto isSpaceOrTab = [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpaceOrTab(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0 and returns -1 past the end, so each positive boundary closes one
    // character: "e" followed by U+0301 has its only boundary at 2 and counts as 1.
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

// A count of zero or less gives an empty text.
QString graphemePrefix(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        end = next;
    }
    return text.first(end);
}

// No normalisation happens here, so canonically equal texts can compare as different. U+FF5E sorts
// before U+1F600, although the latter's first code unit, 0xD83D, is the smaller one.
int compareUnicodeScalars(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype unitsA = 0;
    qsizetype unitsB = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = codePointAt(a, i, unitsA);
        const char32_t y = codePointAt(b, j, unitsB);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        i += unitsA;
        j += unitsB;
    }
    // With all shared code points equal, the shorter text comes first: "ab" before "abc".
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

} // namespace orrisweave
