// Tiles built to cost their decoder more than they look, and the memory the arrived tiles hold.

#include "app/interface-views/http_map_tile_loader.h"
#include "app/interface-views/map_tile_layer.h"
#include "app/interface-views/map_tile_source.h"
#include "core/model/url_error.h"
#include "tests/app/collections/hostile_image_data.h"
#include "tests/support/run_task.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Turns the outcome of a decode into a value the table below can compare: the code of the URLError
// thrown, or nullopt when decodeTile returns. An exception of another type isn't caught here, so
// it fails the test instead of passing for a refusal.
std::optional<URLError::Code> decodeFailure(const QByteArray& bytes) {
    try {
        HTTPMapTileLoader::decodeTile(bytes);
    } catch (const URLError& error) {
        return error.code();
    }
    return std::nullopt;
}

// The costly JPEG and GIF stand beside a plain one of the same format, so a refusal can be put
// down to the extra scans or the wide screen and not to the format. The BMP is a small ordinary
// image, so there it is the format itself that is refused.
TEST(MapTileDecoding, RefusesHostileTilesAndDecodesTheirPlainForms) {
    const auto refused = std::optional(URLError::Code::cannotDecodeContentData);
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<URLError::Code> failure;
    } cases[] = {
        {"progressive jpeg", test_support::progressiveJPEG(QSize(256, 256), 0), std::nullopt},
        {"jpeg with 5,000 more scans", test_support::progressiveJPEG(QSize(256, 256), 5000),
         refused},
        {"gif", test_support::gifWithScreen(QSize(191, 8), QSize(191, 8)), std::nullopt},
        // Qt declares the frame's size and decodes the whole logical screen.
        {"gif on a wide screen", test_support::gifWithScreen(QSize(12800, 8), QSize(191, 8)),
         refused},
        {"16-bit png", test_support::sixteenBitPNG(QSize(1024, 1024)), std::nullopt},
        {"png with text", test_support::pngWithCompressedText(QSize(256, 256), 3, 10'000),
         std::nullopt},
        {"bmp", test_support::writtenImage(QImage(8, 8, QImage::Format_RGB32), "bmp"), refused},
    };
    for (const auto& testCase : cases) {
        // Names the row in a failure message, since each row fails on the same line.
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(decodeFailure(testCase.bytes), testCase.failure);
    }
}

TEST(MapTileDecoding, SkipsThePNGsTextChunks) {
    const QByteArray png = test_support::pngWithCompressedText(QSize(256, 256), 3, 10'000);
    // Reads the same bytes with Qt's own PNG reader first. Without this check, an empty key list
    // further down could just mean that the sample carried no text.
    ASSERT_FALSE(QImage::fromData(png, "png").textKeys().isEmpty()) << "the chunks are read";
    const QImage tile = HTTPMapTileLoader::decodeTile(png);
    EXPECT_EQ(tile.size(), QSize(256, 256));
    EXPECT_EQ(tile.textKeys(), QStringList());
}

// Holds every thread of the global pool until released. The semaphores are shared with the
// workers, which may still be leaving them when the holder is gone.
class BusyThreadPool {
public:
    // Returns only once each blocking job is running, not merely queued. With 8 threads, 8 jobs
    // start, each adds one permit to started_, and the constructor waits for all 8. Work started
    // on the pool after that has to queue.
    BusyThreadPool() {
        QThreadPool* pool = QThreadPool::globalInstance();
        threads_ = pool->maxThreadCount();
        for (int thread = 0; thread < threads_; ++thread) {
            // The lambda copies both shared pointers, so a worker still inside acquire() keeps its
            // semaphore alive after the holder is destroyed.
            pool->start([started = started_, release = release_] {
                started->release();
                release->acquire();
            });
        }
        started_->acquire(threads_);
    }

    // One permit for each blocked worker. It doesn't wait for the workers to finish.
    ~BusyThreadPool() { release_->release(threads_); }

    // A copy would share release_ and free the workers when the first of the two objects went
    // away.
    BusyThreadPool(const BusyThreadPool&) = delete;
    BusyThreadPool& operator=(const BusyThreadPool&) = delete;

private:
    int threads_ = 0;
    std::shared_ptr<QSemaphore> started_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> release_ = std::make_shared<QSemaphore>();
};

TEST(MapTileDecoding, DecodesOnAWorkerThread) {
    // Declared outside the block so that the task outlives the busy pool: it starts while no
    // worker is free and finishes after the block has released them.
    std::optional<QCoro::Task<QImage>> decoding;
    {
        BusyThreadPool busy;
        decoding = HTTPMapTileLoader::decodeTileInBackground(
            test_support::writtenImage(test_support::detailedPicture(QSize(64, 32)), "png"));
        // The main thread goes on while the decode waits for a worker.
        QCoreApplication::processEvents();
        // A decode on the calling thread would already be done by now.
        EXPECT_FALSE(decoding->isReady());
    }
    const QImage tile = test_support::runTask(std::move(*decoding));
    EXPECT_EQ(tile.size(), QSize(64, 32));

    // An error raised by the decode has to reach whoever awaits the task, not end on the worker.
    QCoro::Task<QImage> refusal = HTTPMapTileLoader::decodeTileInBackground("not a tile");
    EXPECT_THROW(test_support::runTask(std::move(refusal)), URLError);
}

// Answers every tile at once with a 1024-pixel square: 4 MiB of bitmap.
class LargeTileLoader final : public MapTileLoading {
public:
    QCoro::Task<QImage> loadTile(ChannelURL, TaskCancellationHandle) override {
        co_return QImage(tile_); // QCoro would move from the member itself
    }

private:
    // QImage shares its pixels between copies until one is written to, so the copies handed out
    // cost little memory here, while sizeInBytes() still reports the full 4 MiB for each.
    QImage tile_ = [] {
        QImage image(1024, 1024, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return image;
    }();
};

TEST(MapTileLayerCache, KeepsTilesUpToItsBytesNotItsEntries) {
    MapTileLayer layer;
    layer.setSource(MapTileSource::make(u"https://tiles.example/{z}/{x}/{y}.png"_s, {}));
    layer.setLoader(std::make_shared<LargeTileLoader>());
    QSignalSpy finished(&layer, &MapTileLayer::finished);
    std::vector<MapTileKey> needed;
    const qsizetype tileBytes = qsizetype(1024) * 1024 * 4;
    // Eight tiles more than the limit can hold. With a limit of 64 MiB, for example, 16 tiles
    // would fit and 24 would be asked for.
    const int tileCount = int(MapTileLayer::cacheCostBytes / tileBytes) + 8;
    for (int x = 0; x < tileCount; ++x) {
        needed.push_back({.zoom = 8, .x = x, .y = 0});
    }
    layer.setNeededTiles(needed);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20'000);

    qsizetype keptBytes = 0;
    int kept = 0;
    for (const MapTileKey& key : needed) {
        // A null image means that the cache no longer holds that tile.
        if (const QImage* image = layer.image(key)) {
            keptBytes += image->sizeInBytes();
            ++kept;
        }
    }
    EXPECT_LE(keptBytes, MapTileLayer::cacheCostBytes);
    // The first check alone would pass with an empty cache. This one also demands that the cache
    // is filled to its limit: exactly the eight tiles too many are gone.
    EXPECT_EQ(kept, tileCount - 8);
}

} // namespace
} // namespace orrisweave
