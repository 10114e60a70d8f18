/*
 * Passes each refresh request straight to the manager, through a QPointer that turns null when the
 * manager is destroyed.
 */
#include "app/reading-views/channel_manager_refreshing.h"

#include "app/management/channel_manager.h"

namespace orrisweave {

ChannelManagerRefreshing::ChannelManagerRefreshing(ChannelManager* manager) : manager_(manager) {}

void ChannelManagerRefreshing::refreshChannel() {
    if (!manager_.isNull()) {
        manager_->refreshChannel();
    }
}

} // namespace orrisweave
