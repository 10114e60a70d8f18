#pragma once

#include "core/model/channel_url.h"
#include "core/network/cancellation.h"

#include <QCoro/QCoroTask>
#include <QImage>

namespace orrisweave {

// Loads one background tile of the map. Tests put a loader of their own in its place.
class MapTileLoading {
public:
    virtual ~MapTileLoading() = default;

    // The decoded tile; throws a DescribedError (URLError for transport and format failures)
    // when there is none, and TaskCancelledError once `cancellation` fires.
    virtual QCoro::Task<QImage> loadTile(ChannelURL url, TaskCancellationHandle cancellation) = 0;

protected:
    MapTileLoading() = default;
    MapTileLoading(const MapTileLoading&) = default;
    MapTileLoading& operator=(const MapTileLoading&) = default;
};

} // namespace orrisweave
