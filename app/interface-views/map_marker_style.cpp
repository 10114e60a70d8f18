/*
 * Turns a channel's pin into the look and the identifier of its marker.
 */
#include "app/interface-views/map_marker_style.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

QColor mapPinColor(const QString& text) {
    bool ok = false;
    // sliced(1) needs at least one character, so empty text is kept from it and leaves ok false.
    const uint value = text.isEmpty() ? 0 : QStringView(text).sliced(1).toUInt(&ok, 16);
    const uint rgb = ok ? value : 0;
    return QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

MapMarkerStyle pinMarkerStyle(const ChannelMapPin& pin) {
    std::optional<QString> glyph = pin.glyph;
    // An empty glyph counts as none, so the renderer draws its dot.
    if (glyph && glyph->isEmpty()) {
        glyph.reset();
    }
    return MapMarkerStyle{mapPinColor(pin.color), std::move(glyph), mapPinColor(pin.glyphColor)};
}

QString mapMarkerIdentifier(const QUuid& pinID) {
    return u"map-marker-"_s + pinID.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace orrisweave
