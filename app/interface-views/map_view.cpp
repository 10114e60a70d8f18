/*
 * Draws a world map that can be panned and zoomed, with pin markers over either background tiles
 * or built-in land. One camera drives it all: input and setters move it, then cameraDidChange
 * drops the cached marker placements, queues a tile request and asks for a repaint. Getters first
 * bring the camera up to the widget's current size. Markers live in a vector with a lookup from
 * annotation to position, and the two have to change together. The selection is a plain pointer to
 * one of those annotations, so removing that annotation also deselects it.
 */
#include "app/interface-views/map_view.h"

#include "app/interface-views/http_map_tile_loader.h"
#include "app/interface-views/map_background_colours.h"
#include "app/interface-views/map_land_layer.h"
#include "app/interface-views/map_marker_style.h"
#include "app/interface-views/map_tile_layer.h"
#include "app/interface-views/world_land.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

const QColor titleBackground(255, 255, 255, 215);
const QColor titleColour(0x1D, 0x1D, 0x1F);

// The attribution line uses these too, to stay clear of the buttons' column.
constexpr int buttonSide = 28;
constexpr int buttonMargin = 12;
// How long the wheel must rest before a wheel gesture counts as ended.
constexpr int wheelRestMilliseconds = 250;
// How many zoom levels up a missing tile may borrow a scaled part of a loaded one.
constexpr int parentTileLevels = 4;

QString identifierOf(const MapMarkerEntry& entry) {
    return mapMarkerIdentifier(entry.annotation->pin().id);
}

} // namespace

MapView::MapView(QWidget* parent)
    : QWidget(parent), tiles_(new MapTileLayer(this)),
      land_(std::make_unique<MapLandLayer>(WorldLand::builtIn())) {
    setObjectName(u"map-canvas"_s);
    setAccessibleName(u"Channel map"_s);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the widget before painting, so drawBackground has to fill the whole of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events then come only while a button is held.
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
    titleFont_ = font();
    titleFont_.setPixelSize(11);
    titleFont_.setWeight(QFont::DemiBold);

    tiles_->setLoader(std::make_shared<HTTPMapTileLoader>());
    connect(tiles_, &MapTileLayer::tileArrived, this, qOverload<>(&QWidget::update));
    connect(tiles_, &MapTileLayer::finished, this, &MapView::loadingFinished);
    connect(tiles_, &MapTileLayer::failed, this, &MapView::loadingFailed);

    // The buttons take no focus, so the arrow and zoom keys keep working on the map after a click.
    // They set their own cursor because a child would otherwise show the map's hand.
    const auto makeButton = [this](const QString& text, const QString& name, const QString& label) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setObjectName(name);
        button->setAccessibleName(label);
        button->setToolTip(label);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(buttonSide, buttonSide);
        button->setCursor(Qt::ArrowCursor);
        return button;
    };
    zoomInButton_ = makeButton(u"+"_s, u"map-zoom-in"_s, u"Zoom In"_s);
    zoomOutButton_ = makeButton(u"\u2212"_s, u"map-zoom-out"_s, u"Zoom Out"_s);
    connect(zoomInButton_, &QToolButton::clicked, this, &MapView::zoomIn);
    connect(zoomOutButton_, &QToolButton::clicked, this, &MapView::zoomOut);

    // Each wheel event restarts this timer, so a run of notches ends in a single regionChanged,
    // 250 ms after the last one.
    wheelGestureEnd_.setSingleShot(true);
    wheelGestureEnd_.setInterval(wheelRestMilliseconds);
    connect(&wheelGestureEnd_, &QTimer::timeout, this, &MapView::finishGesture);
}

MapView::~MapView() {
    // Annotations are shared and can outlive the view, so their pointer back to it must be
    // cleared.
    for (const MapMarkerEntry& entry : entries_) {
        entry.annotation->setObserver(nullptr);
    }
}

// Camera

void MapView::syncViewport() const {
    // Runs from const getters as well, so a caller asking right after a resize gets answers for
    // the new size. Placements were computed for the old size and go with it.
    const QSizeF viewport(size());
    if (camera_.viewportSize() != viewport) {
        camera_.setViewportSize(viewport);
        placements_.reset();
    }
}

const MapCamera& MapView::camera() const {
    syncViewport();
    return camera_;
}

ChannelMapRegion MapView::region() const {
    return camera().region();
}

MapRect MapView::visibleMapRect() const {
    return camera().visibleMapRect();
}

double MapView::zoomLevel() const {
    return camera().zoomLevel();
}

void MapView::setRegion(const ChannelMapRegion& region) {
    if (!region.isValid()) {
        return;
    }
    syncViewport();
    camera_.setRegion(region);
    cameraDidChange();
    // Without a size there is nothing visible to report; resizeEvent emits the signal once the
    // view has one.
    if (camera_.hasViewport()) {
        Q_EMIT regionChanged();
    }
}

void MapView::setVisibleMapRect(const MapRect& rect, MapEdgePadding padding) {
    syncViewport();
    camera_.setVisibleMapRect(rect, padding);
    cameraDidChange();
    if (camera_.hasViewport()) {
        Q_EMIT regionChanged();
    }
}

QPointF MapView::pointForCoordinate(MapCoordinate coordinate) const {
    return camera().pointForMapPoint(mapPointForCoordinate(coordinate));
}

MapCoordinate MapView::coordinateForPoint(QPointF point) const {
    return coordinateForMapPoint(camera().mapPointForPoint(point));
}

void MapView::zoomIn() {
    // Buttons and keys have no pointer position, so the centre of the view is the anchor. A factor
    // of 2 is one zoom level.
    zoomAround(2, QPointF(width() * 0.5, height() * 0.5));
    finishGesture();
}

void MapView::zoomOut() {
    zoomAround(0.5, QPointF(width() * 0.5, height() * 0.5));
    finishGesture();
}

// Moves the camera without reporting it. Callers either call finishGesture themselves or, for the
// wheel, leave it to the timer.
void MapView::zoomAround(double factor, QPointF anchor) {
    syncViewport();
    camera_.zoomBy(factor, anchor);
    cameraDidChange();
}

void MapView::finishGesture() {
    // If a button or key ends a gesture while the wheel timer still runs, the same change is not
    // reported a second time.
    wheelGestureEnd_.stop();
    if (camera_.hasViewport()) {
        Q_EMIT regionChanged();
    }
}

void MapView::cameraDidChange() {
    // Placements are computed again when next asked for, and tiles are requested on a later turn
    // of the event loop, so several camera moves in a row stay cheap.
    placements_.reset();
    scheduleTileUpdate();
    update();
}

// Leaves the tiles alone, since markers have no part in which tiles are needed.
void MapView::markersDidChange() {
    placements_.reset();
    update();
}

// Annotations

MapMarkerEntry MapView::makeEntry(const std::shared_ptr<MapPinAnnotation>& annotation) {
    // The final -1 marks the title as not yet measured; the layout fills in the width when it
    // needs it.
    const MapCoordinate coordinate = annotation->coordinate();
    return MapMarkerEntry{annotation, mapPointForCoordinate(coordinate),
                          renderer_.styleIndex(pinMarkerStyle(annotation->pin())),
                          annotation->title().value_or(QString()), -1};
}

// A null pointer gives none, because addAnnotations skips nulls. Callers can therefore pass
// selected_ without checking it.
std::optional<std::size_t> MapView::indexOf(const MapPinAnnotation* annotation) const {
    const auto it = indices_.constFind(annotation);
    if (it == indices_.cend()) {
        return std::nullopt;
    }
    return it.value();
}

void MapView::rebuildIndex(std::size_t from) {
    // Inserting an existing key overwrites its old position. Entries before `from` have not moved
    // and keep theirs.
    for (std::size_t index = from; index < entries_.size(); ++index) {
        indices_.insert(entries_[index].annotation.get(), index);
    }
}

void MapView::addAnnotation(const std::shared_ptr<MapPinAnnotation>& annotation) {
    addAnnotations({annotation});
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<MapPinAnnotation>>& annotations) {
    entries_.reserve(entries_.size() + annotations.size());
    indices_.reserve(qsizetype(entries_.size() + annotations.size()));
    bool added = false;
    for (const std::shared_ptr<MapPinAnnotation>& annotation : annotations) {
        // An annotation belongs to one map; adding it twice or to a second map changes nothing.
        if (!annotation || annotation->observer() != nullptr) {
            continue;
        }
        // Set before the next round of the loop, so a duplicate later in the same list is skipped.
        annotation->setObserver(this);
        // The current size is the position the new entry is about to take, so this must come
        // before push_back.
        indices_.insert(annotation.get(), entries_.size());
        entries_.push_back(makeEntry(annotation));
        added = true;
    }
    // One refresh serves the whole batch, and none is needed if every annotation was skipped.
    if (added) {
        markersDidChange();
    }
}

void MapView::removeAnnotation(const std::shared_ptr<MapPinAnnotation>& annotation) {
    removeAnnotations({annotation});
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<MapPinAnnotation>>& annotations) {
    // Nulls and annotations that are not on this map are left out here, so the rest of the method
    // deals with entries that exist.
    QSet<const MapPinAnnotation*> leaving;
    for (const std::shared_ptr<MapPinAnnotation>& annotation : annotations) {
        if (annotation && indices_.contains(annotation.get())) {
            leaving.insert(annotation.get());
        }
    }
    if (leaving.isEmpty()) {
        return;
    }
    // Closes the gaps in one pass and keeps the order. Removing B from A, B, C, D moves C to 1 and
    // D to 2, leaves kept at 3, and only positions from 1 on are indexed again.
    std::size_t firstMoved = entries_.size();
    std::size_t kept = 0;
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        MapPinAnnotation* annotation = entries_[index].annotation.get();
        if (leaving.contains(annotation)) {
            // Without an observer the annotation can be added to a map again.
            annotation->setObserver(nullptr);
            indices_.remove(annotation);
            firstMoved = std::min(firstMoved, index);
            continue;
        }
        // Until the first removal each entry is already in place, and moving it onto itself must
        // be avoided.
        if (kept != index) {
            entries_[kept] = std::move(entries_[index]);
        }
        ++kept;
    }
    entries_.resize(kept);
    rebuildIndex(firstMoved);
    // Comes after the entries and the index agree again, because listeners may call back into the
    // view. The caller's list still holds the annotation while its deselection is reported.
    if (selected_ != nullptr && leaving.contains(selected_)) {
        setSelected(nullptr);
    }
    markersDidChange();
}

void MapView::removeAllAnnotations() {
    for (const MapMarkerEntry& entry : entries_) {
        entry.annotation->setObserver(nullptr);
    }
    // The selected annotation stays alive while its deselection is reported.
    const std::vector<MapMarkerEntry> leaving = std::exchange(entries_, {});
    indices_.clear();
    if (selected_ != nullptr) {
        setSelected(nullptr);
    }
    markersDidChange();
}

std::vector<std::shared_ptr<MapPinAnnotation>> MapView::annotations() const {
    std::vector<std::shared_ptr<MapPinAnnotation>> result;
    result.reserve(entries_.size());
    for (const MapMarkerEntry& entry : entries_) {
        result.push_back(entry.annotation);
    }
    return result;
}

void MapView::annotationDidChange(MapPinAnnotation& annotation) {
    // None means the annotation is not on this map, and there is nothing to refresh.
    const std::optional<std::size_t> index = indexOf(&annotation);
    if (!index) {
        return;
    }
    MapMarkerEntry& entry = entries_[*index];
    entry.point = mapPointForCoordinate(annotation.coordinate());
    entry.style = renderer_.styleIndex(pinMarkerStyle(annotation.pin()));
    const QString title = annotation.title().value_or(QString());
    // Only a new title has to be measured again; a pin that merely moves keeps its width.
    if (title != entry.title) {
        entry.title = title;
        entry.titleWidth = -1;
    }
    markersDidChange();
}

// Selection

void MapView::setSelected(MapPinAnnotation* annotation) {
    // Clicking the selected marker again, or the bare map with no selection, sends no signals.
    if (annotation == selected_) {
        return;
    }
    // The selection is already empty while this signal runs, so a listener asking for it gets
    // none. Going from A to B reports A deselected first, then B selected.
    if (MapPinAnnotation* previous = std::exchange(selected_, nullptr)) {
        Q_EMIT annotationDeselected(previous);
    }
    selected_ = annotation;
    markersDidChange();
    if (annotation != nullptr) {
        Q_EMIT annotationSelected(annotation);
    }
}

void MapView::selectAnnotation(const std::shared_ptr<MapPinAnnotation>& annotation) {
    // An annotation that is not on this map cannot become the selection, which would otherwise
    // point at something the view does not hold.
    if (annotation && indices_.contains(annotation.get())) {
        setSelected(annotation.get());
    }
}

void MapView::deselectAnnotation(const std::shared_ptr<MapPinAnnotation>& annotation) {
    if (annotation && annotation.get() == selected_) {
        setSelected(nullptr);
    }
}

std::shared_ptr<MapPinAnnotation> MapView::selectedAnnotation() const {
    // Goes through the index to turn the plain pointer back into the shared one held by the entry.
    const std::optional<std::size_t> index = indexOf(selected_);
    return index ? entries_[*index].annotation : nullptr;
}

// Markers as drawn

const std::vector<MapMarkerPlacement>& MapView::placements() const {
    // Must come first, since a changed size discards the cached placements tested next.
    syncViewport();
    // Placements refer to entries by position, which is why adding and removing annotations end in
    // markersDidChange.
    if (!placements_) {
        const QFontMetricsF metrics(titleFont_);
        // The layout writes only the measured title widths into the entries, a cache.
        auto& entries = const_cast<std::vector<MapMarkerEntry>&>(entries_);
        placements_ = MapMarkerLayout::place(
            camera_, entries, indexOf(selected_),
            [&metrics](const QString& title) { return metrics.horizontalAdvance(title); });
    }
    return *placements_;
}

QStringList MapView::markerIdentifiers() const {
    QStringList identifiers;
    for (const MapMarkerPlacement& placement : placements()) {
        identifiers.append(identifierOf(entries_[placement.entry]));
    }
    return identifiers;
}

std::optional<QRectF> MapView::markerRect(const QString& identifier) const {
    // Only markers that the layout placed are searched; one on the map but without a placement
    // gives none.
    for (const MapMarkerPlacement& placement : placements()) {
        if (identifierOf(entries_[placement.entry]) == identifier) {
            return placement.markerRect;
        }
    }
    return std::nullopt;
}

std::shared_ptr<MapPinAnnotation> MapView::annotationAt(QPointF point) const {
    // Placements run from the topmost marker down, the reverse of the drawing order, so where
    // markers overlap the first hit is the one the user sees.
    for (const MapMarkerPlacement& placement : placements()) {
        if (placement.markerRect.contains(point) || placement.titleRect.contains(point)) {
            return entries_[placement.entry].annotation;
        }
    }
    return nullptr;
}

QStringList MapView::visibleTitles() const {
    QStringList titles;
    for (const MapMarkerPlacement& placement : placements()) {
        // An empty rectangle is how the layout says that a title is not shown.
        if (!placement.titleRect.isEmpty()) {
            titles.append(entries_[placement.entry].title);
        }
    }
    return titles;
}

// Background tiles

const std::optional<MapTileSource>& MapView::tileSource() const {
    return tiles_->source();
}

void MapView::setTileSource(std::optional<MapTileSource> source) {
    tiles_->setSource(std::move(source));
    // The new source needs its own tiles, and the repaint shows the change at once, including the
    // switch between tiles and built-in land.
    scheduleTileUpdate();
    update();
}

void MapView::setTileLoader(std::shared_ptr<MapTileLoading> loader) {
    tiles_->setLoader(std::move(loader));
    scheduleTileUpdate();
}

void MapView::reloadBackground() {
    tiles_->retry();
    scheduleTileUpdate();
    update();
}

QString MapView::attribution() const {
    return tiles_->source() ? tiles_->source()->attribution() : QString();
}

int MapView::tileZoom() const {
    const int deepest = tiles_->source() ? tiles_->source()->maximumZoom() : 0;
    // Rounds to the nearest whole level: 5.4 uses tiles of zoom 5 and 5.6 those of zoom 6. Past
    // the source's deepest zoom the level stays there and its tiles are drawn enlarged.
    return std::clamp(int(std::lround(camera().zoomLevel())), 0, deepest);
}

MapView::TileRange MapView::tileRange(int zoom) const {
    TileRange range;
    // Here x0 and x1 are not wrapped, because the world repeats sideways. At zoom 2 there are 4
    // columns; a view from -0.1 to 0.3 of the world's width covers columns -1 to 1.
    range.count = 1 << zoom;
    range.side = mapWorldSize / range.count;
    range.rect = camera().visibleMapRect();
    const auto first = [&range](double edge) { return int(std::floor(edge / range.side)); };
    range.x0 = first(range.rect.x);
    // The small deduction keeps out a column that the view only touches: an edge exactly at 2
    // sides gives column 1, not 2.
    range.x1 = first(range.rect.x + range.rect.width - 1e-6);
    // There is nothing above or below the world, so rows are cut to 0 through count - 1. A view
    // wholly beyond an edge gives an empty range.
    range.y0 = std::max(0, first(range.rect.y));
    range.y1 = std::min(range.count - 1, first(range.rect.y + range.rect.height - 1e-6));
    return range;
}

std::vector<MapTileKey> MapView::visibleTiles(int zoom) const {
    const TileRange range = tileRange(zoom);
    const int count = range.count;
    const double side = range.side;
    const MapRect& rect = range.rect;

    struct Candidate {
        MapTileKey key;
        double distance;
    };
    std::vector<Candidate> candidates;
    // A wide view can show the same tile in several copies of the world, and it needs requesting
    // only once.
    QSet<MapTileKey> seen;
    for (int y = range.y0; y <= range.y1; ++y) {
        for (int x = range.x0; x <= range.x1; ++x) {
            // The remainder of a negative number is negative in C++, hence the addition: with 4
            // columns, -1 becomes 3 and 5 becomes 1.
            const MapTileKey key{zoom, ((x % count) + count) % count, y};
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
            // Uses the unwrapped column, so the distance is to the place where the tile appears on
            // screen. Squares are enough for sorting.
            const double dx = (x + 0.5) * side - rect.midX();
            const double dy = (y + 0.5) * side - rect.midY();
            candidates.push_back({key, dx * dx + dy * dy});
        }
    }
    // The middle of the view loads first.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    std::vector<MapTileKey> keys;
    keys.reserve(candidates.size());
    for (const Candidate& candidate : candidates) {
        keys.push_back(candidate.key);
    }
    return keys;
}

void MapView::scheduleTileUpdate() {
    // A hidden view requests nothing; showEvent catches up. The flag folds repeated calls, as
    // during a drag, into one update.
    if (!isVisible() || tileUpdateScheduled_) {
        return;
    }
    tileUpdateScheduled_ = true;
    // Runs once control is back in the event loop, and not at all if the view is destroyed before
    // that.
    QTimer::singleShot(0, this, &MapView::updateTiles);
}

void MapView::updateTiles() {
    // Cleared before the early return too, or later updates would never be scheduled.
    tileUpdateScheduled_ = false;
    if (!tiles_->source() || !camera().hasViewport()) {
        // Replaces the earlier needs with none.
        tiles_->setNeededTiles({});
        return;
    }
    tiles_->setNeededTiles(visibleTiles(tileZoom()));
}

// Painting

void MapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintMap(painter);
}

void MapView::paintMap(QPainter& painter) {
    syncViewport();
    // The order decides what lies on top: markers cover the background, and the attribution covers
    // both.
    drawBackground(painter);
    drawMarkers(painter);
    drawAttribution(painter);
}

void MapView::drawBackground(QPainter& painter) {
    const MapBackgroundColours colours = MapBackgroundColours::forPalette(palette());
    // Fills every pixel, as the opaque paint attribute requires, and stays visible north and south
    // of the world.
    painter.fillRect(rect(), colours.beyondWorld);
    if (!camera_.hasViewport()) {
        return;
    }
    // The world's band between its northern and southern edge.
    const double top = camera_.pointForMapPoint({0, 0}).y();
    const double bottom = camera_.pointForMapPoint({0, mapWorldSize}).y();
    // Spans the full width because the world repeats sideways. It also shows through wherever no
    // tile is available yet.
    painter.fillRect(QRectF(0, top, width(), bottom - top), colours.sea);
    if (!tiles_->source()) {
        const qreal ratio =
            painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        land_->draw(painter, camera_, colours, ratio);
        drawGraticule(painter, colours);
        return;
    }
    drawTiles(painter);
}

void MapView::drawTiles(QPainter& painter) {
    const int zoom = tileZoom();
    const TileRange range = tileRange(zoom);
    const int count = range.count;
    const double side = range.side;
    const MapRect& rect = range.rect;
    const double scale = camera_.scale();
    // Between whole zoom levels tiles show at 0.7 to 1.4 times their size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int y = range.y0; y <= range.y1; ++y) {
        for (int x = range.x0; x <= range.x1; ++x) {
            // Whole pixels for the edges, so neighbouring tiles meet without a seam.
            const double left = std::floor((x * side - rect.x) / scale);
            // The next tile computes its left edge with the same formula. Edges at 100.4 and 356.6
            // give 100 to 356, and the neighbour starts at 356.
            const double right = std::floor(((x + 1) * side - rect.x) / scale);
            const double upper = std::floor((y * side - rect.y) / scale);
            const double lower = std::floor(((y + 1) * side - rect.y) / scale);
            const QRectF target(left, upper, right - left, lower - upper);
            const int wrappedX = ((x % count) + count) % count;
            if (const QImage* image = tiles_->image({zoom, wrappedX, y})) {
                painter.drawImage(target, *image);
                continue;
            }
            // Until it arrives, a part of a coarser tile stands in.
            for (int up = 1; up <= parentTileLevels && up <= zoom; ++up) {
                // Each level up halves the column and row: column 13 lies in column 3 two levels
                // up. The shift relies on wrappedX not being negative.
                const QImage* parent = tiles_->image({zoom - up, wrappedX >> up, y >> up});
                if (parent == nullptr) {
                    continue;
                }
                const double part = double(parent->width()) / (1 << up);
                const double partHeight = double(parent->height()) / (1 << up);
                // The low bits give the place within the parent. For column 13 two levels up, 13 &
                // 3 is 1, so a parent 256 pixels wide is read from 64 to 128.
                const QRectF source((wrappedX & ((1 << up) - 1)) * part,
                                    (y & ((1 << up) - 1)) * partHeight, part, partHeight);
                painter.drawImage(target, *parent, source);
                break;
            }
        }
    }
}

void MapView::drawGraticule(QPainter& painter, const MapBackgroundColours& colours) {
    static constexpr std::array<double, 14> steps = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,
                                                     2,    5,    10,   15,  30,  45,  90};
    // Counts degrees of longitude, which are evenly spaced on this projection.
    const double pixelsPerDegree = mapWorldSize / 360.0 / camera_.scale();
    double step = steps.back();
    // The steps ascend, so the first that fits is the smallest with lines at least 90 pixels
    // apart. At 10 pixels per degree, 5 gives only 50 and 10 gives 100, so 10 is taken. If none
    // fits, the step stays at 90.
    for (double candidate : steps) {
        if (candidate * pixelsPerDegree >= 90) {
            step = candidate;
            break;
        }
    }
    const MapRect rect = camera_.visibleMapRect();
    const double scale = camera_.scale();
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Not limited to -180 through 180: a view reaching into the next copy of the world goes on
    // counting, so its meridians are drawn as well.
    const double westmost = rect.x / mapWorldSize * 360.0 - 180.0;
    const double eastmost = (rect.x + rect.width) / mapWorldSize * 360.0 - 180.0;
    // Meridians stop at the northern and southern edge of the world when these are in view.
    const double top = std::max(0.0, (0 - rect.y) / scale);
    const double bottom = std::min(double(height()), (mapWorldSize - rect.y) / scale);
    // Starts at the first multiple of the step inside the view: from -13 with a step of 10, that
    // is -10.
    for (double longitude = std::ceil(westmost / step) * step; longitude <= eastmost;
         longitude += step) {
        const double x = ((longitude + 180.0) / 360.0 * mapWorldSize - rect.x) / scale;
        // Brings 360 or -360 back to 0, so the prime meridian stands out in each copy of the
        // world. The comparison allows a thousandth of a step because repeated addition gathers
        // rounding errors.
        const double wrapped = std::remainder(longitude, 360.0);
        painter.setPen(std::fabs(wrapped) < step * 1e-3 ? colours.mainLine : colours.graticule);
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    }

    // Map y grows southwards, so the top edge of the view is the northern limit.
    const double north = mapLatitudeAt(rect.y);
    const double south = mapLatitudeAt(rect.y + rect.height);
    for (double latitude = std::ceil(south / step) * step; latitude <= north; latitude += step) {
        // Each parallel is projected on its own, as their distances grow towards the poles.
        const double y = (mapPointForCoordinate({latitude, 0}).y - rect.y) / scale;
        painter.setPen(std::fabs(latitude) < step * 1e-3 ? colours.mainLine : colours.graticule);
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

void MapView::drawMarkers(QPainter& painter) {
    const std::vector<MapMarkerPlacement>& drawn = placements();
    if (drawn.empty()) {
        return;
    }
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    painter.setFont(titleFont_);
    const QFontMetricsF metrics(titleFont_);
    // The padding counts on both sides of the text.
    const double textRoom =
        MapMarkerMetrics::maximumTitleWidth - 2 * MapMarkerMetrics::titlePadding;
    // From the bottom up, so that the topmost marker is drawn last.
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        const MapMarkerEntry& entry = entries_[it->entry];
        // Whole positions keep the marker image from being blurred between pixels.
        painter.drawImage(it->markerRect.topLeft().toPoint(),
                          renderer_.image(entry.style, it->selected, ratio));
        if (it->titleRect.isEmpty()) {
            continue;
        }
        painter.fillRect(it->titleRect, titleBackground);
        painter.setPen(titleColour);
        // Uses the width measured during layout, so that only titles too long for the room pay for
        // shortening.
        const QString text = entry.titleWidth > textRoom
                                 ? metrics.elidedText(entry.title, Qt::ElideRight, textRoom)
                                 : entry.title;
        painter.drawText(it->titleRect, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
}

void MapView::drawAttribution(QPainter& painter) {
    const QString text = attribution();
    if (text.isEmpty()) {
        return;
    }
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    // In a view 400 pixels wide this leaves 340 for the text. The box then ends at 352 at the
    // latest, 8 pixels short of the buttons at 360. A very narrow view gets 0 instead of a
    // negative width.
    const double room = std::max(0.0, width() - 2.0 * buttonMargin - buttonSide - 8);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    const QRectF box(4, height() - metrics.height() - 6, metrics.horizontalAdvance(shown) + 8,
                     metrics.height() + 2);
    painter.fillRect(box, QColor(255, 255, 255, 190));
    painter.setPen(QColor(0x3A, 0x3A, 0x3C));
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

// Events

void MapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
    // Read before syncing, so that a view losing its size is reported as well.
    const bool hadViewport = camera_.hasViewport();
    syncViewport();
    // Called even if syncViewport found nothing to do, since a getter may have taken over the new
    // size already.
    cameraDidChange();
    if (camera_.hasViewport() || hadViewport) {
        Q_EMIT regionChanged();
    }
}

void MapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Requests made while the view was hidden were dropped, so the needed tiles are worked out
    // now.
    scheduleTileUpdate();
}

void MapView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The titles follow the widget's new font but keep their own size and weight.
        const int pixels = titleFont_.pixelSize();
        const QFont::Weight weight = titleFont_.weight();
        titleFont_ = font();
        titleFont_.setPixelSize(pixels);
        titleFont_.setWeight(weight);
        for (MapMarkerEntry& entry : entries_) {
            // Widths measured in the old font no longer hold.
            entry.titleWidth = -1;
        }
        markersDidChange();
    }
}

void MapView::layoutButtons() {
    // In a view of 400 by 300 the buttons sit at x 360, one at y 232 and the other at 260, ending
    // 12 pixels above the bottom edge.
    const int x = width() - buttonMargin - buttonSide;
    const int y = height() - buttonMargin - 2 * buttonSide;
    zoomInButton_->move(x, y);
    zoomOutButton_->move(x, y + buttonSide);
}

void MapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press may still become a click or a drag; the distance moved before the release decides.
    pressed_ = true;
    dragging_ = false;
    pressPoint_ = event->position();
    lastDragPoint_ = pressPoint_;
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF point = event->position();
    // Small jitters of the hand stay a click. Once a drag has begun the threshold no longer
    // applies, even close to the starting point.
    if (!dragging_ && (point - pressPoint_).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    if (!dragging_) {
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
    }
    // On the first step lastDragPoint_ is still the press point, so the map makes up the threshold
    // distance and stays under the pointer.
    camera_.panBy(point - lastDragPoint_);
    lastDragPoint_ = point;
    cameraDidChange();
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
        // The moves of a drag are not reported one by one; listeners hear of the region once,
        // here.
        finishGesture();
        return;
    }
    // A click: the marker under it becomes the selection; a click on the bare map clears it.
    const std::shared_ptr<MapPinAnnotation> hit = annotationAt(event->position());
    setSelected(hit.get());
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event) {
    // On a marker the default handler treats the event as another press, so the next release
    // selects as usual. On the bare map pressed_ stays false, and the release after the zoom does
    // nothing.
    if (event->button() != Qt::LeftButton || annotationAt(event->position())) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    zoomAround(2, event->position());
    finishGesture();
}

void MapView::wheelEvent(QWheelEvent* event) {
    // A wheel notch is 120 units. One notch gives a factor of about 1.41, while a fine wheel
    // sending 30 gives about 1.09.
    double steps = event->angleDelta().y() / 120.0;
    // Some devices report only pixels; 60 of them count as one notch.
    if (steps == 0 && !event->pixelDelta().isNull()) {
        steps = event->pixelDelta().y() / 60.0;
    }
    // Purely sideways scrolling is left for a parent widget to use.
    if (steps == 0) {
        event->ignore();
        return;
    }
    // One notch of a wheel zooms by half a level.
    zoomAround(std::exp2(steps * 0.5), event->position());
    wheelGestureEnd_.start();
    event->accept();
}

void MapView::keyPressEvent(QKeyEvent* event) {
    // An arrow key moves the view by a fifth of its width or height.
    const QPointF step(width() / 5.0, height() / 5.0);
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus shares its key with the equals sign, so zooming in works without
    // Shift.
    case Qt::Key_Equal:
        zoomIn();
        return;
    case Qt::Key_Minus:
        zoomOut();
        return;
    case Qt::Key_Left:
        // panBy shifts the map itself, as in a drag: to look further left, the map moves right.
        camera_.panBy(QPointF(step.x(), 0));
        break;
    case Qt::Key_Right:
        camera_.panBy(QPointF(-step.x(), 0));
        break;
    case Qt::Key_Up:
        camera_.panBy(QPointF(0, step.y()));
        break;
    case Qt::Key_Down:
        camera_.panBy(QPointF(0, -step.y()));
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Each arrow press is a complete gesture, so the new region is reported at once.
    cameraDidChange();
    finishGesture();
}

} // namespace orrisweave
