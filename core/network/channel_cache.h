#pragma once

#include "core/model/channel_url.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// The manifest an installed Channel keeps, exactly as it was received, so that it can be read
// again at start and sent back as a conditional request.
struct ChannelCache {
    // The body as received.
    QByteArray bytes;
    // The response's "Content-Type", or the empty text when there was none.
    QString contentType;
    // Always the publication id of the manifest held in `bytes`.
    QUuid revision;
    // The response's "ETag".
    std::optional<QString> entityTag;
    // Where the manifest came from after redirects.
    std::optional<ChannelURL> manifestURL;

    friend bool operator==(const ChannelCache&, const ChannelCache&) = default;
};

} // namespace orrisweave
