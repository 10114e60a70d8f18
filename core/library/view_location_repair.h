#pragma once

#include "core/library/installed_channel.h"
#include "core/model/channel_snapshot.h"

namespace orrisweave {

// The saved view locations of a Channel fitted to a snapshot: entries of views the snapshot no
// longer has are dropped, the others repaired (ChannelNavigationLocation::repaired).
ChannelViewLocations repairedViewLocations(const ChannelSnapshot& snapshot,
                                           const ChannelViewLocations& locations);

} // namespace orrisweave
