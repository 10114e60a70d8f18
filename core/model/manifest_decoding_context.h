#pragma once

#include "core/model/client_limits.h"

#include <QString>
#include <QStringView>
#include <cstdint>

namespace orrisweave {

// What the top-level reader hands to every section reader of the manifest decoder: the version
// the media type declared (the manifest's own schemaVersion must equal it) and the limits.
struct ManifestDecodingContext {
    std::int64_t schemaVersion = 0;
    ChannelClientLimits limits;

    // Version 9 is the one strict version: unknown keys are refused there, and only there
    // (a higher version is read with the newest rules but without this one).
    bool refusesUnknownKeys() const { return schemaVersion == 9; }

    friend bool operator==(const ManifestDecodingContext&,
                           const ManifestDecodingContext&) = default;
};

// JSON paths of the decoder's messages: the root is "$", a member appends "." and its key, an
// element appends "[", its zero-based index in decimal and "]" ("$.records[3].objectTypeVersion").
inline constexpr QStringView manifestRootPath = u"$";

inline QString manifestMemberPath(QStringView path, QStringView key) {
    return path + u'.' + key;
}

inline QString manifestElementPath(QStringView path, qsizetype index) {
    return path + u'[' + QString::number(index) + u']';
}

} // namespace orrisweave
