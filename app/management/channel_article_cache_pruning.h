#pragma once

#include "core/model/channel_url.h"

#include <QSet>
#include <cstdint>

namespace orrisweave {

// What the channel manager needs of the on-disk article cache, which lives in a layer above it:
// deleting the saved articles that no followed Channel can show any more. The cache's owner
// hands the manager an adapter. Main thread.
class ChannelArticleCachePruning {
public:
    virtual ~ChannelArticleCachePruning() = default;

    // Deletes every saved article whose address is not in `retained`.
    virtual void prune(const QSet<ChannelURL>& retained) = 0;
    // A number that changes whenever an article has been saved, so that a caller whose retained
    // set is unchanged can tell whether a prune could find anything new to delete.
    virtual std::uint64_t storeGeneration() const = 0;

protected:
    ChannelArticleCachePruning() = default;
    ChannelArticleCachePruning(const ChannelArticleCachePruning&) = default;
    ChannelArticleCachePruning& operator=(const ChannelArticleCachePruning&) = default;
};

} // namespace orrisweave
