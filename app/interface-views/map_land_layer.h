#pragma once

#include "app/interface-views/map_background_colours.h"
#include "app/interface-views/map_camera.h"
#include "app/interface-views/world_land.h"

#include <QCache>
#include <QHashFunctions>
#include <QImage>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace orrisweave {

// The built-in world under a map without tiles: land filled and its coasts drawn, in the map's
// projection at any scale.
//
// The land is drawn in square tiles at the camera's own scale and kept as images, so a frame
// copies images and a pan draws only the tiles that came into view; a new scale, palette or
// pixel ratio draws afresh. Tiles of open sea are remembered as such and cost nothing to draw.
// Each whole zoom level draws from the world simplified to a quarter of a pixel at that level,
// so a frame of the whole world draws a few thousand points rather than all of them.
// Main thread only (it paints with QPainter into images it keeps).
class MapLandLayer final {
public:
    // Tiles of 128 by 128 pixels of the view: small, so that little is drawn beyond its edges.
    static constexpr int tileSide = 128;
    // The drawn tiles kept, counted by the bytes of their images: two 4K screens' worth.
    static constexpr qsizetype cacheCostBytes = 64 * 1024 * 1024;

    explicit MapLandLayer(const WorldLand& land);

    // The deepest zoom level that simplifies the world; the data holds no finer detail.
    static constexpr int deepestSimplifiedLevel = 9;

    // Draws the land of the camera's view, with the sea around it, into `painter`, whose device
    // has `ratio` device pixels per view pixel. Draws nothing where there is only sea.
    void draw(QPainter& painter, const MapCamera& camera, const MapBackgroundColours& colours,
              qreal ratio);

private:
    struct TileKey {
        double scale = 0;
        qint64 x = 0;
        qint64 y = 0;

        friend bool operator==(const TileKey&, const TileKey&) = default;
        friend size_t qHash(const TileKey& key, size_t seed = 0) noexcept {
            return qHashMulti(seed, key.scale, key.x, key.y);
        }
    };

    // A ring with the bounds of its runs of steps, so that a tile passes over the runs far
    // from it at once.
    struct PreparedRing {
        WorldLandRing ring;
        std::vector<MapRect> runs;
    };
    using PreparedWorld = std::vector<PreparedRing>;

    const PreparedWorld& levelOf(double scale);
    const QImage* tile(const TileKey& key);
    QImage drawTile(const TileKey& key, const PreparedWorld& world) const;

    const WorldLand& land_;
    std::array<std::optional<PreparedWorld>, deepestSimplifiedLevel + 1> levels_;
    // A null image stands for a tile of open sea.
    QCache<TileKey, QImage> tiles_{cacheCostBytes};
    MapBackgroundColours colours_;
    qreal ratio_ = 1;
};

} // namespace orrisweave
