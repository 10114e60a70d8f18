// Images and map tiles built to cost their decoders more than they look, each decoded or refused:
// progressive JPEGs with thousands of empty scans, a PNG with 200 text chunks that each inflate to
// 8 MB, a GIF whose logical screen is wider than its frame, and a 16-bit PNG of 3000 by 3000
// pixels; beside them small valid images, which must stay as fast as they were. The goal is 250 ms
// for each hostile case. `main_thread_ms` is the mean time a tile decode holds the calling thread.
// Arguments: 0 the JPEG with scans, 1 the PNG with text, 2 the GIF, 3 the 16-bit PNG, 4 and 5 a
// small valid JPEG and PNG (256 by 256); tiles are 1024 pixels where the images are larger.

#include "app/collections/decode_image_data.h"
#include "app/collections/reader_image_error.h"
#include "app/interface-views/http_map_tile_loader.h"
#include "core/model/url_error.h"
#include "tests/app/collections/hostile_image_data.h"
#include "tests/support/run_task.h"

#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>

using namespace orrisweave;
namespace images = orrisweave::test_support;

namespace {

constexpr std::int64_t maximumImageBytes = 8'388'608;
constexpr std::int64_t maximumImagePixels = 16'000'000;

// The 200 text chunks of the PNG each inflate to libpng's limit for one chunk.
constexpr qsizetype inflatedTextBytes = 8'000'000;

enum class Image {
    jpegWithScans,
    pngWithText,
    gifOnWideScreen,
    sixteenBitPNG,
    smallJPEG,
    smallPNG,
};

QByteArray imageBytes(Image image, bool tile) {
    switch (image) {
    case Image::jpegWithScans:
        // A tile of 1024 pixels carries 60,000 more scans within its 2 MiB; an image of 4000
        // pixels 5,000.
        return tile ? images::progressiveJPEG(QSize(1024, 1024), 60'000)
                    : images::progressiveJPEG(QSize(4000, 4000), 5000);
    case Image::pngWithText:
        return images::pngWithCompressedText(QSize(256, 256), 200, inflatedTextBytes);
    case Image::gifOnWideScreen:
        return images::gifWithScreen(QSize(12800, 8), QSize(191, 8));
    case Image::sixteenBitPNG:
        return images::sixteenBitPNG(tile ? QSize(1024, 1024) : QSize(3000, 3000));
    case Image::smallJPEG:
        return images::writtenImage(images::detailedPicture(QSize(256, 256)), "jpeg");
    case Image::smallPNG:
        return images::writtenImage(images::detailedPicture(QSize(256, 256)), "png");
    }
    return {};
}

// Runs `decode`, counting refusals rather than stopping at them.
void measure(benchmark::State& state, const QByteArray& bytes,
             const std::function<bool()>& decode) {
    int refused = 0;
    int decoded = 0;
    for (auto _ : state) {
        (decode() ? decoded : refused) += 1;
    }
    state.counters["source_KiB"] = double(bytes.size()) / 1024;
    state.counters["decoded"] = decoded;
    state.counters["refused"] = refused;
}

void BM_DecodeHostileImage(benchmark::State& state) {
    const QByteArray bytes = imageBytes(Image(state.range(0)), false);
    measure(state, bytes, [&] {
        try {
            const QImage image = decodeImageData(bytes, 80, maximumImageBytes, maximumImagePixels);
            benchmark::DoNotOptimize(image.constBits());
            return true;
        } catch (const ReaderImageError&) {
            return false;
        }
    });
}

void BM_DecodeHostileTile(benchmark::State& state) {
    const QByteArray bytes = imageBytes(Image(state.range(0)), true);
    measure(state, bytes, [&] {
        try {
            const QImage tile = HTTPMapTileLoader::decodeTile(bytes);
            benchmark::DoNotOptimize(tile.constBits());
            return true;
        } catch (const URLError&) {
            return false;
        }
    });
}

// The tile decode as the loader runs it: the calling (main) thread only starts it.
void BM_DecodeHostileTileInBackground(benchmark::State& state) {
    const QByteArray bytes = imageBytes(Image(state.range(0)), true);
    double mainThreadMilliseconds = 0;
    int decodes = 0;
    measure(state, bytes, [&] {
        QElapsedTimer onCaller;
        onCaller.start();
        QCoro::Task<QImage> decoding = HTTPMapTileLoader::decodeTileInBackground(bytes);
        mainThreadMilliseconds += onCaller.nsecsElapsed() / 1e6;
        ++decodes;
        try {
            benchmark::DoNotOptimize(test_support::runTask(std::move(decoding)).constBits());
            return true;
        } catch (const URLError&) {
            return false;
        }
    });
    state.counters["main_thread_ms"] = mainThreadMilliseconds / std::max(decodes, 1);
}

void hostileCases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("image");
    for (const Image image : {Image::jpegWithScans, Image::pngWithText, Image::gifOnWideScreen,
                              Image::sixteenBitPNG, Image::smallJPEG, Image::smallPNG}) {
        benchmark->Arg(int(image));
    }
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DecodeHostileImage)->Apply(hostileCases);
BENCHMARK(BM_DecodeHostileTile)->Apply(hostileCases);
BENCHMARK(BM_DecodeHostileTileInBackground)->Apply(hostileCases);

} // namespace
