/*
 * Draws a single elided line, taking the reading direction from the text and the side it is
 * aligned to from the caller's edge, or from the text when none is given.
 */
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

void drawTextLine(QPainter& painter, const QRectF& area, const QString& text,
                  std::optional<Qt::LayoutDirection> edge) {
    const Qt::LayoutDirection reading = textDirection(text);
    const int direction =
        reading == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    const int side = edge.value_or(reading) == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // AlignAbsolute keeps the chosen side as it is; without it, Qt would swap left and right for
    // right-to-left text.
    painter.drawText(area,
                     side | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine | direction,
                     elidedLine(text, QFontMetricsF(painter.font()), area.width()));
}

} // namespace orrisweave
