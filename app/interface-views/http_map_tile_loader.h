#pragma once

#include "app/interface-views/map_tile_loading.h"
#include "core/network/transfer_configuration.h"

#include <QByteArray>

namespace orrisweave {

// Fetches tiles over HTTPS with the network layer's transfers: a User-Agent that names the
// application (tile providers ask for one), at most three redirects to HTTPS addresses, a
// 30-second limit, bodies of at most 2 MiB, and only a 200 response whose body decodes to an
// image of at most 1024 by 1024 pixels counts as a tile. Tiles are decoded off the main thread.
class HTTPMapTileLoader final : public MapTileLoading {
public:
    static constexpr qint64 maximumBodyBytes = 2 * 1024 * 1024;
    static constexpr int maximumRedirects = 3;
    static constexpr int maximumTileSide = 1024;

    explicit HTTPMapTileLoader(ChannelTransferConfiguration configuration = {},
                               QByteArray userAgent = defaultUserAgent());

    // "Orrisweave/<version> (org.orrisweave.Reader)".
    static QByteArray defaultUserAgent();

    QCoro::Task<QImage> loadTile(ChannelURL url, TaskCancellationHandle cancellation) override;

    // The image in `bytes` (PNG, JPEG, GIF or WebP, screened as ScreenedImageData says),
    // decoded within the size limit, which the decoded image is held to as well as its header;
    // throws URLError cannotDecodeContentData when there is none. Runs on any thread.
    static QImage decodeTile(const QByteArray& bytes);
    // decodeTile on a worker thread; the task resumes on the caller's thread.
    static QCoro::Task<QImage> decodeTileInBackground(QByteArray bytes);

private:
    ChannelTransferConfiguration configuration_;
    QByteArray userAgent_;
};

} // namespace orrisweave
