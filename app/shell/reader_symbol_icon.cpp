#include "app/shell/reader_symbol_icon.h"

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>
#include <array>
#include <utility>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

// Symbols drawn as outlines on a transparent ground, for the icons the desktop's theme lacks and
// whose style images would not do: the sidebar tints its symbols, which turns an opaque style
// image into a blot.
void drawHouse(QPainter& painter) {
    painter.drawPolyline(QPolygonF{{QPointF(4, 15), QPointF(16, 4.5), QPointF(28, 15)}});
    painter.drawPolyline(
        QPolygonF{{QPointF(8, 12), QPointF(8, 27), QPointF(24, 27), QPointF(24, 12)}});
    painter.drawPolyline(
        QPolygonF{{QPointF(13.5, 27), QPointF(13.5, 19), QPointF(18.5, 19), QPointF(18.5, 27)}});
}

void drawGlobe(QPainter& painter) {
    painter.drawEllipse(QRectF(4, 4, 24, 24));
    painter.drawEllipse(QRectF(10.5, 4, 11, 24));
    painter.drawLine(QPointF(4, 16), QPointF(28, 16));
}

void drawAntenna(QPainter& painter) {
    painter.drawLine(QPointF(16, 15), QPointF(16, 28));
    painter.drawEllipse(QPointF(16, 12), 2, 2);
    // Waves to either side of the mast's tip, 90 degrees each.
    for (const QRectF& wave : {QRectF(9, 5, 14, 14), QRectF(3, -1, 26, 26)}) {
        painter.drawArc(wave, 135 * 16, 90 * 16);
        painter.drawArc(wave, -45 * 16, 90 * 16);
    }
}

void drawWarning(QPainter& painter) {
    painter.drawPolygon(QPolygonF{{QPointF(16, 4), QPointF(29, 27), QPointF(3, 27)}});
    painter.drawLine(QPointF(16, 12), QPointF(16, 19));
    painter.drawPoint(QPointF(16, 23.5));
}

void drawPlus(QPainter& painter) {
    painter.drawLine(QPointF(16, 6), QPointF(16, 26));
    painter.drawLine(QPointF(6, 16), QPointF(26, 16));
}

void drawCross(QPainter& painter) {
    painter.drawLine(QPointF(9, 9), QPointF(23, 23));
    painter.drawLine(QPointF(23, 9), QPointF(9, 23));
}

// An arrow pointing up and to the right: the link leads out of the reader.
void drawArrowOut(QPainter& painter) {
    painter.drawLine(QPointF(8, 24), QPointF(24, 8));
    painter.drawPolyline(QPolygonF{{QPointF(12, 8), QPointF(24, 8), QPointF(24, 20)}});
}

// Four corners drawn inward: fit everything in view.
void drawFit(QPainter& painter) {
    painter.drawPolyline(QPolygonF{{QPointF(5, 12), QPointF(5, 5), QPointF(12, 5)}});
    painter.drawPolyline(QPolygonF{{QPointF(20, 5), QPointF(27, 5), QPointF(27, 12)}});
    painter.drawPolyline(QPolygonF{{QPointF(27, 20), QPointF(27, 27), QPointF(20, 27)}});
    painter.drawPolyline(QPolygonF{{QPointF(12, 27), QPointF(5, 27), QPointF(5, 20)}});
}

// A counter-clockwise arrow: back to where the view started.
void drawCounterClockwise(QPainter& painter) {
    painter.drawArc(QRectF(6, 6, 20, 20), 120 * 16, 280 * 16);
    // The head at the arc's end, pointing on round: up and to the left.
    painter.drawPolyline(QPolygonF{{QPointF(29, 11), QPointF(23.7, 9.6), QPointF(23.5, 15)}});
}

void drawBulletList(QPainter& painter) {
    for (const qreal y : {9.0, 16.0, 23.0}) {
        painter.drawPoint(QPointF(6, y));
        painter.drawLine(QPointF(11, y), QPointF(27, y));
    }
}

void drawDownload(QPainter& painter) {
    painter.drawEllipse(QRectF(4, 4, 24, 24));
    painter.drawLine(QPointF(16, 9), QPointF(16, 22));
    painter.drawPolyline(QPolygonF{{QPointF(10.5, 16.5), QPointF(16, 22), QPointF(21.5, 16.5)}});
}

void drawFolder(QPainter& painter) {
    painter.drawPolygon(QPolygonF{{QPointF(4, 8), QPointF(12, 8), QPointF(15, 11), QPointF(28, 11),
                                   QPointF(28, 26), QPointF(4, 26)}});
}

// A page with its corner folded.
void drawDocument(QPainter& painter) {
    painter.drawPolygon(QPolygonF{
        {QPointF(8, 4), QPointF(19, 4), QPointF(25, 10), QPointF(25, 28), QPointF(8, 28)}});
    painter.drawPolyline(QPolygonF{{QPointF(19, 4), QPointF(19, 10), QPointF(25, 10)}});
}

// Two links of a chain, askew.
void drawLink(QPainter& painter) {
    painter.translate(16, 16);
    painter.rotate(-45);
    painter.drawRoundedRect(QRectF(-13, -4.5, 14, 9), 4.5, 4.5);
    painter.drawRoundedRect(QRectF(-1, -4.5, 14, 9), 4.5, 4.5);
}

void drawSidebar(QPainter& painter) {
    painter.drawRoundedRect(QRectF(4, 7, 24, 18), 3, 3);
    painter.drawLine(QPointF(12, 7), QPointF(12, 25));
}

// A magnifying glass with a plus or a minus, for the text-size items.
void drawZoom(QPainter& painter, bool larger) {
    painter.drawEllipse(QRectF(4, 4, 18, 18));
    painter.drawLine(QPointF(20, 20), QPointF(28, 28));
    painter.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
    if (larger) {
        painter.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
    }
}

void drawZoomIn(QPainter& painter) {
    drawZoom(painter, true);
}

void drawZoomOut(QPainter& painter) {
    drawZoom(painter, false);
}

QIcon drawnIcon(const QString& symbol, void (*draw)(QPainter&)) {
    // Every row of a list asks for its symbol as it is made; each is drawn once per colour.
    const QColor colour = QApplication::palette().color(QPalette::WindowText);
    // Never destroyed, so that no pixmap is freed after the application is gone.
    static auto* const drawn = new QHash<std::pair<QString, QRgb>, QIcon>;
    const std::pair key{symbol, colour.rgba()};
    if (const auto found = drawn->constFind(key); found != drawn->cend()) {
        return *found;
    }
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(painter);
    painter.end();
    return *drawn->insert(key, QIcon(pixmap));
}

} // namespace

QIcon readerSymbolIcon(const QString& name) {
    QIcon icon = QIcon::fromTheme(name);
    // Newer themes (Adwaita among them) carry many symbols only in their symbolic form; the
    // drawn ones are known by their plain names.
    const QString symbolicSuffix = u"-symbolic"_s;
    const QString plainName =
        name.endsWith(symbolicSuffix) ? name.chopped(symbolicSuffix.size()) : name;
    if (icon.isNull() && plainName == name) {
        icon = QIcon::fromTheme(name + symbolicSuffix);
    }
    if (!icon.isNull()) {
        return icon;
    }
    static const std::array<std::pair<QString, void (*)(QPainter&)>, 17> drawn{{
        {u"go-home"_s, &drawHouse},
        {u"web-browser"_s, &drawGlobe},
        {u"network-wireless"_s, &drawAntenna},
        {u"dialog-warning"_s, &drawWarning},
        {u"list-add"_s, &drawPlus},
        {u"view-sidebar"_s, &drawSidebar},
        {u"window-close"_s, &drawCross},
        {u"go-jump"_s, &drawArrowOut},
        {u"zoom-fit-best"_s, &drawFit},
        {u"view-refresh"_s, &drawCounterClockwise},
        {u"view-list"_s, &drawBulletList},
        {u"folder-download"_s, &drawDownload},
        {u"zoom-in"_s, &drawZoomIn},
        {u"zoom-out"_s, &drawZoomOut},
        {u"folder"_s, &drawFolder},
        {u"text-x-generic"_s, &drawDocument},
        {u"insert-link"_s, &drawLink},
    }};
    for (const auto& [symbol, draw] : drawn) {
        if (symbol == plainName) {
            return drawnIcon(symbol, draw);
        }
    }
    static const std::array<std::pair<QString, QStyle::StandardPixmap>, 3> fallbacks{{
        {u"process-stop"_s, QStyle::SP_BrowserStop},
        {u"go-previous"_s, QStyle::SP_ArrowBack},
        {u"go-next"_s, QStyle::SP_ArrowForward},
    }};
    for (const auto& [symbol, standard] : fallbacks) {
        if (symbol == plainName) {
            return QApplication::style()->standardIcon(standard);
        }
    }
    return {};
}

} // namespace orrisweave
