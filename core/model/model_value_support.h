#pragma once

// Small helpers shared by the model's value types: equality of optional texts and addresses, and
// the value forms of their encoded members (UUIDs upper case, addresses as their text, absent
// optionals left out).

#include "core/model/canonical_json_writer.h"
#include "core/model/canonical_text.h"
#include "core/model/channel_url.h"
#include "core/model/uuid_text.h"

#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

namespace orrisweave::model_support {

inline bool textsEqual(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || canonicallyEqual(*a, *b);
}

inline void writeUUID(CanonicalJSONWriter& writer, QStringView key, const QUuid& uuid) {
    writer.key(key);
    writer.string(upperCaseUUIDText(uuid));
}

inline void writeText(CanonicalJSONWriter& writer, QStringView key, QStringView text) {
    writer.key(key);
    writer.string(text);
}

inline void writeOptionalText(CanonicalJSONWriter& writer, QStringView key,
                              const std::optional<QString>& text) {
    if (text) {
        writeText(writer, key, *text);
    }
}

inline void writeURL(CanonicalJSONWriter& writer, QStringView key, const ChannelURL& url) {
    writer.key(key);
    writer.string(url.absoluteString());
}

inline void writeOptionalURL(CanonicalJSONWriter& writer, QStringView key,
                             const std::optional<ChannelURL>& url) {
    if (url) {
        writeURL(writer, key, *url);
    }
}

} // namespace orrisweave::model_support
