/*
 * Holds the shown state of one pin and notifies its observer, if there is one, after a setter has
 * stored a change.
 */
#include "app/interface-views/map_pin_annotation.h"

#include <utility>

namespace orrisweave {

// pin_ is declared first and so initialised first, which lets the other fields copy from it after
// the parameter was moved away.
MapPinAnnotation::MapPinAnnotation(ChannelMapPin pin)
    : pin_(std::move(pin)), coordinate_{pin_.latitude, pin_.longitude}, title_(pin_.title),
      subtitle_(pin_.subtitle) {}

void MapPinAnnotation::notify() {
    if (observer_ != nullptr) {
        observer_->annotationDidChange(*this);
    }
}

void MapPinAnnotation::setPin(ChannelMapPin pin) {
    // Compared before the move below overwrites the old pin; a pin that differs in other fields
    // only is stored without a notice.
    const bool restyled =
        pin.color != pin_.color || pin.glyph != pin_.glyph || pin.glyphColor != pin_.glyphColor;
    pin_ = std::move(pin);
    if (restyled) {
        notify();
    }
}

void MapPinAnnotation::setCoordinate(MapCoordinate coordinate) {
    if (coordinate == coordinate_) {
        return;
    }
    coordinate_ = coordinate;
    notify();
}

void MapPinAnnotation::setTitle(std::optional<QString> title) {
    if (title == title_) {
        return;
    }
    title_ = std::move(title);
    notify();
}

void MapPinAnnotation::setSubtitle(std::optional<QString> subtitle) {
    if (subtitle == subtitle_) {
        return;
    }
    subtitle_ = std::move(subtitle);
    notify();
}

} // namespace orrisweave
