#pragma once

#include "app/interface-views/map_geometry.h"
#include "core/model/map_configuration.h"

#include <QPointF>
#include <QSizeF>
#include <optional>
#include <variant>

namespace orrisweave {

// What a map view shows: a viewport of pixels looking at the Mercator plane, centred on a map
// point at a scale of map points per pixel. No rotation, no pitch; x wraps around the world and
// the view never looks past the northern or southern edge while the world is taller than it.
//
// A region set with setRegion reads back from region() exactly, number for number, as long as
// the camera and the viewport size stay as they are, so a region saved from region() and set
// again later restores the same numbers at the same size.
class MapCamera final {
public:
    // The closest the camera goes: a sixteenth of a map point per pixel (a centimetre or so).
    static constexpr double minimumScale = 1.0 / 16.0;

    QSizeF viewportSize() const { return viewport_; }
    // Keeps the centre and the scale (within the limits of the new size). A region or map
    // rectangle set while the viewport was empty is applied now.
    void setViewportSize(QSizeF size);
    bool hasViewport() const { return viewport_.width() > 0 && viewport_.height() > 0; }

    MapPoint centre() const { return centre_; }
    double scale() const { return scale_; }
    // log2 of the world's width in 256-pixel tiles: 0 shows the world on one tile.
    double zoomLevel() const;

    // The visible region: the centre's coordinate, the latitude span between the top and the
    // bottom edge and the longitude span of the width (at most 360).
    ChannelMapRegion region() const;
    // Centres on the region and zooms so that all of it shows (the other span grows with the
    // viewport's shape). Invalid regions are ignored.
    void setRegion(const ChannelMapRegion& region);

    // The map rectangle in view, x unwrapped around the centre.
    MapRect visibleMapRect() const;
    // Shows the rectangle as large as it fits inside the viewport less the padding, centred in
    // that inner area. Empty or non-finite rectangles are ignored.
    void setVisibleMapRect(const MapRect& rect, MapEdgePadding padding = {});

    // The view point of a map point, taking the copy of the world nearest the centre.
    QPointF pointForMapPoint(MapPoint point) const;
    // The map point under a view point, x unwrapped (callers wrap it when they need to).
    MapPoint mapPointForPoint(QPointF point) const;

    // Moves the map with the pointer: a drag by `pixels` moves the plane under it the same way.
    void panBy(QPointF pixels);
    // Scales by `factor` (above 1 zooms in) keeping the map point under `anchor` in place.
    void zoomBy(double factor, QPointF anchor);

private:
    struct PendingRect {
        MapRect rect;
        MapEdgePadding padding;
    };

    double maximumScale() const;
    void placeCentre(MapPoint centre, double scale);
    double halfHeightForLatitudeSpan(double y, double latitudeDelta) const;
    ChannelMapRegion computedRegion() const;

    QSizeF viewport_;
    MapPoint centre_{mapWorldSize * 0.5, mapWorldSize * 0.5};
    double scale_ = mapWorldSize / 256.0;
    // The region last set, as region() reports it until the camera moves.
    std::optional<ChannelMapRegion> exactRegion_;
    // Set while the viewport is empty; applied once it has a size.
    std::variant<std::monostate, ChannelMapRegion, PendingRect> pending_;
};

} // namespace orrisweave
