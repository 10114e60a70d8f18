#pragma once

#include "core/reading/navigation_location.h"

#include <QUuid>
#include <optional>

namespace orrisweave {

// What the Events interface asks of the window's channel manager: the saved reading location, to
// seed a first visit's selection and to tell whether a selection is news, and the report of a
// newly selected event. The manager adapts itself to this; the interface knows nothing else of it.
// Main thread only.
class EventsChannelManager {
public:
    virtual ~EventsChannelManager() = default;

    // The saved reading location; none while the installation library is not open or when it
    // holds no location.
    virtual std::optional<ChannelNavigationLocation> activeLocation() const = 0;

    // Makes the placement (none: no selection) the selection of the active location. True when
    // the location changed; the manager then announces the new reading state, and the content
    // area shows the Events view again. False when nothing changed or the change was refused; a
    // refusal is shown to the user by the manager itself.
    virtual bool setSelectedPlacement(const std::optional<QUuid>& placementID) = 0;

protected:
    EventsChannelManager() = default;
    EventsChannelManager(const EventsChannelManager&) = default;
    EventsChannelManager& operator=(const EventsChannelManager&) = default;
};

} // namespace orrisweave
