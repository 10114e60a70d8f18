/*
 * Keeps a queue of missing tiles, a table of running loads and a cache of images in step with what
 * the view needs. setNeededTiles(), setLoader() and retry() rebuild the queue through planLoads(),
 * startLoads() fills the free slots, and each runLoad() coroutine hands its outcome to
 * finishLoad(), which starts the next ones. These entry points and finishLoad() end by scheduling
 * settle(), which closes the round and emits its result once nothing is queued or running.
 */
#include "app/interface-views/map_tile_layer.h"

#include "core/model/described_error.h"
#include "core/model/task_cancelled_error.h"

#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

MapTileLayer::MapTileLayer(QObject* parent) : QObject(parent) {}

MapTileLayer::~MapTileLayer() {
    cancelLoads();
}

void MapTileLayer::setSource(std::optional<MapTileSource> source) {
    if (source == source_) {
        return;
    }
    cancelLoads();
    source_ = std::move(source);
    images_.clear();
    failed_.clear();
    // With no needed tiles there is nothing to load yet: the next setNeededTiles() starts the
    // loads from the new source, and needsKnown_ keeps the round open until then.
    needed_.clear();
    needsKnown_ = false;
    queue_.clear();
    roundOpen_ = true;
    scheduleSettle();
}

void MapTileLayer::setLoader(std::shared_ptr<MapTileLoading> loader) {
    cancelLoads();
    loader_ = std::move(loader);
    planLoads();
    scheduleSettle();
}

void MapTileLayer::setNeededTiles(std::vector<MapTileKey> tiles) {
    needed_ = std::move(tiles);
    needsKnown_ = true;
    // Loads of tiles that left the view are not worth their bandwidth.
    const QSet<MapTileKey> wanted(needed_.begin(), needed_.end());
    for (auto it = loading_.begin(); it != loading_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
        } else {
            it.value()->cancel();
            it = loading_.erase(it);
        }
    }
    planLoads();
    scheduleSettle();
}

const QImage* MapTileLayer::image(const MapTileKey& key) const {
    return images_.object(key);
}

void MapTileLayer::retry() {
    failed_.clear();
    lastFailure_.clear();
    roundOpen_ = true;
    planLoads();
    scheduleSettle();
}

qsizetype MapTileLayer::failedTileCount() const {
    return std::count_if(needed_.begin(), needed_.end(),
                         [this](const MapTileKey& key) { return failed_.contains(key); });
}

void MapTileLayer::cancelLoads() {
    for (const TaskCancellationHandle& cancellation : std::as_const(loading_)) {
        cancellation->cancel();
    }
    loading_.clear();
    queue_.clear();
}

void MapTileLayer::planLoads() {
    queue_.clear();
    if (!source_ || !loader_) {
        return;
    }
    for (const MapTileKey& key : needed_) {
        if (!images_.contains(key) && !failed_.contains(key) && !loading_.contains(key)) {
            queue_.push_back(key);
        }
    }
    startLoads();
}

void MapTileLayer::startLoads() {
    std::size_t next = 0;
    // Takes tiles from the front, the most needed first. With 8 queued and none running, 6 start,
    // next ends at 6 and the erase below leaves 2 for finishLoad() to start.
    while (loading_.size() < maximumConcurrentLoads && next < queue_.size()) {
        const MapTileKey key = queue_[next++];
        TaskCancellationHandle cancellation = TaskCancellation::create();
        loading_.insert(key, cancellation);
        roundOpen_ = true;
        runLoad(QPointer<MapTileLayer>(this), loader_, key, source_->tileURL(key),
                std::move(cancellation));
    }
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(next));
}

// The coroutine may outlive the layer, so it holds a QPointer that turns null on destruction, and
// its own share of the loader.
QCoro::Task<void> MapTileLayer::runLoad(QPointer<MapTileLayer> layer,
                                        std::shared_ptr<MapTileLoading> loader, MapTileKey key,
                                        ChannelURL url, TaskCancellationHandle cancellation) {
    Outcome outcome;
    try {
        // The load goes out from the event loop, never inside the call that asked for it, so
        // its outcome is always applied after that call has returned.
        co_await nextEventLoopTurn(cancellation);
        outcome.image = co_await loader->loadTile(std::move(url), cancellation);
    } catch (const TaskCancelledError&) {
        outcome.cancelled = true;
    } catch (const DescribedError& error) {
        outcome.failure = error.errorDescription();
    } catch (const std::exception& error) {
        outcome.failure = QString::fromUtf8(error.what());
    }
    if (!layer.isNull()) {
        layer->finishLoad(key, cancellation, std::move(outcome));
    }
}

void MapTileLayer::finishLoad(const MapTileKey& key, const TaskCancellationHandle& cancellation,
                              Outcome outcome) {
    // A load that was cancelled or replaced meanwhile has nothing to say any more.
    const auto it = loading_.constFind(key);
    // The key alone is not enough: a tile can leave the view and come back while its first load
    // still winds down, and the table then holds another handle for the same key.
    if (it == loading_.cend() || it.value() != cancellation || cancellation->isCancelled()) {
        return;
    }
    loading_.erase(it);
    if (outcome.image && !outcome.image->isNull()) {
        const qsizetype cost = outcome.image->sizeInBytes();
        // The cache owns the image and may evict others to make room; an evicted tile is loaded
        // again only when a later planLoads() finds it missing.
        images_.insert(key, new QImage(std::move(*outcome.image)), cost);
        Q_EMIT tileArrived();
    } else if (!outcome.cancelled) {
        failed_.insert(key);
        // A null image that came without an error also ends here and gets the general message.
        lastFailure_ =
            outcome.failure.isEmpty() ? u"The map tile could not be loaded."_s : outcome.failure;
    }
    startLoads();
    scheduleSettle();
}

void MapTileLayer::scheduleSettle() {
    if (settleScheduled_) {
        return;
    }
    settleScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a slot reacting to the signals of settle() can schedule another
        // one.
        settleScheduled_ = false;
        settle();
    });
}

void MapTileLayer::settle() {
    if (!roundOpen_ || !needsKnown_ || isLoading()) {
        return;
    }
    // Closed before emitting, so that a retry() from a connected slot opens a new round that stays
    // open.
    roundOpen_ = false;
    if (failedTileCount() > 0) {
        Q_EMIT failed(lastFailure_);
    } else {
        Q_EMIT finished();
    }
}

} // namespace orrisweave
