#include "core/model/manifest_media_type.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"

#include <QByteArray>
#include <QList>
#include <charconv>
#include <optional>
#include <vector>

namespace orrisweave {

namespace {

// Splits at ';' outside double quotes. Inside quotes a backslash takes the next character
// whatever it is. Quotes and backslashes stay in the segments; empty segments are kept.
std::optional<std::vector<QStringView>> splitSegments(QStringView text) {
    std::vector<QStringView> segments;
    qsizetype start = 0;
    bool quoted = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (escaped) {
            escaped = false;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (quoted && c == u'\\') {
            escaped = true;
        } else if (!quoted && c == u';') {
            segments.push_back(text.mid(start, i - start));
            start = i + 1;
        }
    }
    if (quoted || escaped) {
        return std::nullopt;
    }
    segments.push_back(text.mid(start));
    return segments;
}

bool isChannelType(QStringView segment) {
    const QList<QStringView> parts = segment.split(u'/');
    return parts.size() == 2 &&
           trimmedSpacesAndTabs(parts[0]).toString().toLower() == ChannelManifestMediaType::type &&
           trimmedSpacesAndTabs(parts[1]).toString().toLower() == ChannelManifestMediaType::subtype;
}

// A value in double quotes loses them, and each backslash inside gives up its place to the
// character after it. Any other value is taken as it is.
std::optional<QString> unquoted(QStringView value) {
    if (!value.startsWith(u'"')) {
        return value.toString();
    }
    if (value.size() < 2 || !value.endsWith(u'"')) {
        return std::nullopt;
    }
    const QStringView inner = value.mid(1, value.size() - 2);
    QString text;
    text.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'\\') {
            if (++i == inner.size()) {
                break;
            }
        }
        text.append(inner[i]);
    }
    return text;
}

// Only the text that writing the integer back would give: no sign "+", no leading zeros, no "-0".
std::optional<std::int64_t> canonicalInteger(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::int64_t value = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.constData(), end, value);
    if (bytes.isEmpty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    if (QString::number(value) != text) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> declaredVersion(const QString& contentType) {
    const auto segments = splitSegments(contentType);
    if (!segments || !isChannelType(segments->front())) {
        return std::nullopt;
    }
    std::optional<QString> version;
    std::optional<QString> charset;
    for (std::size_t i = 1; i < segments->size(); ++i) {
        const QStringView segment = (*segments)[i];
        const qsizetype equals = segment.indexOf(u'=');
        if (equals < 0) {
            return std::nullopt;
        }
        const QString name = trimmedSpacesAndTabs(segment.first(equals)).toString().toLower();
        const std::optional<QString> value =
            unquoted(trimmedSpacesAndTabs(segment.mid(equals + 1)));
        if (name.isEmpty() || !value) {
            return std::nullopt;
        }
        std::optional<QString>* slot = nullptr;
        if (name == u"version") {
            slot = &version;
        } else if (name == u"charset") {
            slot = &charset;
        } else {
            return std::nullopt; // an unknown parameter is refused, never ignored
        }
        if (slot->has_value()) {
            return std::nullopt;
        }
        *slot = *value;
    }
    if (!version || (charset && charset->toLower() != u"utf-8")) {
        return std::nullopt;
    }
    return canonicalInteger(*version);
}

} // namespace

std::int64_t parseMediaType(const QString& contentType) {
    const std::optional<std::int64_t> version = declaredVersion(contentType);
    if (!version) {
        throw ChannelContractError::invalidContentType(contentType);
    }
    return *version;
}

ChannelManifestMediaType::ChannelManifestMediaType(const QString& contentType)
    : schemaVersion_(parseMediaType(contentType)) {}

} // namespace orrisweave
