/*
 * Paints marker balloons into images and keeps them for reuse. styleIndex turns a look into a
 * lasting number, and image uses that number to find or draw the picture at the current pixel
 * ratio. Pictures may be dropped and drawn again, while looks and their numbers stay. The shape
 * comes from MapMarkerMetrics, so the painted balloon matches the one the layout tests for cover.
 */
#include "app/interface-views/map_marker_renderer.h"

#include "app/interface-views/map_marker_layout.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace orrisweave {

namespace {

QPainterPath balloon(bool selected) {
    const MapMarkerMetrics::Outline outline = MapMarkerMetrics::outline(selected);
    QPainterPath head;
    head.addEllipse(outline.headCentre, outline.headRadius, outline.headRadius);
    QPainterPath tip;
    tip.moveTo(outline.leftFlank);
    tip.lineTo(outline.tip);
    tip.lineTo(outline.rightFlank);
    tip.closeSubpath();
    return head.united(tip);
}

} // namespace

// The plus sign tells an empty glyph from none. The glyph stands last, after two colour names of
// fixed length, so a bar inside it cannot be taken for a separator.
QString MapMarkerRenderer::key(const MapMarkerStyle& style) {
    return style.tint.name() + u'|' + style.glyphTint.name() + u'|' +
           (style.glyph ? u'+' + *style.glyph : QString());
}

int MapMarkerRenderer::styleIndex(const MapMarkerStyle& style) {
    const QString text = key(style);
    const auto it = indices_.constFind(text);
    if (it != indices_.cend()) {
        return it.value();
    }
    const int index = int(styles_.size());
    styles_.push_back(Look{style, {}, {}});
    indices_.insert(text, index);
    return index;
}

void MapMarkerRenderer::forgetImages() {
    for (Look& look : styles_) {
        look.normal = QImage();
        look.selected = QImage();
    }
    drawnLooks_ = 0;
}

const QImage& MapMarkerRenderer::image(int index, bool selected, qreal devicePixelRatio) {
    if (devicePixelRatio != devicePixelRatio_) {
        devicePixelRatio_ = devicePixelRatio;
        forgetImages();
    }
    Look& look = styles_[std::size_t(index)];
    QImage& image = selected ? look.selected : look.normal;
    if (image.isNull()) {
        // The count is of images, so a look drawn both normal and selected counts twice. At the
        // limit all images are dropped at once; styles_ keeps its size, so the references taken
        // above stay valid.
        if (drawnLooks_ >= maximumDrawnLooks) {
            forgetImages();
        }
        image = render(look.style, selected, devicePixelRatio);
        ++drawnLooks_;
    }
    return image;
}

QImage MapMarkerRenderer::render(const MapMarkerStyle& style, bool selected,
                                 qreal devicePixelRatio) {
    const QSize size(MapMarkerMetrics::widthOf(selected), MapMarkerMetrics::heightOf(selected));
    QImage image(QSize(int(std::ceil(size.width() * devicePixelRatio)),
                       int(std::ceil(size.height() * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage has uninitialised pixels, and those around the balloon are not painted.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Half of the 1.5-pixel pen falls outside the path, and the outline's margin of one pixel
    // leaves room for it around the head.
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1.5));
    painter.setBrush(style.tint);
    painter.drawPath(balloon(selected));

    const MapMarkerMetrics::Outline outline = MapMarkerMetrics::outline(selected);
    const double radius = outline.headRadius;
    const QRectF head(outline.headCentre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    if (style.glyph) {
        QFont font;
        font.setPixelSize(int(std::lround(radius * 1.05)));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(style.glyphTint);
        painter.drawText(head, Qt::AlignCenter, *style.glyph);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.glyphTint);
        painter.drawEllipse(head.center(), radius * 0.32, radius * 0.32);
    }
    return image;
}

} // namespace orrisweave
