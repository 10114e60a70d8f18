/*
 * Checks, compares and makes HTTP entity tags with stateless functions over text. Checking and
 * comparing both cut off the weak mark first and then look only at the rest. Tags built from a
 * body's SHA-256 carry a fixed prefix, by which they are told apart from other tags later.
 */
#include "app/management/sync/webdav_entity_tag.h"

#include <QCryptographicHash>
#include <algorithm>

namespace orrisweave {

namespace {
constexpr qsizetype longestEntityTag = 256;
constexpr QStringView contentTagPrefix = u"\"content-sha256:";

// etagc of RFC 9110: any visible character but the quote, and the obsolete octets above ASCII.
bool isEntityTagCharacter(QChar character) {
    const char16_t unit = character.unicode();
    return unit == 0x21 || (unit >= 0x23 && unit <= 0x7E) || (unit >= 0x80 && unit <= 0xFF);
}
} // namespace

bool isWellFormedEntityTag(QStringView text) {
    if (text.size() > longestEntityTag) {
        return false;
    }
    const QStringView opaque = opaqueEntityTag(text);
    // At least two characters, since a lone quote both starts and ends the text and would give a
    // length of -1 below. It falls through and is refused there, while "" passes with nothing
    // inside to check.
    if (opaque.size() >= 2 && opaque.startsWith(u'"') && opaque.endsWith(u'"')) {
        const QStringView inner = opaque.sliced(1, opaque.size() - 2);
        return std::all_of(inner.begin(), inner.end(), isEntityTagCharacter);
    }
    // Some servers leave the quotes out; such a tag is still one word, never a list.
    return !opaque.isEmpty() && std::all_of(opaque.begin(), opaque.end(), [](QChar character) {
        return isEntityTagCharacter(character) && character != u',';
    });
}

std::optional<QString> wellFormedEntityTag(const QString& text) {
    if (!isWellFormedEntityTag(text)) {
        return std::nullopt;
    }
    return text;
}

bool isWeakEntityTag(QStringView tag) {
    return tag.startsWith(u"W/");
}

QStringView opaqueEntityTag(QStringView tag) {
    return isWeakEntityTag(tag) ? tag.sliced(2) : tag;
}

bool entityTagsMatchWeakly(QStringView a, QStringView b) {
    return opaqueEntityTag(a) == opaqueEntityTag(b);
}

bool entityTagsMatchWeakly(const std::optional<QString>& a, const std::optional<QString>& b) {
    // Two missing tags do not match, so an unknown version never counts as an unchanged one.
    return a && b && entityTagsMatchWeakly(QStringView(*a), QStringView(*b));
}

QString contentEntityTag(const QByteArray& body) {
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    // 16 characters of prefix, 64 hex digits and the closing quote make 81, within the limit of
    // 256.
    return contentTagPrefix.toString() + QString::fromLatin1(digest) + u'"';
}

bool isContentEntityTag(QStringView tag) {
    return tag.startsWith(contentTagPrefix);
}

} // namespace orrisweave
