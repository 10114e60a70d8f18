#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/channel_url.h"

#include <QSet>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

namespace orrisweave {

// The article addresses the followed Channels can show (their posts and Content Pages), kept per
// Channel with the snapshot and manifest address they came from, so that a Channel whose
// displayed content is unchanged costs one comparison and the article cache is pruned only when
// the whole set, or the cache's content, changed. Main thread.
class ShowableArticleIndex final {
public:
    // One Channel with readable content: its displayed snapshot and manifest address.
    struct Source {
        QUuid channelID;
        ChannelSnapshotPtr snapshot;
        ChannelURL manifestURL;
    };

    // Takes the Channels' current content; returns whether the set of addresses changed.
    bool update(const std::vector<Source>& sources);
    // Every address some Channel can show.
    const QSet<ChannelURL>& addresses() const { return addresses_; }
    // Whether a prune is due: none has been made yet, the set changed since the last one, or
    // the cache has saved articles since (its store generation moved).
    bool needsPrune(std::uint64_t storeGeneration) const;
    // Records a prune made with addresses() at the cache's store generation.
    void notePruned(std::uint64_t storeGeneration);

private:
    struct Entry {
        QUuid channelID;
        ChannelSnapshotPtr snapshot;
        ChannelURL manifestURL;
        QSet<ChannelURL> addresses;
    };

    std::vector<Entry> entries_;
    QSet<ChannelURL> addresses_;
    bool changedSincePrune_ = true;
    std::optional<std::uint64_t> prunedGeneration_;
};

} // namespace orrisweave
