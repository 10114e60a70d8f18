#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/channel_snapshot_index.h"
#include "core/reading/navigation_location.h"
#include "core/reading/placement_presentation.h"
#include "core/reading/presentation_error.h"
#include "core/reading/reading_presentation.h"

#include <memory>

namespace orrisweave {

// Turns locations of one snapshot into what a collection interface shows. Built once per
// snapshot with hash tables of its collections, records and object types (the first of a
// repeated id wins), then asked any number of times; it reads nothing but its snapshot. Copies
// share the tables.
class ChannelPresentationResolver {
public:
    explicit ChannelPresentationResolver(ChannelSnapshotPtr snapshot);

    const ChannelSnapshotPtr& snapshotPointer() const { return snapshot_; }
    const ChannelSnapshot& snapshot() const { return *snapshot_; }
    // The tables, for callers that repair locations of the same snapshot.
    const ChannelSnapshotIndex& index() const { return *index_; }

    // The view, collection and rows at `location`. Throws ChannelPresentationError:
    // invalidLocation when the view is missing or unsupported, the location does not equal its
    // repaired form (apart from a record selection becoming a placement selection), its selected
    // item is gone or it names no collection; a row's own error otherwise.
    ChannelReadingPresentation presentation(const ChannelNavigationLocation& location) const;
    // One row; throws unresolvedPlacement or unresolvedObjectType.
    ChannelPlacementPresentation presentPlacement(const ChannelPlacement& placement) const;

private:
    class Displays;
    ChannelPlacementPresentation present(const ChannelPlacement& placement,
                                         Displays& displays) const;

    ChannelSnapshotPtr snapshot_;
    std::shared_ptr<const ChannelSnapshotIndex> index_;
};

} // namespace orrisweave
