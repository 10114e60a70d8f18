// Feeds arbitrary bytes to the map tile decoder. Refusals are expected; crashes, sanitizer
// reports, a tile larger than the tile limit and an undescribed refusal are not. Slow inputs show
// as libFuzzer timeouts.

#include "app/interface-views/http_map_tile_loader.h"
#include "core/model/url_error.h"
#include "fuzz/fuzz_support.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

using namespace orrisweave;
using namespace orrisweave::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Qt's image plugins are found through an application object.
    static int argc = 1;
    static char name[] = "map-tile-fuzzer";
    static char* argv[] = {name, nullptr};
    static const QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
    try {
        const QImage tile = HTTPMapTileLoader::decodeTile(bytesOf(data, size));
        require(!tile.isNull(), "a decoded tile without pixels");
        require(tile.width() <= HTTPMapTileLoader::maximumTileSide &&
                    tile.height() <= HTTPMapTileLoader::maximumTileSide,
                "a tile larger than the limit");
    } catch (const URLError& error) {
        requireDescribed(error);
    }
    return 0;
}
