#pragma once

#include "app/collections/reader_collection_navigating.h"

#include <QPointer>

namespace orrisweave {

class ChannelManager;

// Browse's and Bookmarks' requests carried to the window's Channel manager. Held weakly: once the
// manager is gone there is no snapshot and every request answers false.
class ChannelManagerCollectionNavigating final : public ReaderCollectionNavigating {
public:
    explicit ChannelManagerCollectionNavigating(ChannelManager* manager);

    ChannelSnapshotPtr readingSnapshot() override;
    bool selectPlacement(const std::optional<QUuid>& placementID) override;
    bool selectPlacementInColumn(const std::optional<QUuid>& placementID,
                                 const std::vector<QUuid>& collectionPath) override;
    bool descendIntoCollection(const QUuid& placementID) override;

private:
    QPointer<ChannelManager> manager_;
};

} // namespace orrisweave
