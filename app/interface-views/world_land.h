#pragma once

#include "app/interface-views/map_geometry.h"

#include <QByteArrayView>
#include <vector>

namespace orrisweave {

// One closed ring of land on the Mercator plane: its last point joins its first. x may run past
// the world's eastern edge (a ring that crosses the date line goes on east of it) and y is
// clamped to the plane's edges, where rings around a pole are closed.
struct WorldLandRing {
    std::vector<MapPoint> points;
    MapRect bounds;
    // Whether the ring's step from points[index] to the next point is coast; steps to or along
    // the plane's northern or southern edge, where a ring is closed round a pole, are not.
    bool isCoast(std::size_t index) const {
        const double from = points[index].y;
        const double to = points[index + 1 == points.size() ? 0 : index + 1].y;
        return from > 0 && from < mapWorldSize && to > 0 && to < mapWorldSize;
    }
};

// The built-in low-resolution world: Natural Earth's land as rings on the map plane, filled
// even-odd (a ring inside another is a hole). The bytes are described in world/README.md.
// A value: copies are independent, and it may be read from any thread.
class WorldLand final {
public:
    // Throws std::runtime_error saying where the bytes went wrong when they are not a world of
    // that format (wrong header, a count past the end, a point off the globe, bytes left over).
    static WorldLand decode(QByteArrayView bytes);
    // The world compiled into the application, decoded on first use. Should its bytes ever not
    // decode, the world is empty, and the map draws its sea alone.
    static const WorldLand& builtIn();

    const std::vector<WorldLandRing>& rings() const { return rings_; }
    std::size_t pointCount() const;

    // The world with the points left out that lie within `tolerance` map points of the line
    // between the points kept around them (Douglas–Peucker), and without the rings that are
    // smaller than `tolerance` both ways. The steps that are not coast stay as they are.
    WorldLand simplified(double tolerance) const;

private:
    std::vector<WorldLandRing> rings_;
};

} // namespace orrisweave
