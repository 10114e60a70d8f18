#pragma once

#include "app/interface-views/map_camera.h"
#include "app/interface-views/map_geometry.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orrisweave {

class MapPinAnnotation;

// The shape of a marker in pixels: a balloon, a round head over a tip that touches the
// coordinate, and the title in a box under the tip. The selected marker is larger.
struct MapMarkerMetrics {
    static constexpr int width = 28;
    static constexpr int height = 36;
    static constexpr int selectedWidth = 40;
    static constexpr int selectedHeight = 52;
    static constexpr double titleGap = 2;
    static constexpr double titleHeight = 15;
    static constexpr double titlePadding = 4;
    static constexpr double maximumTitleWidth = 140;

    static int widthOf(bool selected) { return selected ? selectedWidth : width; }
    static int heightOf(bool selected) { return selected ? selectedHeight : height; }

    // The balloon of a marker whose tip is at `anchor` (a whole pixel position).
    static QRectF markerRect(QPoint anchor, bool selected);
    // The title's box under the tip for a text `textWidth` pixels wide.
    static QRectF titleRect(QPoint anchor, double textWidth);

    // The balloon's outline inside its box, for drawing: the head's centre and radius, the
    // points where the tip leaves the head, and the tip.
    struct Outline {
        QPointF headCentre;
        double headRadius;
        QPointF leftFlank;
        QPointF rightFlank;
        QPointF tip;
    };
    static Outline outline(bool selected);
    // Half the balloon's width at height `y` from the top of its box; negative outside it.
    static double halfWidthAt(double y, bool selected);
};

// One annotation as the map keeps it for drawing.
struct MapMarkerEntry {
    std::shared_ptr<MapPinAnnotation> annotation;
    MapPoint point;
    // The index of the marker's look in the map's table of looks.
    int style = 0;
    QString title;
    // The title's text width in pixels; below 0 until measured.
    double titleWidth = -1;
};

// One marker drawn in a frame.
struct MapMarkerPlacement {
    std::size_t entry = 0;
    // The coordinate's pixel, which the tip touches.
    QPoint anchor;
    QRectF markerRect;
    // Empty when the title is not drawn.
    QRectF titleRect;
    bool selected = false;
};

// Decides which markers a frame draws and where. Markers off the view are left out, and so is
// every marker whose balloon is wholly hidden by the balloons drawn above it (pixel by pixel,
// sampled at pixel centres), which bounds the drawing work by the view's area rather than by
// the number of pins: 50,000 pins over one screen draw a few thousand balloons. The selected
// marker is above all others; otherwise later entries are above earlier ones. A title is left
// out where it would run into the title of a marker above it. Markers sit on whole pixels. When
// the view is wider than the world, a pin shows once per copy of the world.
class MapMarkerLayout final {
public:
    MapMarkerLayout() = delete;

    using TitleMeasure = std::function<double(const QString&)>;

    // The placements from the topmost down. Measures the titles it needs that have no width yet
    // and keeps the widths in the entries.
    static std::vector<MapMarkerPlacement> place(const MapCamera& camera,
                                                 std::span<MapMarkerEntry> entries,
                                                 std::optional<std::size_t> selected,
                                                 const TitleMeasure& measure);
};

} // namespace orrisweave
