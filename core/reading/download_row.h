#pragma once

#include "core/model/channel_url.h"
#include "core/model/instant.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <cstddef>
#include <functional>
#include <optional>

namespace orrisweave {

// One file that a Downloads view offers.
struct ChannelDownloadRow {
    // Stable across refreshes as long as the Channel keeps the placement.
    struct Identity {
        QUuid channelID;
        QUuid recordID;
        QUuid placementID;

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    Identity id;
    // As published, blanks included.
    QString fileName;
    // As validateDownloadURL returned it.
    ChannelURL url;
    std::optional<Instant> modifiedAt;
    // As published; may be empty.
    std::optional<QString> fileType;

    // Every member; texts under canonical equivalence, absent equal only to absent.
    friend bool operator==(const ChannelDownloadRow& a, const ChannelDownloadRow& b);
};

inline size_t qHash(const ChannelDownloadRow::Identity& identity, size_t seed = 0) noexcept {
    return qHashMulti(seed, identity.channelID, identity.recordID, identity.placementID);
}

} // namespace orrisweave

template <> struct std::hash<orrisweave::ChannelDownloadRow::Identity> {
    std::size_t
    operator()(const orrisweave::ChannelDownloadRow::Identity& identity) const noexcept {
        return orrisweave::qHash(identity);
    }
};
