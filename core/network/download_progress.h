#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

namespace orrisweave {

// How far a file download has come.
struct ChannelDownloadProgress {
    // A non-positive expected size is no known size.
    explicit ChannelDownloadProgress(qint64 receivedBytes,
                                     std::optional<qint64> expectedBytes = std::nullopt);

    // Bytes written to disk so far.
    qint64 receivedBytes = 0;
    // The whole size when the server announced it.
    std::optional<qint64> expectedBytes;

    friend bool operator==(const ChannelDownloadProgress&,
                           const ChannelDownloadProgress&) = default;
};

using ChannelDownloadProgressHandler = std::function<void(const ChannelDownloadProgress&)>;

} // namespace orrisweave
