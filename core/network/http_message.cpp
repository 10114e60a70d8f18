/*
 * Looks up header fields and interprets the ones that steer a transfer; the length and redirect
 * tests both go through headerValue(), so they see repeated fields already joined.
 */
#include "core/network/http_message.h"

#include <charconv>

namespace orrisweave {

std::optional<QString> headerValue(const HTTPHeaderList& headers, QByteArrayView name) {
    std::optional<QString> value;
    for (const auto& [fieldName, fieldValue] : headers) {
        if (fieldName.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString text = QString::fromLatin1(fieldValue);
        // Tests whether a field was found, not whether its text is empty, so an empty first value
        // still gets the separator.
        value = value ? *value + QLatin1String(", ") + text : text;
    }
    return value;
}

std::optional<qint64> HTTPResponseHead::declaredContentLength() const {
    const std::optional<QString> text = header("Content-Length");
    if (!text) {
        return std::nullopt;
    }
    const QByteArray digits = text->trimmed().toLatin1();
    qint64 length = 0;
    const char* end = digits.constData() + digits.size();
    const auto [position, error] = std::from_chars(digits.constData(), end, length);
    // The number must fill the whole text: two fields of 5 arrive joined as "5, 5", parsing stops
    // at the comma, and no length results.
    if (digits.isEmpty() || error != std::errc() || position != end || length < 0) {
        return std::nullopt;
    }
    return length;
}

bool HTTPResponseHead::isRedirect() const {
    switch (statusCode) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return header("Location").has_value();
    default:
        return false;
    }
}

} // namespace orrisweave
