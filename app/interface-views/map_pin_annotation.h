#pragma once

#include "app/interface-views/map_geometry.h"
#include "core/reading/map_pin.h"

#include <QString>
#include <optional>

namespace orrisweave {

class MapPinAnnotation;

// Told by an annotation when one of its shown properties changes, so that the map that holds it
// moves, relabels or restyles its marker.
class MapAnnotationObserver {
public:
    virtual ~MapAnnotationObserver() = default;
    virtual void annotationDidChange(MapPinAnnotation& annotation) = 0;

protected:
    MapAnnotationObserver() = default;
    MapAnnotationObserver(const MapAnnotationObserver&) = default;
    MapAnnotationObserver& operator=(const MapAnnotationObserver&) = default;
};

// One pin on the map. It is made from a pin and keeps its own coordinate, title and subtitle,
// which change only through their setters; a setter that changes something tells the map the
// annotation is on. An annotation is on at most one map at a time.
class MapPinAnnotation final {
public:
    explicit MapPinAnnotation(ChannelMapPin pin);
    MapPinAnnotation(const MapPinAnnotation&) = delete;
    MapPinAnnotation& operator=(const MapPinAnnotation&) = delete;

    const ChannelMapPin& pin() const { return pin_; }
    // The marker follows the new pin's colours and glyph; coordinate, title and subtitle are set
    // separately.
    void setPin(ChannelMapPin pin);

    MapCoordinate coordinate() const { return coordinate_; }
    void setCoordinate(MapCoordinate coordinate);

    const std::optional<QString>& title() const { return title_; }
    void setTitle(std::optional<QString> title);

    const std::optional<QString>& subtitle() const { return subtitle_; }
    void setSubtitle(std::optional<QString> subtitle);

    // For the map only: the map the annotation is on.
    MapAnnotationObserver* observer() const { return observer_; }
    void setObserver(MapAnnotationObserver* observer) { observer_ = observer; }

private:
    void notify();

    ChannelMapPin pin_;
    MapCoordinate coordinate_;
    std::optional<QString> title_;
    std::optional<QString> subtitle_;
    MapAnnotationObserver* observer_ = nullptr;
};

} // namespace orrisweave
