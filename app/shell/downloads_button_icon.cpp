#include "app/shell/downloads_button_icon.h"

#include "app/shell/reader_symbol_icon.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

// The badge's colour: the red that marks a failure in the desktop's own icons, which reads on
// light and dark toolbars alike.
const QColor failureRed(0xda, 0x44, 0x53);

// A red disc with an exclamation mark in the lower right corner, cut out of the symbol under it
// by a thin gap so that it stands apart at small sizes.
void paintFailureBadge(QPainter& painter, int side) {
    const qreal radius = side * 0.26;
    const QPointF centre(side - radius - 0.5, side - radius - 0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawEllipse(centre, radius + side * 0.08, radius + side * 0.08);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(failureRed);
    painter.drawEllipse(centre, radius, radius);
    QPen mark(Qt::white, std::max(1.5, side / 12.0), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(mark);
    painter.drawLine(QPointF(centre.x(), centre.y() - radius * 0.5),
                     QPointF(centre.x(), centre.y() + radius * 0.1));
    painter.drawPoint(QPointF(centre.x(), centre.y() + radius * 0.5));
}

} // namespace

QIcon downloadsIcon() {
    return readerSymbolIcon(u"folder-download"_s);
}

QIcon failedDownloadsIcon() {
    const QIcon base = downloadsIcon();
    QIcon marked;
    for (const int side : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        base.paint(&painter, pixmap.rect());
        paintFailureBadge(painter, side);
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

} // namespace orrisweave
