#include "core/network/download_file_name.h"

#include "core/model/canonical_text.h"
#include "core/model/text_rules.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr qsizetype maximumNameBytes = 240;
constexpr qsizetype maximumNameCharacters = 200;
constexpr qsizetype maximumExtensionBytes = 64;

// Every control or format scalar and every path separator becomes "_".
QString replaceUnsafeScalars(const QString& text) {
    QString replaced;
    replaced.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t scalar =
            pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : char32_t(text[i].unicode());
        const bool unsafe =
            isControlOrFormatScalar(scalar) || scalar == U'/' || scalar == U'\\' || scalar == U':';
        if (unsafe) {
            replaced += u'_';
        } else {
            replaced += text[i];
            if (pair) {
                replaced += text[i + 1];
            }
        }
        i += pair ? 1 : 0;
    }
    return replaced;
}

// UTF-8 length of one UTF-16 code unit's share: a surrogate pair makes 4 bytes in all.
qsizetype utf8Bytes(QChar unit) {
    const char16_t value = unit.unicode();
    if (value < 0x80) {
        return 1;
    }
    if (value < 0x800) {
        return 2;
    }
    return unit.isSurrogate() ? 2 : 3;
}

// ".extension" when the name has a short non-empty one; otherwise empty.
QString keptSuffix(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return {};
    }
    const QString extension = name.mid(dot + 1);
    if (extension.isEmpty() || extension.toUtf8().size() > maximumExtensionBytes) {
        return {};
    }
    return u'.' + extension;
}

// The name cut from the end of its base until, with the suffix kept, it fits both limits.
QString shortened(const QString& name) {
    // boundaries[i]: the code unit where character i begins; bytes[i]: UTF-8 bytes before it.
    std::vector<qsizetype> boundaries{0};
    std::vector<qsizetype> bytes{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        qsizetype length = bytes.back();
        for (qsizetype unit = boundaries.back(); unit < end; ++unit) {
            length += utf8Bytes(name[unit]);
        }
        boundaries.push_back(end);
        bytes.push_back(length);
    }
    const qsizetype characters = qsizetype(boundaries.size()) - 1;
    const QString suffix = keptSuffix(name);
    const qsizetype suffixCharacters = graphemeCount(suffix);
    const qsizetype suffixBytes = suffix.toUtf8().size();
    qsizetype kept = std::max<qsizetype>(0, characters - suffixCharacters);
    while (kept > 0 && (bytes[size_t(kept)] + suffixBytes > maximumNameBytes ||
                        kept + suffixCharacters > maximumNameCharacters)) {
        --kept;
    }
    return name.left(boundaries[size_t(kept)]) + suffix;
}

bool isDotsOnly(const QString& name) {
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == u'.'; });
}

} // namespace

QString ChannelDownloadFileName::sanitize(const QString& suggestedName) {
    QString name = trimmedWhitespaceAndNewlines(replaceUnsafeScalars(suggestedName));
    if (name.toUtf8().size() > maximumNameBytes || graphemeCount(name) > maximumNameCharacters) {
        // The cut may end the name in white space ("a b" cut after the space); a name never
        // does, so trim once more.
        name = trimmedWhitespaceAndNewlines(shortened(name));
    }
    if (name.isEmpty() || isDotsOnly(name)) {
        return u"Download"_s;
    }
    return name;
}

} // namespace orrisweave
