#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <list>
#include <optional>

namespace orrisweave {

// The loader's memory cache of decoded thumbnails: least recently used entries go first, so that
// both the total cost (bytes of decoded bitmap) and the entry count stay within their limits.
// Main thread only, like the pixmaps it holds.
class ReaderImageCache final {
public:
    ReaderImageCache(std::int64_t maximumCost, qsizetype maximumCount);

    // The image under `key`, which becomes the most recently used; none when absent.
    std::optional<QPixmap> image(const QString& key);
    // Stores `image` under `key` with `cost`, replacing an entry of the same key, and evicts the
    // least recently used entries beyond the limits. An image that costs more than the whole
    // cache is not stored (and an entry it would replace is dropped).
    void insert(const QString& key, QPixmap image, std::int64_t cost);
    bool contains(const QString& key) const { return entries_.contains(key); }

    std::int64_t totalCost() const { return totalCost_; }
    qsizetype count() const { return entries_.size(); }
    std::int64_t maximumCost() const { return maximumCost_; }
    qsizetype maximumCount() const { return maximumCount_; }

    // The cost of a decoded bitmap: its bytes per row times its height.
    static std::int64_t cost(const QImage& image);

private:
    struct Entry {
        QString key;
        QPixmap image;
        std::int64_t cost;
    };
    using Order = std::list<Entry>; // most recently used first

    void remove(Order::iterator entry);

    std::int64_t maximumCost_;
    qsizetype maximumCount_;
    std::int64_t totalCost_ = 0;
    Order order_;
    QHash<QString, Order::iterator> entries_;
};

} // namespace orrisweave
