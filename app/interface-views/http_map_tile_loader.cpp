/*
 * Loads a map tile in three stages: a transfer whose redirects and response head are checked, a
 * decode on a worker thread, and the return to the awaiting caller. A failure at any stage leaves
 * the task as an exception, so callers never get a null image to test for. Each load has its own
 * redirect count.
 */
#include "app/interface-views/http_map_tile_loader.h"

#include "app/collections/screened_image_data.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"
#include "core/network/http_transfer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace orrisweave {

namespace {

// The count goes up before the test, so redirects one to three pass and the fourth, which makes it
// 4, throws. A target that is present must pass the same address policy as the first URL.
HTTPRedirectDecision followRedirect(int& redirects, const HTTPResponseHead& redirect,
                                    const std::optional<ChannelURL>& target) {
    if (++redirects > HTTPMapTileLoader::maximumRedirects) {
        throw URLError(URLError::Code::httpTooManyRedirects, redirect.url);
    }
    if (!target) {
        throw URLError(URLError::Code::badURL, redirect.url);
    }
    ChannelURLPolicy::validate(*target);
    return HTTPRedirectDecision::follow;
}

// An invalid size, which QImageReader reports when it cannot tell the size, fails too. The limit
// is inclusive: 1024 by 1024 fits, 1025 by 1 does not.
bool fitsTile(const QSize& size) {
    return size.isValid() && size.width() <= HTTPMapTileLoader::maximumTileSide &&
           size.height() <= HTTPMapTileLoader::maximumTileSide;
}

// What the worker thread hands back: the tile or what the decoder threw.
struct DecodedTile {
    QImage image;
    std::exception_ptr failure;
};

bool acceptTileHead(const HTTPResponseHead& head) {
    if (head.statusCode != 200) {
        throw URLError(URLError::Code::badServerResponse, head.url);
    }
    return true;
}

} // namespace

// With the default argument the application version is read at construction, so a version set
// later does not reach this loader's requests.
HTTPMapTileLoader::HTTPMapTileLoader(ChannelTransferConfiguration configuration,
                                     QByteArray userAgent)
    : configuration_(std::move(configuration)), userAgent_(std::move(userAgent)) {}

QByteArray HTTPMapTileLoader::defaultUserAgent() {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) {
        version = QStringLiteral("0.1");
    }
    return QByteArrayLiteral("Orrisweave/") + version.toLatin1() +
           QByteArrayLiteral(" (org.orrisweave.Reader)");
}

QImage HTTPMapTileLoader::decodeTile(const QByteArray& bytes) {
    const std::optional<ScreenedImageData> screened = ScreenedImageData::screen(bytes);
    if (!screened) {
        throw URLError(URLError::Code::cannotDecodeContentData);
    }
    QBuffer buffer;
    buffer.setData(screened->bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, screened->format);
    // With detection off, the reader keeps to the format the screening found instead of trying
    // others.
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    // Tested before read(), so an image whose header declares too large a size is refused without
    // decoding its pixels.
    if (!fitsTile(size) || !screened->withinWorkLimits) {
        throw URLError(URLError::Code::cannotDecodeContentData);
    }
    // Worked out for the largest allowed tile, 1024 * 1024 = 1,048,576 pixels, not for the size
    // the header claims.
    reader.setAllocationLimit(imageAllocationLimitMebibytes(
        std::int64_t(maximumTileSide) * maximumTileSide, reader.imageFormat()));
    QImage image = reader.read();
    // Qt's GIF reader declares the first frame's size and decodes the whole logical screen.
    if (image.isNull() || !fitsTile(image.size())) {
        throw URLError(URLError::Code::cannotDecodeContentData);
    }
    return image;
}

QCoro::Task<QImage> HTTPMapTileLoader::decodeTileInBackground(QByteArray bytes) {
    QFuture<DecodedTile> decoding = QtConcurrent::run([bytes = std::move(bytes)] {
        // QtConcurrent delivers an exception that is not a QException as QUnhandledException.
        // Carrying it as a value lets the awaiting side rethrow the original, so callers still see
        // the URLError from decodeTile.
        try {
            return DecodedTile{decodeTile(bytes), {}};
        } catch (...) {
            return DecodedTile{{}, std::current_exception()};
        }
    });
    DecodedTile decoded = co_await decoding;
    if (decoded.failure) {
        std::rethrow_exception(decoded.failure);
    }
    co_return std::move(decoded.image);
}

QCoro::Task<QImage> HTTPMapTileLoader::loadTile(ChannelURL url,
                                                TaskCancellationHandle cancellation) {
    // Everything the transfer needs is copied before the first suspension.
    ChannelURLPolicy::validate(url);
    // Shared because the guard is stored in a std::function, which may be copied: every copy then
    // advances the same count, and the count lives as long as the guard.
    auto redirects = std::make_shared<int>(0);
    HTTPTransferOptions options{
        .configuration = configuration_,
        .totalTimeout = 30s,
        .inactivityTimeout = 15s,
        .redirectGuard =
            [redirects](const HTTPResponseHead& redirect, const std::optional<ChannelURL>& target) {
                return followRedirect(*redirects, redirect, target);
            },
        .cancellation = cancellation,
    };
    HTTPTransferRequest request{
        .url = std::move(url),
        .headers = {{"User-Agent", userAgent_}, {"Accept", "image/png,image/jpeg,image/*;q=0.8"}},
    };
    const HTTPBodyLimit limit{.maximumBytes = maximumBodyBytes,
                              .failure = HTTPBodyLimit::Failure::dataLengthExceedsMaximum};
    const HTTPBufferedResponse response =
        co_await fetchHTTPResponse(std::move(request), std::move(options), limit, acceptTileHead);
    // Ends a load cancelled during the transfer before a worker is given the decode.
    throwIfCancelled(cancellation);
    // The decode is not cancelled; its tile is dropped.
    QImage tile = co_await decodeTileInBackground(response.body);
    throwIfCancelled(cancellation);
    co_return tile;
}

} // namespace orrisweave
