#pragma once

#include "app/management/channel_article_cache_pruning.h"
#include "app/reading-views/publication_article_cache.h"

namespace orrisweave {

// The article cache as the Channel manager prunes it. Its store generation counts the stores of
// every cache in the process, since the reading views save articles through caches of their own
// over the same folder. Main thread.
class PublicationArticleCachePruning final : public ChannelArticleCachePruning {
public:
    // The default article folder unless another cache is given.
    explicit PublicationArticleCachePruning(
        PublicationArticleCache cache = PublicationArticleCache())
        : cache_(std::move(cache)) {}

    void prune(const QSet<ChannelURL>& retained) override { cache_.prune(retained); }
    std::uint64_t storeGeneration() const override {
        return PublicationArticleCache::storeGeneration();
    }

    const PublicationArticleCache& cache() const { return cache_; }

private:
    PublicationArticleCache cache_;
};

} // namespace orrisweave
