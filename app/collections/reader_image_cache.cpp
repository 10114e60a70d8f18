/*
 * Pairs a list in order of use with a hash from key to list position, so lookup, promotion and
 * eviction need no search through the list; insert and remove keep both and the total cost in
 * step.
 */
#include "app/collections/reader_image_cache.h"

#include <QImage>
#include <utility>

namespace orrisweave {

ReaderImageCache::ReaderImageCache(std::int64_t maximumCost, qsizetype maximumCount)
    : maximumCost_(maximumCost), maximumCount_(maximumCount) {}

std::optional<QPixmap> ReaderImageCache::image(const QString& key) {
    const auto found = entries_.constFind(key);
    if (found == entries_.constEnd()) {
        return std::nullopt;
    }
    // Splicing relinks the node without copying it, so the iterators in entries_ stay valid.
    order_.splice(order_.begin(), order_, *found);
    return order_.front().image;
}

void ReaderImageCache::insert(const QString& key, QPixmap image, std::int64_t cost) {
    if (const auto found = entries_.constFind(key); found != entries_.constEnd()) {
        remove(*found);
    }
    if (cost > maximumCost_ || maximumCount_ < 1) {
        return;
    }
    order_.push_front(Entry{key, std::move(image), cost});
    entries_.insert(key, order_.begin());
    totalCost_ += cost;
    // With a limit of 100, adding 30 to 90 evicts from the back until the total fits.
    while (totalCost_ > maximumCost_ || entries_.size() > maximumCount_) {
        remove(std::prev(order_.end()));
    }
}

std::int64_t ReaderImageCache::cost(const QImage& image) {
    return std::int64_t(image.bytesPerLine()) * image.height();
}

void ReaderImageCache::remove(Order::iterator entry) {
    totalCost_ -= entry->cost;
    entries_.remove(entry->key);
    order_.erase(entry);
}

} // namespace orrisweave
