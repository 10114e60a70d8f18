#include "app/shell/reader_text_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>

namespace orrisweave {

Qt::LayoutDirection textDirection(const QString& text) {
    return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QString elidedLine(const QString& text, const QFontMetricsF& metrics, qreal width) {
    return metrics.elidedText(text, Qt::ElideRight, width);
}

void drawTextLine(QPainter& painter, const QRectF& area, const QString& text) {
    // "Left" is the leading edge: the painter aligns a text forced right to left on the right.
    const int direction = textDirection(text) == Qt::RightToLeft ? Qt::TextForceRightToLeft
                                                                 : Qt::TextForceLeftToRight;
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | direction,
                     elidedLine(text, QFontMetricsF(painter.font()), area.width()));
}

} // namespace orrisweave
