#include "app/interface-views/map_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orrisweave {

namespace {

constexpr double degreesPerRadian = 180.0 / std::numbers::pi;

} // namespace

double clampedMapLatitude(double latitude) {
    if (std::isnan(latitude)) {
        return latitude;
    }
    return std::clamp(latitude, -mapMaximumLatitude, mapMaximumLatitude);
}

double wrappedMapX(double x) {
    double wrapped = std::fmod(x, mapWorldSize);
    if (wrapped < 0) {
        wrapped += mapWorldSize;
    }
    // fmod of a tiny negative number plus the width rounds up to the width itself.
    return wrapped >= mapWorldSize ? 0.0 : wrapped;
}

MapPoint mapPointForCoordinate(MapCoordinate coordinate) {
    const double latitude = clampedMapLatitude(coordinate.latitude) / degreesPerRadian;
    const double x = (coordinate.longitude + 180.0) / 360.0 * mapWorldSize;
    const double y =
        (0.5 - std::log(std::tan(std::numbers::pi / 4 + latitude / 2)) / (2 * std::numbers::pi)) *
        mapWorldSize;
    return {wrappedMapX(x), y};
}

double mapLatitudeAt(double y) {
    const double clamped = std::clamp(y, 0.0, mapWorldSize);
    const double latitude =
        std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * clamped / mapWorldSize)));
    return clampedMapLatitude(latitude * degreesPerRadian);
}

double mapLongitudeAt(double x) {
    return wrappedMapX(x) / mapWorldSize * 360.0 - 180.0;
}

MapCoordinate coordinateForMapPoint(MapPoint point) {
    return {mapLatitudeAt(point.y), mapLongitudeAt(point.x)};
}

MapRect mapRectFittingRegion(const ChannelMapRegion& region) {
    const double north = clampedMapLatitude(region.latitude + region.latitudeDelta * 0.5);
    const double south = clampedMapLatitude(region.latitude - region.latitudeDelta * 0.5);
    const MapPoint northPoint = mapPointForCoordinate({north, region.longitude});
    const MapPoint southPoint = mapPointForCoordinate({south, region.longitude});
    const double width = region.longitudeDelta * mapWorldSize / 360.0;
    // Longitude 180 projects to x = 0 after wrapping; either copy of the date line is the same
    // place, and the camera wraps the rectangle back onto the world.
    return MapRect{northPoint.x - width * 0.5, std::min(northPoint.y, southPoint.y), width,
                   std::max(std::fabs(southPoint.y - northPoint.y), 1.0)};
}

} // namespace orrisweave
