/*
 * Keeps the merged set of article addresses of the given sources and tracks whether a prune is
 * due. update() reuses the addresses of unchanged sources and reports whether the merged set
 * differs; needsPrune() answers yes until notePruned() records the current store generation.
 */
#include "app/management/showable_article_index.h"

#include "core/model/decoding/content_page_resources.h"

#include <utility>

namespace orrisweave {

bool ShowableArticleIndex::update(const std::vector<Source>& sources) {
    bool sourcesChanged = sources.size() != entries_.size();
    std::vector<Entry> entries;
    entries.reserve(sources.size());
    for (std::size_t index = 0; index < sources.size(); ++index) {
        const Source& source = sources[index];
        if (index < entries_.size()) {
            Entry& known = entries_[index];
            // Sources are matched by position, so swapping two different ones recomputes both, yet
            // the merged set stays equal and update() returns false.
            if (known.channelID == source.channelID && known.snapshot == source.snapshot &&
                known.manifestURL == source.manifestURL) {
                // Moving out of entries_ is fine because each index is visited once and the whole
                // vector is replaced after the loop.
                entries.push_back(std::move(known));
                continue;
            }
        }
        sourcesChanged = true;
        entries.push_back(
            {source.channelID, source.snapshot, source.manifestURL,
             ChannelArticleEndpoints::articleURLs(*source.snapshot, source.manifestURL)});
    }
    entries_ = std::move(entries);
    if (!sourcesChanged) {
        return false;
    }
    QSet<ChannelURL> addresses;
    for (const Entry& entry : entries_) {
        addresses.unite(entry.addresses);
    }
    if (addresses == addresses_) {
        return false;
    }
    addresses_ = std::move(addresses);
    changedSincePrune_ = true;
    return true;
}

bool ShowableArticleIndex::needsPrune(std::uint64_t storeGeneration) const {
    return changedSincePrune_ || prunedGeneration_ != storeGeneration;
}

void ShowableArticleIndex::notePruned(std::uint64_t storeGeneration) {
    changedSincePrune_ = false;
    prunedGeneration_ = storeGeneration;
}

} // namespace orrisweave
