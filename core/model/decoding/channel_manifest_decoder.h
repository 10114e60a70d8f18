#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/client_limits.h"

#include <QByteArray>
#include <QString>

namespace orrisweave {

// Turns the bytes of a Channel manifest and the Content-Type they came with into a snapshot.
//
// The checks run in a fixed order and the first failure ends the call with exactly one
// ChannelContractError: the body's size, the media type, the schema version it declares (1 must
// be republished, 0 and below are unsupported, anything from 2 on is read), the strict JSON
// syntax of the whole body, then the typed reading of every section with the rules of that
// version. No partial snapshot ever leaves.
//
// An immutable value that keeps nothing between calls; any thread may call decode.
class ChannelManifestDecoder final {
public:
    explicit ChannelManifestDecoder(ChannelClientLimits limits = ChannelClientLimits::standard())
        : limits_(limits) {}

    const ChannelClientLimits& limits() const { return limits_; }

    // `data` is the complete body; `contentType` the Content-Type header text.
    ChannelSnapshot decode(const QByteArray& data, const QString& contentType) const;

private:
    ChannelClientLimits limits_;
};

} // namespace orrisweave
