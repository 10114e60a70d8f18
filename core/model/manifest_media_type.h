#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

namespace orrisweave {

// The schema version a Content-Type header declares for a Channel manifest. The parser is strict:
// exactly the Channel type, a canonical decimal version, an optional UTF-8 charset and nothing
// else. Whether the version is supported is the decoder's question.
class ChannelManifestMediaType {
public:
    static constexpr QStringView type = u"application";
    static constexpr QStringView subtype = u"vnd.veldtwing.channel+json";

    // Runs parseMediaType; throws what it throws.
    explicit ChannelManifestMediaType(const QString& contentType);

    std::int64_t schemaVersion() const { return schemaVersion_; }

    friend bool operator==(const ChannelManifestMediaType&,
                           const ChannelManifestMediaType&) = default;

private:
    std::int64_t schemaVersion_;
};

// The version declared by a Content-Type text. Every refusal is
// ChannelContractError::invalidContentType carrying the whole text unchanged.
std::int64_t parseMediaType(const QString& contentType);

} // namespace orrisweave
