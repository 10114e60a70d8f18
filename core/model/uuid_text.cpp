#include "core/model/uuid_text.h"

#include <QHashFunctions>
#include <cstring>

namespace orrisweave {

namespace {

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool hasCanonicalForm(QStringView text) {
    if (text.size() != 36) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphenPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPosition ? text[i] != u'-' : !isHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<QUuid> parseUUIDText(QStringView text) {
    // QUuid::fromString also takes braces and ignores what it cannot read, so check the form
    // first.
    if (!hasCanonicalForm(text)) {
        return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString upperCaseUUIDText(const QUuid& uuid) {
    return lowerCaseUUIDText(uuid).toUpper();
}

QString lowerCaseUUIDText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces);
}

std::size_t uuidHash(const QUuid& uuid) noexcept {
    unsigned char bytes[16];
    std::memcpy(bytes, &uuid.data1, 4);
    std::memcpy(bytes + 4, &uuid.data2, 2);
    std::memcpy(bytes + 6, &uuid.data3, 2);
    std::memcpy(bytes + 8, uuid.data4, 8);
    return qHashBits(bytes, sizeof bytes, QHashSeed::globalSeed());
}

} // namespace orrisweave
