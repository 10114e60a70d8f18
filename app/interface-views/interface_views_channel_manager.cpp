/*
 * Forwards requests from the interface views to the channel manager through a QPointer, which
 * reads null once the manager has been destroyed. Each method tests that pointer before using it,
 * so this object may outlive the manager it was given.
 */
#include "app/interface-views/interface_views_channel_manager.h"

#include "app/management/channel_manager.h"

namespace orrisweave {

InterfaceViewsChannelManager::InterfaceViewsChannelManager(ChannelManager* manager)
    : manager_(manager) {}

bool InterfaceViewsChannelManager::setSelectedPlacement(const std::optional<QUuid>& placementID) {
    return !manager_.isNull() && manager_->setSelectedPlacement(placementID);
}

std::optional<ChannelNavigationLocation> InterfaceViewsChannelManager::activeLocation() const {
    // A live manager may still have no library, so both pointers are tested before the location is
    // read.
    if (manager_.isNull() || !manager_->library()) {
        return std::nullopt;
    }
    return manager_->library()->activeLocation();
}

void InterfaceViewsChannelManager::refreshChannel() {
    if (!manager_.isNull()) {
        manager_->refreshChannel();
    }
}

void InterfaceViewsChannelManager::selectChannel(const QUuid& channelID,
                                                 const std::optional<QUuid>& viewID) {
    if (!manager_.isNull()) {
        manager_->selectChannel(channelID, viewID);
    }
}

void InterfaceViewsChannelManager::presentError(const DescribedError& error) {
    if (!manager_.isNull()) {
        manager_->presentError(error);
    }
}

} // namespace orrisweave
