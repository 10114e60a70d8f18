#pragma once

#include "core/reading/map_pin.h"

#include <QColor>
#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// How a pin's marker looks: a balloon in the tint colour with the glyph (if any) written in the
// glyph colour inside it, and the pin's title under it.
struct MapMarkerStyle {
    QColor tint;
    std::optional<QString> glyph;
    QColor glyphTint;

    friend bool operator==(const MapMarkerStyle&, const MapMarkerStyle&) = default;
};

// The colour of "#RRGGBB": everything after the first character read as a hexadecimal number,
// red from bits 16 to 23, green 8 to 15, blue 0 to 7, opaque. Text that does not read gives black.
QColor mapPinColor(const QString& text);

MapMarkerStyle pinMarkerStyle(const ChannelMapPin& pin);

// "map-marker-" followed by the pin id in upper case without braces.
QString mapMarkerIdentifier(const QUuid& pinID);

} // namespace orrisweave
