#pragma once

#include "core/model/map_configuration.h"

namespace orrisweave {

// The Web Mercator plane the map widget works on: the whole world is a square of `mapWorldSize`
// map points, x growing east from longitude −180 and y growing south from the northern edge.
// Latitudes beyond ±`mapMaximumLatitude` have no place on it and are clamped.
inline constexpr double mapWorldSize = 268435456.0; // 2^28
inline constexpr double mapMaximumLatitude = 85.05112878;

struct MapCoordinate {
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const MapCoordinate&, const MapCoordinate&) = default;
};

struct MapPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

struct MapRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }

    friend bool operator==(const MapRect&, const MapRect&) = default;
};

// Room to keep free at the edges of the view, in pixels.
struct MapEdgePadding {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    friend bool operator==(const MapEdgePadding&, const MapEdgePadding&) = default;
};

// The latitude clamped into ±mapMaximumLatitude; not-a-number stays as it is.
double clampedMapLatitude(double latitude);

// The point of a coordinate; x is taken into [0, mapWorldSize) however often the longitude wraps.
MapPoint mapPointForCoordinate(MapCoordinate coordinate);
// The coordinate of a point; x wraps around the world, y is clamped to the world's edges.
MapCoordinate coordinateForMapPoint(MapPoint point);
double mapLatitudeAt(double y);
double mapLongitudeAt(double x);

// `x` taken into [0, mapWorldSize).
double wrappedMapX(double x);

// The map rectangle that holds a region: its north and south edges (clamped to the plane) and
// its longitude span around its centre; at least one map point high. A centre on the date line
// gives a rectangle that starts west of x = 0 or ends east of the world's width.
MapRect mapRectFittingRegion(const ChannelMapRegion& region);

} // namespace orrisweave
