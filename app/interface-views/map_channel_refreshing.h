#pragma once

namespace orrisweave {

// What the Map interface asks of the window's channel manager: refresh the Channel being read,
// when the manager allows it. Nothing comes back; refreshed content arrives as a new reading
// state, and failures are the manager's to report. Main thread only.
class MapChannelRefreshing {
public:
    virtual ~MapChannelRefreshing() = default;

    virtual void refreshChannel() = 0;

protected:
    MapChannelRefreshing() = default;
    MapChannelRefreshing(const MapChannelRefreshing&) = default;
    MapChannelRefreshing& operator=(const MapChannelRefreshing&) = default;
};

} // namespace orrisweave
