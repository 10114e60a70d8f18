/*
 * Supplies two fixed colour sets for the map background and picks one by the palette's window
 * colour.
 */
#include "app/interface-views/map_background_colours.h"

#include <QPalette>

namespace orrisweave {

MapBackgroundColours MapBackgroundColours::light() {
    // Values fill the struct in member order, so reordering its fields would swap colours; a
    // fourth number is alpha.
    return {QColor(0xC9, 0xD1, 0xD7), QColor(0xDF, 0xE7, 0xEC),      QColor(0xF4, 0xF2, 0xEC),
            QColor(0xA9, 0xB8, 0xC2), QColor(0x9F, 0xB2, 0xBF, 110), QColor(0x7E, 0x95, 0xA5, 160)};
}

MapBackgroundColours MapBackgroundColours::dark() {
    return {QColor(0x14, 0x17, 0x19), QColor(0x1E, 0x25, 0x2A),     QColor(0x34, 0x38, 0x36),
            QColor(0x55, 0x62, 0x6B), QColor(0x6F, 0x80, 0x8C, 70), QColor(0x8A, 0x9B, 0xA7, 110)};
}

MapBackgroundColours MapBackgroundColours::forPalette(const QPalette& palette) {
    // Lightness runs from 0 to 255: 127 gives the dark set, 128 the light one.
    return palette.color(QPalette::Window).lightness() < 128 ? dark() : light();
}

} // namespace orrisweave
