#pragma once

#include "core/model/channel_snapshot.h"

#include <QUuid>
#include <optional>
#include <vector>

namespace orrisweave {

// What Browse and Bookmarks ask of the Channel manager. The collection interfaces never move the
// reading location themselves: they ask here. A request answers whether the location changed;
// when it did, the manager has announced the new reading state before it returns, so the
// interface has already been handed the new presentation. A request the manager cannot carry
// out is shown by the manager (an alert) and answers false. Main thread only.
class ReaderCollectionNavigating {
public:
    virtual ~ReaderCollectionNavigating() = default;

    // The snapshot of the manager's reading context; null without one. Browse resolves its
    // ancestor columns from it.
    virtual ChannelSnapshotPtr readingSnapshot() = 0;
    // Sets or clears the selection within the current collection, without a history entry.
    virtual bool selectPlacement(const std::optional<QUuid>& placementID) = 0;
    // The column browser's request: `collectionPath` leads from the view's start collection to the
    // column's collection. A collection placement opens its collection as the path's new last
    // element; any other placement, or none, becomes the selection at that path.
    virtual bool selectPlacementInColumn(const std::optional<QUuid>& placementID,
                                         const std::vector<QUuid>& collectionPath) = 0;
    // Opens a collection placement of the current collection.
    virtual bool descendIntoCollection(const QUuid& placementID) = 0;

protected:
    ReaderCollectionNavigating() = default;
    ReaderCollectionNavigating(const ReaderCollectionNavigating&) = default;
    ReaderCollectionNavigating& operator=(const ReaderCollectionNavigating&) = default;
};

} // namespace orrisweave
