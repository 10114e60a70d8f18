/*
 * Forwards the collection views' requests to a channel manager, testing before each call that the
 * weakly held manager still exists.
 */
#include "app/collections/channel_manager_collection_navigating.h"

#include "app/management/channel_manager.h"

namespace orrisweave {

ChannelManagerCollectionNavigating::ChannelManagerCollectionNavigating(ChannelManager* manager)
    : manager_(manager) {}

ChannelSnapshotPtr ChannelManagerCollectionNavigating::readingSnapshot() {
    if (manager_.isNull()) {
        return nullptr;
    }
    // A null snapshot thus has several causes, such as a destroyed manager or one without a
    // reading context.
    const std::optional<ChannelReadingContext> context = manager_->readingContext();
    return context ? context->snapshot : nullptr;
}

bool ChannelManagerCollectionNavigating::selectPlacement(const std::optional<QUuid>& placementID) {
    // The null test short-circuits, so a destroyed manager is not called; otherwise its own answer
    // is returned.
    return !manager_.isNull() && manager_->selectPlacement(placementID);
}

bool ChannelManagerCollectionNavigating::selectPlacementInColumn(
    const std::optional<QUuid>& placementID, const std::vector<QUuid>& collectionPath) {
    return !manager_.isNull() && manager_->selectPlacementInColumn(placementID, collectionPath);
}

bool ChannelManagerCollectionNavigating::descendIntoCollection(const QUuid& placementID) {
    return !manager_.isNull() && manager_->descendIntoCollection(placementID);
}

} // namespace orrisweave
