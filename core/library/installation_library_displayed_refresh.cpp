/*
 * Refreshes a displayed Channel by handing it to refreshChannel with its flag set.
 */
#include "core/library/installation_library.h"

namespace orrisweave {

QCoro::Task<ChannelRefreshResult>
ChannelInstallationLibrary::refreshDisplayedChannel(const QUuid& channelID) {
    return refreshChannel(channelID, true);
}

} // namespace orrisweave
