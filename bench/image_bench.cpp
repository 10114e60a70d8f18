// The image loader's costly parts: decoding a 16-megapixel JPEG and PNGs into an 80-pixel
// thumbnail (the JPEG decoder scales while it decodes; PNG is decoded whole, then scaled), and
// the memory the loader's cache holds while 1,000 distinct images stream through it at mixed
// thumbnail sizes: its bitmap bytes and entry count must stay within 64 MiB and 128.

#include "app/collections/decode_image_data.h"
#include "app/collections/reader_image_loader.h"
#include "tests/support/run_task.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using namespace orrisweave;

constexpr std::int64_t kMaximumBytes = ReaderImageLimits::standard().maximumResponseBytes;
constexpr std::int64_t kMaximumPixels = ReaderImageLimits::standard().maximumPixels;

// A photograph-like picture: smooth gradients with fine detail, so that neither format can
// compress it to almost nothing.
QByteArray encodedPicture(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgb((x * 255) / width, (y * 255) / height, ((x ^ y) * 7) & 0xFF);
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(85);
    writer.write(image);
    return buffer.data();
}

void decodeThumbnails(benchmark::State& state, const QByteArray& data) {
    if (data.size() > kMaximumBytes) {
        state.SkipWithError("the source image is over the response limit");
        return;
    }
    for (auto _ : state) {
        const QImage thumbnail = decodeImageData(data, 80, kMaximumBytes, kMaximumPixels);
        benchmark::DoNotOptimize(thumbnail.constBits());
    }
    state.counters["source_KiB"] = double(data.size()) / 1024;
}

void BM_DecodeJPEGThumbnail(benchmark::State& state) {
    static const QByteArray jpeg = encodedPicture(4000, 4000, "jpeg");
    decodeThumbnails(state, jpeg);
}

void BM_DecodePNGThumbnail(benchmark::State& state) {
    const int side = int(state.range(0));
    const QByteArray png = encodedPicture(side, side, "png");
    decodeThumbnails(state, png);
}

// Serves one encoded picture for every address, at once.
class InMemoryImageTransport final : public ReaderImageTransport {
public:
    explicit InMemoryImageTransport(QByteArray picture) : picture_(std::move(picture)) {}

    QCoro::Task<QByteArray> fetchImageData(ChannelURL, ReaderImageLimits,
                                           TaskCancellationHandle) override {
        co_return QByteArray(picture_); // QCoro would move from the member itself
    }

private:
    QByteArray picture_;
};

double residentMiB() {
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

// Argument 0 streams thumbnails of 80, 256 and 1024 pixels in turn (25 KiB, 256 KiB and 4 MiB:
// the cost bound decides); 80 streams 80-pixel thumbnails only (the entry bound decides).
void BM_CacheUnderDistinctImages(benchmark::State& state) {
    const std::vector<int> sizes = state.range(0) == 0 ? std::vector<int>{80, 256, 1024}
                                                       : std::vector<int>{int(state.range(0))};
    const auto loader = ReaderImageLoader::create(
        std::make_shared<InMemoryImageTransport>(encodedPicture(1024, 1024, "png")),
        ReaderImageLimits::standard());
    const double residentBefore = residentMiB();
    std::int64_t peakCost = 0;
    qsizetype peakCount = 0;
    int number = 0;
    for (auto _ : state) {
        for (int image = 0; image < 1000; ++image, ++number) {
            const ChannelURL url = *ChannelURL::parse(u"https://images.example/"_s +
                                                      QString::number(number) + u".png"_s);
            test_support::runTask(
                loader->load(url, sizes[std::size_t(number) % sizes.size()], nullptr));
            peakCost = std::max(peakCost, loader->cache().totalCost());
            peakCount = std::max(peakCount, loader->cache().count());
        }
    }
    state.counters["cache_peak_MiB"] = double(peakCost) / (1 << 20);
    state.counters["cache_peak_entries"] = double(peakCount);
    state.counters["rss_growth_MiB"] = residentMiB() - residentBefore;
    if (peakCost > loader->cache().maximumCost() || peakCount > loader->cache().maximumCount()) {
        state.SkipWithError("the cache grew beyond its bounds");
    }
}

BENCHMARK(BM_DecodeJPEGThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePNGThumbnail)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheUnderDistinctImages)
    ->Arg(0)
    ->Arg(80)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
