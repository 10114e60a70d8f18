#pragma once

#include "app/interface-views/map_camera.h"
#include "app/interface-views/map_geometry.h"
#include "app/interface-views/map_marker_layout.h"
#include "app/interface-views/map_marker_renderer.h"
#include "app/interface-views/map_pin_annotation.h"
#include "app/interface-views/map_tile_loading.h"
#include "app/interface-views/map_tile_source.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;

namespace orrisweave {

class MapLandLayer;
class MapTileLayer;
struct MapBackgroundColours;

// The map: a Web Mercator plane drawn from raster tiles (when a tile source is set; otherwise the
// built-in low-resolution world with a graticule, which needs no network), with one marker per
// pin annotation. Dragging pans, the wheel and the +/− buttons zoom; nothing animates.
//
// `regionChanged` follows every programmatic camera change and every resize at once, and a
// gesture when it ends (mouse release, a pause in wheel turns). A programmatic selection is
// reported like a click through `annotationSelected`, so callers that select on their own guard
// against their echo.
//
// Markers are not widgets: tests and tools find them by their identifiers ("map-marker-" and
// the pin id in upper case) through markerIdentifiers(), markerRect() and annotationAt().
class MapView final : public QWidget, private MapAnnotationObserver {
    Q_OBJECT

public:
    explicit MapView(QWidget* parent = nullptr);
    ~MapView() override;

    // Camera.
    ChannelMapRegion region() const;
    void setRegion(const ChannelMapRegion& region);
    MapRect visibleMapRect() const;
    void setVisibleMapRect(const MapRect& rect, MapEdgePadding padding = {});
    QPointF pointForCoordinate(MapCoordinate coordinate) const;
    MapCoordinate coordinateForPoint(QPointF point) const;
    double zoomLevel() const;
    const MapCamera& camera() const;
    void zoomIn();
    void zoomOut();

    // Annotations, drawn in the order they were added (later ones above earlier ones).
    void addAnnotation(const std::shared_ptr<MapPinAnnotation>& annotation);
    void addAnnotations(const std::vector<std::shared_ptr<MapPinAnnotation>>& annotations);
    void removeAnnotation(const std::shared_ptr<MapPinAnnotation>& annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<MapPinAnnotation>>& annotations);
    void removeAllAnnotations();
    std::vector<std::shared_ptr<MapPinAnnotation>> annotations() const;
    qsizetype annotationCount() const { return qsizetype(entries_.size()); }

    // Single selection: selecting one deselects the one before.
    void selectAnnotation(const std::shared_ptr<MapPinAnnotation>& annotation);
    void deselectAnnotation(const std::shared_ptr<MapPinAnnotation>& annotation);
    std::shared_ptr<MapPinAnnotation> selectedAnnotation() const;

    // Markers as the current frame draws them, topmost first.
    QStringList markerIdentifiers() const;
    // The rectangle of the marker with that identifier, where a click selects it; none when the
    // marker is not drawn (off the view or hidden under others).
    std::optional<QRectF> markerRect(const QString& identifier) const;
    // The topmost annotation whose marker or title is under the point.
    std::shared_ptr<MapPinAnnotation> annotationAt(QPointF point) const;
    // The titles the current frame draws, topmost first.
    QStringList visibleTitles() const;

    // Background.
    const std::optional<MapTileSource>& tileSource() const;
    void setTileSource(std::optional<MapTileSource> source);
    void setTileLoader(std::shared_ptr<MapTileLoading> loader);
    // Loads the background again, failed tiles included.
    void reloadBackground();
    // The attribution line drawn over the map (empty without tiles).
    QString attribution() const;
    MapTileLayer& tileLayer() { return *tiles_; }

    // Draws one frame into `painter` (the widget's paint event does the same).
    void paintMap(QPainter& painter);

Q_SIGNALS:
    void regionChanged();
    void annotationSelected(orrisweave::MapPinAnnotation* annotation);
    void annotationDeselected(orrisweave::MapPinAnnotation* annotation);
    void loadingFinished();
    void loadingFailed(const QString& description);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void annotationDidChange(MapPinAnnotation& annotation) override;

    MapMarkerEntry makeEntry(const std::shared_ptr<MapPinAnnotation>& annotation);
    std::optional<std::size_t> indexOf(const MapPinAnnotation* annotation) const;
    void rebuildIndex(std::size_t from);
    void setSelected(MapPinAnnotation* annotation);

    const std::vector<MapMarkerPlacement>& placements() const;
    void cameraDidChange();
    void markersDidChange();
    void finishGesture();
    void zoomAround(double factor, QPointF anchor);
    void scheduleTileUpdate();
    void updateTiles();
    // The tiles of a zoom level that the view covers, x unwrapped, y within the world.
    struct TileRange {
        int count = 1;
        double side = mapWorldSize;
        MapRect rect;
        int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    };
    TileRange tileRange(int zoom) const;
    std::vector<MapTileKey> visibleTiles(int zoom) const;
    int tileZoom() const;
    void layoutButtons();

    void drawBackground(QPainter& painter);
    void drawTiles(QPainter& painter);
    void drawGraticule(QPainter& painter, const MapBackgroundColours& colours);
    void drawMarkers(QPainter& painter);
    void drawAttribution(QPainter& painter);

    // Follows the widget's size also while it is hidden (and gets no resize events).
    void syncViewport() const;

    mutable MapCamera camera_;
    std::vector<MapMarkerEntry> entries_;
    QHash<const MapPinAnnotation*, std::size_t> indices_;
    MapPinAnnotation* selected_ = nullptr;
    MapMarkerRenderer renderer_;
    QFont titleFont_;
    mutable std::optional<std::vector<MapMarkerPlacement>> placements_;

    MapTileLayer* tiles_ = nullptr;
    std::unique_ptr<MapLandLayer> land_;
    bool tileUpdateScheduled_ = false;

    QToolButton* zoomInButton_ = nullptr;
    QToolButton* zoomOutButton_ = nullptr;

    QPointF pressPoint_;
    QPointF lastDragPoint_;
    bool pressed_ = false;
    bool dragging_ = false;
    QTimer wheelGestureEnd_;
};

} // namespace orrisweave
