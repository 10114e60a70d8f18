#pragma once

#include "app/interface-views/map_tile_loading.h"
#include "app/interface-views/map_tile_source.h"
#include "core/network/cancellation.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave {

// The map's background tiles: which are needed, which have arrived, which are on their way and
// which failed. A few load at a time, the most needed first; loads of tiles that went out of view
// are cancelled. A failed tile is not asked for again until retry().
//
// Loading goes in rounds: a round opens when loads start (or on retry, or a new source) and ends
// when the needed tiles are known and nothing is loading any more, with `finished` when every
// needed tile is there (also when there is no source at all) or `failed` when some needed tile
// failed. Both signals come from the event loop, never from inside a call.
class MapTileLayer final : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumConcurrentLoads = 6;
    // The arrived tiles kept, counted by the bytes of their bitmaps: 512 tiles of 256 by 256
    // pixels, enough for a 4K screen, or 32 tiles of 1024 by 1024.
    static constexpr qsizetype cacheCostBytes = 128 * 1024 * 1024;

    explicit MapTileLayer(QObject* parent = nullptr);
    ~MapTileLayer() override;

    const std::optional<MapTileSource>& source() const { return source_; }
    // A different source drops every tile, load and failure and opens a round.
    void setSource(std::optional<MapTileSource> source);
    // Cancels the loads under way and loads what is needed with the new loader.
    void setLoader(std::shared_ptr<MapTileLoading> loader);

    // The tiles the view shows now, most needed first. Starts loading those that are missing.
    void setNeededTiles(std::vector<MapTileKey> tiles);
    // The tile's image when it has arrived (and is still kept), else null.
    const QImage* image(const MapTileKey& key) const;

    // Forgets the failures and loads what is needed again.
    void retry();

    bool isLoading() const { return !loading_.isEmpty() || !queue_.empty(); }
    // Needed tiles that failed and wait for a retry.
    qsizetype failedTileCount() const;

Q_SIGNALS:
    // A tile arrived and can be drawn.
    void tileArrived();
    void finished();
    // `description` is the last failure's message.
    void failed(const QString& description);

private:
    struct Outcome {
        std::optional<QImage> image;
        QString failure;
        bool cancelled = false;
    };

    static QCoro::Task<void> runLoad(QPointer<MapTileLayer> layer,
                                     std::shared_ptr<MapTileLoading> loader, MapTileKey key,
                                     ChannelURL url, TaskCancellationHandle cancellation);
    void finishLoad(const MapTileKey& key, const TaskCancellationHandle& cancellation,
                    Outcome outcome);
    void cancelLoads();
    void planLoads();
    void startLoads();
    void scheduleSettle();
    void settle();

    std::optional<MapTileSource> source_;
    std::shared_ptr<MapTileLoading> loader_;
    std::vector<MapTileKey> needed_;
    std::vector<MapTileKey> queue_;
    QHash<MapTileKey, TaskCancellationHandle> loading_;
    QSet<MapTileKey> failed_;
    // QCache hands out pointers that stay valid until the next insertion.
    mutable QCache<MapTileKey, QImage> images_{cacheCostBytes};
    QString lastFailure_;
    // The first round ends once the view has said what it needs, so that a map without tiles
    // reports that it is done.
    bool roundOpen_ = true;
    // A round does not end before the view has said what it needs (after a new source).
    bool needsKnown_ = false;
    bool settleScheduled_ = false;
};

} // namespace orrisweave
