#include "core/library/installation_library.h"

#include <stdexcept>

namespace orrisweave {

// PLACEHOLDER: replaced by the refresh operation of the library; delete this file and the
// declaration it defines when that joins.
QCoro::Task<ChannelRefreshResult>
ChannelInstallationLibrary::refreshChannel(QUuid channelID, bool updatesDisplayedContent,
                                           TaskCancellationHandle cancellation) {
    static_cast<void>(channelID);
    static_cast<void>(updatesDisplayedContent);
    static_cast<void>(cancellation);
    throw std::logic_error("refreshing a Channel is not part of this build yet");
}

} // namespace orrisweave
