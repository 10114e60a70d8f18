// Feeds arbitrary bytes to the published-image decoder at a thumbnail size and the pixel limit of
// the shared loader. Refusals are expected; crashes, sanitizer reports, a thumbnail larger than
// asked for and an undescribed refusal are not. Slow inputs show as libFuzzer timeouts.

#include "app/collections/decode_image_data.h"
#include "app/collections/reader_image_error.h"
#include "fuzz/fuzz_support.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace orrisweave;
using namespace orrisweave::fuzzing;

namespace {

constexpr std::int64_t maximumBytes = 8'388'608;
constexpr std::int64_t maximumPixels = 16'000'000;
constexpr int pixelSize = 80;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Qt's image plugins are found through an application object.
    static int argc = 1;
    static char name[] = "image-fuzzer";
    static char* argv[] = {name, nullptr};
    static const QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
    try {
        const QImage image =
            decodeImageData(bytesOf(data, size), pixelSize, maximumBytes, maximumPixels);
        require(!image.isNull(), "a decoded thumbnail without pixels");
        require(std::max(image.width(), image.height()) <= pixelSize,
                "a thumbnail larger than asked for");
    } catch (const ReaderImageError& error) {
        requireDescribed(error);
    }
    return 0;
}
