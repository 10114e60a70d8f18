#pragma once

#include "app/interface-views/channel_interface_selecting.h"
#include "app/interface-views/downloads_channel_manager.h"
#include "app/interface-views/events_channel_manager.h"
#include "app/interface-views/map_channel_refreshing.h"

#include <QPointer>

namespace orrisweave {

class ChannelManager;

// What Downloads, Events, Map and the Home page ask of the window's Channel manager, carried to
// it. Held weakly: once the manager is gone there is no location, selections answer false and
// the other requests do nothing.
class InterfaceViewsChannelManager final : public DownloadsChannelManager,
                                           public EventsChannelManager,
                                           public MapChannelRefreshing,
                                           public ChannelInterfaceSelecting {
public:
    explicit InterfaceViewsChannelManager(ChannelManager* manager);

    // Downloads and Events.
    bool setSelectedPlacement(const std::optional<QUuid>& placementID) override;
    // Events: the library's saved location, read without opening the library.
    std::optional<ChannelNavigationLocation> activeLocation() const override;
    // Map.
    void refreshChannel() override;
    // Home.
    void selectChannel(const QUuid& channelID, const std::optional<QUuid>& viewID) override;
    void presentError(const DescribedError& error) override;

private:
    QPointer<ChannelManager> manager_;
};

} // namespace orrisweave
