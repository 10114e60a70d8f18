#pragma once

#include <QColor>

class QPalette;

namespace orrisweave {

// The colours of the map's own background: the world's sea and land with its coasts, the
// graticule over them and the band beyond the world's northern and southern edges. Muted, so
// that the pins stand out; a dark palette gets a dark map.
struct MapBackgroundColours {
    QColor beyondWorld;
    QColor sea;
    QColor land;
    QColor coast;
    QColor graticule;
    QColor mainLine;

    static MapBackgroundColours light();
    static MapBackgroundColours dark();
    // Dark when the palette's window colour is.
    static MapBackgroundColours forPalette(const QPalette& palette);

    friend bool operator==(const MapBackgroundColours&, const MapBackgroundColours&) = default;
};

} // namespace orrisweave
