#include "app/interface-views/map_land_layer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace orrisweave {

namespace {

// Tiles are drawn with this much room around them, so that the edges the clipping adds, and
// the ends of clipped coasts, fall outside the image.
constexpr double margin = 2;
constexpr double low = -margin;
constexpr double high = MapLandLayer::tileSide + margin;
// Points closer than this to the one before (in view pixels) add nothing that shows.
constexpr double detail = 0.5;
constexpr double coastWidth = 1;
// How many steps of a ring share one bounding box.
constexpr std::size_t runSteps = 32;

struct TilePoint {
    QPointF point;
    bool coastFollows = true;
};

// One edge of the clipping square: which side of it is inside, and where a segment crosses it.
struct ClipEdge {
    bool vertical;
    double at;
    bool keepAbove;

    bool inside(QPointF point) const {
        const double value = vertical ? point.x() : point.y();
        return keepAbove ? value >= at : value <= at;
    }
    QPointF crossing(QPointF from, QPointF to) const {
        const double t = vertical ? (at - from.x()) / (to.x() - from.x())
                                  : (at - from.y()) / (to.y() - from.y());
        return from + (to - from) * t;
    }
};

constexpr ClipEdge clipEdges[] = {
    {true, low, true}, {true, high, false}, {false, low, true}, {false, high, false}};

// The part of the polygon inside the square around the tile (Sutherland–Hodgman: against a
// convex window the result fills exactly the polygon's part of it, with at most some
// zero-width runs along the window's edges, which fill nothing).
QPolygonF clippedPolygon(const std::vector<TilePoint>& ring) {
    QPolygonF polygon;
    polygon.reserve(qsizetype(ring.size()));
    for (const TilePoint& point : ring) {
        polygon.append(point.point);
    }
    QPolygonF next;
    for (const ClipEdge& edge : clipEdges) {
        if (polygon.isEmpty()) {
            break;
        }
        next.clear();
        QPointF previous = polygon.last();
        bool previousInside = edge.inside(previous);
        for (const QPointF& point : std::as_const(polygon)) {
            const bool pointInside = edge.inside(point);
            if (pointInside != previousInside) {
                next.append(edge.crossing(previous, point));
            }
            if (pointInside) {
                next.append(point);
            }
            previous = point;
            previousInside = pointInside;
        }
        std::swap(polygon, next);
    }
    return polygon;
}

// The part of a segment inside the square around the tile, if any (Liang–Barsky).
std::optional<QLineF> clippedSegment(QPointF from, QPointF to) {
    const QPointF delta = to - from;
    double enter = 0;
    double leave = 1;
    const auto limit = [&](double towards, double room) {
        if (towards == 0) {
            return room >= 0;
        }
        const double t = room / towards;
        if (towards < 0) {
            enter = std::max(enter, t);
        } else {
            leave = std::min(leave, t);
        }
        return enter <= leave;
    };
    if (!limit(-delta.x(), from.x() - low) || !limit(delta.x(), high - from.x()) ||
        !limit(-delta.y(), from.y() - low) || !limit(delta.y(), high - from.y())) {
        return std::nullopt;
    }
    return QLineF(from + delta * enter, from + delta * leave);
}

void addCoast(QPainterPath& coast, const std::vector<TilePoint>& ring) {
    bool joined = false;
    for (std::size_t index = 0; index < ring.size(); ++index) {
        if (!ring[index].coastFollows) {
            joined = false;
            continue;
        }
        const QPointF from = ring[index].point;
        const QPointF to = ring[(index + 1) % ring.size()].point;
        const std::optional<QLineF> part = clippedSegment(from, to);
        if (!part) {
            joined = false;
            continue;
        }
        if (!joined || part->p1() != from) {
            coast.moveTo(part->p1());
        }
        coast.lineTo(part->p2());
        joined = part->p2() == to;
    }
}

// The bounds of each run of `runSteps` steps: run i goes from point i × runSteps to the first
// point of the next run (the ring's first point after its last).
std::vector<MapRect> runBounds(const WorldLandRing& ring) {
    const std::size_t count = ring.points.size();
    std::vector<MapRect> runs;
    runs.reserve((count + runSteps - 1) / runSteps);
    for (std::size_t first = 0; first < count; first += runSteps) {
        const std::size_t last = std::min(first + runSteps, count);
        MapPoint low = ring.points[first];
        MapPoint high = low;
        for (std::size_t index = first + 1; index <= last; ++index) {
            const MapPoint& point = ring.points[index == count ? 0 : index];
            low = {std::min(low.x, point.x), std::min(low.y, point.y)};
            high = {std::max(high.x, point.x), std::max(high.y, point.y)};
        }
        runs.push_back({low.x, low.y, high.x - low.x, high.y - low.y});
    }
    return runs;
}

bool overlaps(const MapRect& a, const MapRect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height &&
           b.y <= a.y + a.height;
}

// The ring in the tile's pixels, shifted by `shift` map points, without points too close to
// show. A run of steps whose bounds miss `window` (the tile with its margin, in map points less
// the shift) is left out but for its first point: the run lies wholly on the far side of one of
// the window's edges, and so does the straight step that stands in for it, so the part of the
// ring inside the window is the same.
std::vector<TilePoint> tilePoints(const WorldLandRing& ring, const std::vector<MapRect>& runs,
                                  double shift, const MapRect& window, MapPoint origin,
                                  double scale) {
    const std::size_t count = ring.points.size();
    std::vector<TilePoint> points;
    const auto add = [&](std::size_t index, bool coast) {
        const MapPoint& point = ring.points[index];
        const QPointF pixel((point.x + shift - origin.x) / scale, (point.y - origin.y) / scale);
        if (!points.empty()) {
            const QPointF step = pixel - points.back().point;
            if (std::fabs(step.x()) + std::fabs(step.y()) < detail) {
                // The dropped point's coast, if any, now starts at the kept one.
                points.back().coastFollows = points.back().coastFollows && coast;
                return;
            }
        }
        points.push_back({pixel, coast});
    };
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const std::size_t first = run * runSteps;
        if (!overlaps(runs[run], window)) {
            add(first, false);
            continue;
        }
        const std::size_t end = std::min(first + runSteps, count);
        for (std::size_t index = first; index < end; ++index) {
            add(index, ring.isCoast(index));
        }
    }
    return points;
}

} // namespace

MapLandLayer::MapLandLayer(const WorldLand& land) : land_(land) {}

void MapLandLayer::draw(QPainter& painter, const MapCamera& camera,
                        const MapBackgroundColours& colours, qreal ratio) {
    if (colours != colours_ || ratio != ratio_) {
        tiles_.clear();
        colours_ = colours;
        ratio_ = ratio;
    }
    const double scale = camera.scale();
    const MapRect rect = camera.visibleMapRect();
    const double side = tileSide * scale;
    const auto first = [side](double edge) { return qint64(std::floor(edge / side)); };
    const qint64 x0 = first(rect.x);
    const qint64 x1 = first(rect.x + rect.width - 1e-6);
    const qint64 y0 = first(std::max(rect.y, 0.0));
    const qint64 y1 = first(std::min(rect.y + rect.height, mapWorldSize) - 1e-6);
    // Every tile is shifted by the same part of a pixel; rounding it once keeps them seamless.
    const QPointF offset(std::round(-rect.x / scale), std::round(-rect.y / scale));
    for (qint64 y = y0; y <= y1; ++y) {
        for (qint64 x = x0; x <= x1; ++x) {
            const QImage* image = tile({scale, x, y});
            if (image != nullptr && !image->isNull()) {
                painter.drawImage(offset + QPointF(double(x * tileSide), double(y * tileSide)),
                                  *image);
            }
        }
    }
}

const MapLandLayer::PreparedWorld& MapLandLayer::levelOf(double scale) {
    const int level = std::clamp(int(std::floor(std::log2(mapWorldSize / (tileSide * scale)))), 0,
                                 deepestSimplifiedLevel);
    std::optional<PreparedWorld>& world = levels_[std::size_t(level)];
    if (!world) {
        // A quarter of a pixel at the level, and less at every scale that uses it.
        const WorldLand simpler =
            land_.simplified(0.25 * mapWorldSize / (tileSide * std::exp2(level)));
        world.emplace();
        world->reserve(simpler.rings().size());
        for (const WorldLandRing& ring : simpler.rings()) {
            world->push_back({ring, runBounds(ring)});
        }
    }
    return *world;
}

const QImage* MapLandLayer::tile(const TileKey& key) {
    if (const QImage* kept = tiles_.object(key)) {
        return kept;
    }
    auto* image = new QImage(drawTile(key, levelOf(key.scale)));
    const qsizetype cost = std::max<qsizetype>(image->sizeInBytes(), 64);
    // QCache hands out pointers that stay valid until the next insertion.
    return tiles_.insert(key, image, cost) ? tiles_.object(key) : nullptr;
}

QImage MapLandLayer::drawTile(const TileKey& key, const PreparedWorld& world) const {
    const double side = tileSide * key.scale;
    const MapPoint origin{double(key.x) * side, double(key.y) * side};
    const double room = margin * key.scale;
    const MapRect window{origin.x - room, origin.y - room, side + 2 * room, side + 2 * room};
    QPainterPath land;
    land.setFillRule(Qt::OddEvenFill);
    QPainterPath coast;
    for (const PreparedRing& prepared : world) {
        const MapRect& bounds = prepared.ring.bounds;
        if (bounds.y > window.y + window.height || bounds.y + bounds.height < window.y) {
            continue;
        }
        // Rings too small to show a pixel are left out.
        if (bounds.width < detail * key.scale && bounds.height < detail * key.scale) {
            continue;
        }
        // The copies of the ring, one world apart, that reach into the tile.
        const double firstCopy = std::ceil((window.x - bounds.x - bounds.width) / mapWorldSize);
        const double lastCopy = std::floor((window.x + window.width - bounds.x) / mapWorldSize);
        for (double copy = firstCopy; copy <= lastCopy; ++copy) {
            const double shift = copy * mapWorldSize;
            const MapRect shifted{window.x - shift, window.y, window.width, window.height};
            const std::vector<TilePoint> points =
                tilePoints(prepared.ring, prepared.runs, shift, shifted, origin, key.scale);
            if (points.size() < 3) {
                continue;
            }
            const QPolygonF clipped = clippedPolygon(points);
            if (clipped.size() >= 3) {
                land.addPolygon(clipped);
                land.closeSubpath();
            }
            addCoast(coast, points);
        }
    }
    if (land.isEmpty() && coast.isEmpty()) {
        return {};
    }
    // Opaque, so that drawing it is a copy.
    QImage image(QSize(tileSide, tileSide) * ratio_, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio_);
    image.fill(colours_.sea);
    QPainter painter(&image);
    // The fill's edge is left rough, at a third of the cost: the smooth coast drawn over it
    // covers it.
    painter.fillPath(land, colours_.land);
    painter.setRenderHint(QPainter::Antialiasing);
    // A cosmetic pen is drawn straight as lines, without building the stroke's outline.
    QPen pen(colours_.coast, coastWidth * ratio_);
    pen.setCosmetic(true);
    painter.strokePath(coast, pen);
    return image;
}

} // namespace orrisweave
