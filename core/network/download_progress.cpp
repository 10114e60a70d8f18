/*
 * Normalises the announced size on construction: 0 or -1 becomes nullopt, while 500 is kept as
 * given.
 */
#include "core/network/download_progress.h"

namespace orrisweave {

ChannelDownloadProgress::ChannelDownloadProgress(qint64 receivedBytes,
                                                 std::optional<qint64> expectedBytes)
    : receivedBytes(receivedBytes),
      expectedBytes(expectedBytes && *expectedBytes > 0 ? expectedBytes : std::nullopt) {}

} // namespace orrisweave
