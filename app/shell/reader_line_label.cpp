#include "app/shell/reader_line_label.h"

#include <QPainter>

namespace orrisweave {

ReaderLineLabel::ReaderLineLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ReaderLineLabel::visibleText(int width) const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, width);
}

void ReaderLineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     visibleText(area.width()));
}

} // namespace orrisweave
