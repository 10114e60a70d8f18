#pragma once

#include "app/interface-views/map_marker_style.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <vector>

namespace orrisweave {

// Keeps the looks of the markers on a map, each under a small number, and draws each look into
// an image once, so a frame only copies images: the round head and the tip in the tint colour
// with a light rim, and the glyph (or a dot when there is none) in the glyph colour.
class MapMarkerRenderer final {
public:
    // The most looks kept drawn at once; pins of many different colours would otherwise keep
    // an image for every one of them.
    static constexpr int maximumDrawnLooks = 4096;

    // The number of a look, the same for equal looks.
    int styleIndex(const MapMarkerStyle& style);
    const MapMarkerStyle& style(int index) const { return styles_[std::size_t(index)].style; }

    // The image of a look at a device pixel ratio, made on first use. The reference holds until
    // the next call.
    const QImage& image(int index, bool selected, qreal devicePixelRatio);

    static QImage render(const MapMarkerStyle& style, bool selected, qreal devicePixelRatio);

private:
    struct Look {
        MapMarkerStyle style;
        QImage normal;
        QImage selected;
    };

    static QString key(const MapMarkerStyle& style);

    std::vector<Look> styles_;
    QHash<QString, int> indices_;
    qreal devicePixelRatio_ = 1;
    int drawnLooks_ = 0;

    void forgetImages();
};

} // namespace orrisweave
