#pragma once

#include "core/model/channel_snapshot.h"
#include "core/reading/navigation_location.h"
#include "core/reading/placement_presentation.h"

#include <memory>
#include <vector>

namespace orrisweave {

// What a collection interface shows for one location: the view, the collection being read and
// one row per placement of it, in the collection's order. Keeps its snapshot alive, so the view,
// the collection and the rows' pointers stay valid as long as the presentation. The rows are
// shared, never copied: a presentation for another selection in the same collection reuses them.
class ChannelReadingPresentation {
public:
    using Rows = std::vector<ChannelPlacementPresentation>;

    // `view` and `collection` point into `snapshot`.
    ChannelReadingPresentation(ChannelNavigationLocation location, ChannelSnapshotPtr snapshot,
                               const ChannelView& view, const ChannelCollection& collection,
                               std::shared_ptr<const Rows> rows);

    // The location as repaired: a record selection appears as the placement that shows it.
    const ChannelNavigationLocation& location() const { return location_; }
    const ChannelView& view() const { return *view_; }
    const ChannelCollection& collection() const { return *collection_; }
    const Rows& placements() const { return *rows_; }
    const ChannelSnapshotPtr& snapshot() const { return snapshot_; }

    // The same view, collection and rows at another location (a change of selection).
    ChannelReadingPresentation withLocation(ChannelNavigationLocation location) const;
    // Whether both share the very same rows (no rows were rebuilt between them).
    bool sharesRowsWith(const ChannelReadingPresentation& other) const {
        return rows_ == other.rows_;
    }

    // Location, view, collection and rows equal, each by value.
    friend bool operator==(const ChannelReadingPresentation& a,
                           const ChannelReadingPresentation& b);

private:
    ChannelNavigationLocation location_;
    ChannelSnapshotPtr snapshot_;
    const ChannelView* view_;
    const ChannelCollection* collection_;
    std::shared_ptr<const Rows> rows_;
};

} // namespace orrisweave
