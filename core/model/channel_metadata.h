#pragma once

#include "core/model/channel_url.h"
#include "core/model/instant.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// The stamp of one publication of a manifest. A stored Channel's revision is this `id`.
struct ChannelPublication {
    QUuid id;
    Instant publishedAt;

    friend bool operator==(const ChannelPublication&, const ChannelPublication&) = default;
};

// A Channel's description of itself.
struct ChannelMetadata {
    QUuid id;
    QString slug;
    QString name;
    std::optional<QString> summary;
    std::optional<ChannelURL> iconURL;
    // The view to open first (manifests before version 4 only).
    std::optional<QUuid> defaultViewID;
    // The owner's public handle, shown on the Channel's Home page.
    std::optional<QString> ownerHandle;
    std::optional<Instant> createdAt;
    std::optional<Instant> updatedAt;

    // Texts compare under canonical equivalence; an absent optional equals only an absent one.
    friend bool operator==(const ChannelMetadata& a, const ChannelMetadata& b);
};

} // namespace orrisweave
