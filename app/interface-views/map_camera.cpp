#include "app/interface-views/map_camera.h"

#include <algorithm>
#include <cmath>

namespace orrisweave {

namespace {

// How far a computed region may be from the region that was set and still read back as it: a
// region saved from region() and set again comes back within rounding noise of itself.
constexpr double readbackTolerance = 1e-9;

bool sameAngle(double a, double b) {
    double difference = std::fmod(std::fabs(a - b), 360.0);
    difference = std::min(difference, 360.0 - difference);
    return difference <= readbackTolerance;
}

bool sameSpan(double a, double b) {
    return std::fabs(a - b) <= readbackTolerance * std::max(1.0, std::fabs(b));
}

bool isFinite(const MapRect& rect) {
    return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
           std::isfinite(rect.height);
}

} // namespace

double MapCamera::maximumScale() const {
    // Zoomed out as far as the world fits into the shorter side of the view.
    const double shorterSide = std::max(1.0, std::min(viewport_.width(), viewport_.height()));
    return std::max(minimumScale, mapWorldSize / shorterSide);
}

double MapCamera::zoomLevel() const {
    return std::log2(mapWorldSize / (256.0 * scale_));
}

void MapCamera::setViewportSize(QSizeF size) {
    if (size == viewport_) {
        return;
    }
    viewport_ = size;
    if (!hasViewport()) {
        return;
    }
    const auto pending = std::exchange(pending_, std::monostate{});
    if (const auto* region = std::get_if<ChannelMapRegion>(&pending)) {
        setRegion(*region);
    } else if (const auto* rect = std::get_if<PendingRect>(&pending)) {
        setVisibleMapRect(rect->rect, rect->padding);
    } else {
        placeCentre(centre_, scale_);
    }
}

void MapCamera::placeCentre(MapPoint centre, double scale) {
    scale_ = std::clamp(scale, minimumScale, maximumScale());
    const double halfHeight = viewport_.height() * scale_ * 0.5;
    double y = centre.y;
    if (halfHeight * 2 >= mapWorldSize) {
        y = mapWorldSize * 0.5;
    } else {
        y = std::clamp(y, halfHeight, mapWorldSize - halfHeight);
    }
    centre_ = MapPoint{wrappedMapX(centre.x), y};
    exactRegion_.reset();
}

ChannelMapRegion MapCamera::computedRegion() const {
    const double halfHeight = viewport_.height() * scale_ * 0.5;
    return ChannelMapRegion{
        mapLatitudeAt(centre_.y),
        mapLongitudeAt(centre_.x),
        mapLatitudeAt(centre_.y - halfHeight) - mapLatitudeAt(centre_.y + halfHeight),
        std::min(360.0, viewport_.width() * scale_ * 360.0 / mapWorldSize),
    };
}

ChannelMapRegion MapCamera::region() const {
    if (const auto* region = std::get_if<ChannelMapRegion>(&pending_)) {
        return *region;
    }
    return exactRegion_ ? *exactRegion_ : computedRegion();
}

double MapCamera::halfHeightForLatitudeSpan(double y, double latitudeDelta) const {
    const auto spanAt = [y](double halfHeight) {
        return mapLatitudeAt(y - halfHeight) - mapLatitudeAt(y + halfHeight);
    };
    // Beyond this half height both edges are off the plane and the span stops growing.
    const double largest = std::max(y, mapWorldSize - y);
    if (spanAt(largest) <= latitudeDelta) {
        return largest;
    }
    // The span grows strictly with the half height below `largest`; halving to the last bit
    // makes a span read from region() give back the same half height.
    double low = 0;
    double high = largest;
    for (int step = 0; step < 200; ++step) {
        const double middle = low + (high - low) * 0.5;
        if (middle <= low || middle >= high) {
            break;
        }
        (spanAt(middle) < latitudeDelta ? low : high) = middle;
    }
    return high;
}

void MapCamera::setRegion(const ChannelMapRegion& region) {
    if (!region.isValid()) {
        return;
    }
    if (!hasViewport()) {
        pending_ = region;
        return;
    }
    pending_ = std::monostate{};
    const MapPoint centre = mapPointForCoordinate({region.latitude, region.longitude});
    const double halfHeight = halfHeightForLatitudeSpan(centre.y, region.latitudeDelta);
    const double widthScale = region.longitudeDelta * mapWorldSize / 360.0 / viewport_.width();
    const double heightScale = 2 * halfHeight / viewport_.height();
    placeCentre(centre, std::max(widthScale, heightScale));

    ChannelMapRegion shown = computedRegion();
    if (std::fabs(shown.latitude - region.latitude) <= readbackTolerance) {
        shown.latitude = region.latitude;
    }
    if (sameAngle(shown.longitude, region.longitude)) {
        shown.longitude = region.longitude;
    }
    if (sameSpan(shown.latitudeDelta, region.latitudeDelta)) {
        shown.latitudeDelta = region.latitudeDelta;
    }
    if (sameSpan(shown.longitudeDelta, region.longitudeDelta)) {
        shown.longitudeDelta = region.longitudeDelta;
    }
    exactRegion_ = shown;
}

MapRect MapCamera::visibleMapRect() const {
    const double width = viewport_.width() * scale_;
    const double height = viewport_.height() * scale_;
    return MapRect{centre_.x - width * 0.5, centre_.y - height * 0.5, width, height};
}

void MapCamera::setVisibleMapRect(const MapRect& rect, MapEdgePadding padding) {
    if (!isFinite(rect) || rect.width <= 0 || rect.height <= 0) {
        return;
    }
    if (!hasViewport()) {
        pending_ = PendingRect{rect, padding};
        return;
    }
    pending_ = std::monostate{};
    const double innerWidth = std::max(1.0, viewport_.width() - padding.left - padding.right);
    const double innerHeight = std::max(1.0, viewport_.height() - padding.top - padding.bottom);
    const double scale = std::clamp(std::max(rect.width / innerWidth, rect.height / innerHeight),
                                    minimumScale, maximumScale());
    // The rectangle's middle goes to the middle of the padded area, not of the view.
    placeCentre({rect.midX() + (padding.right - padding.left) * 0.5 * scale,
                 rect.midY() + (padding.bottom - padding.top) * 0.5 * scale},
                scale);
}

QPointF MapCamera::pointForMapPoint(MapPoint point) const {
    // Points on the plane are less than a world's width from the centre, so one step brings
    // them to the nearest copy; this runs for every pin of every frame.
    double dx = point.x - centre_.x;
    if (std::fabs(dx) >= mapWorldSize) {
        dx = std::remainder(dx, mapWorldSize);
    } else if (dx > mapWorldSize * 0.5) {
        dx -= mapWorldSize;
    } else if (dx < -mapWorldSize * 0.5) {
        dx += mapWorldSize;
    }
    return QPointF(viewport_.width() * 0.5 + dx / scale_,
                   viewport_.height() * 0.5 + (point.y - centre_.y) / scale_);
}

MapPoint MapCamera::mapPointForPoint(QPointF point) const {
    return MapPoint{centre_.x + (point.x() - viewport_.width() * 0.5) * scale_,
                    centre_.y + (point.y() - viewport_.height() * 0.5) * scale_};
}

void MapCamera::panBy(QPointF pixels) {
    placeCentre({centre_.x - pixels.x() * scale_, centre_.y - pixels.y() * scale_}, scale_);
}

void MapCamera::zoomBy(double factor, QPointF anchor) {
    if (!std::isfinite(factor) || factor <= 0) {
        return;
    }
    const double scale = std::clamp(scale_ / factor, minimumScale, maximumScale());
    const MapPoint anchored = mapPointForPoint(anchor);
    placeCentre({anchored.x - (anchor.x() - viewport_.width() * 0.5) * scale,
                 anchored.y - (anchor.y() - viewport_.height() * 0.5) * scale},
                scale);
}

} // namespace orrisweave
