#include "core/library/view_location_repair.h"

#include "core/model/channel_snapshot_index.h"

#include <cstddef>

namespace orrisweave {

namespace {

// Up to this many path steps in all, the snapshot's linear lookups are cheaper than building an
// index over the whole snapshot.
constexpr std::size_t linearRepairSteps = 64;

template <typename Lookup>
ChannelViewLocations repairedWith(const Lookup& lookup, const ChannelSnapshot& snapshot,
                                  const ChannelViewLocations& locations) {
    ChannelViewLocations repaired;
    for (const auto& [viewID, location] : locations) {
        if (const ChannelView* view = snapshot.viewWithID(viewID)) {
            repaired.emplace(viewID, ChannelNavigationLocation::repaired(lookup, *view, location));
        }
    }
    return repaired;
}

} // namespace

ChannelViewLocations repairedViewLocations(const ChannelSnapshot& snapshot,
                                           const ChannelViewLocations& locations) {
    std::size_t steps = 0;
    for (const auto& entry : locations) {
        steps += entry.second.collectionPath.size();
    }
    if (steps <= linearRepairSteps) {
        return repairedWith(snapshot, snapshot, locations);
    }
    const ChannelSnapshotIndex index(snapshot);
    return repairedWith(index, snapshot, locations);
}

} // namespace orrisweave
