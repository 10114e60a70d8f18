#include "app/collections/reader_symbols.h"

#include "app/shell/reader_symbol_icon.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace orrisweave {

ReaderSymbolView::ReaderSymbolView(const QString& symbol, QPalette::ColorRole colorRole,
                                   QWidget* parent)
    : QWidget(parent), symbol_(symbol),
      // The chevron left to the theme is drawn in place, to the row's own measure.
      icon_(symbol == reader_symbols::chevron() ? QIcon::fromTheme(symbol)
                                                : readerSymbolIcon(symbol)) {
    setForegroundRole(colorRole);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ReaderSymbolView::paintEvent(QPaintEvent*) {
    const int side = std::min(width(), height());
    if (side < 1) {
        return;
    }
    if (icon_.isNull()) {
        paintChevronInPlace(side);
        return;
    }
    QPixmap pixmap = icon_.pixmap(QSize(side, side), devicePixelRatioF());
    {
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), palette().color(foregroundRole()));
    }
    QRect target(QPoint(0, 0), QSize(side, side));
    target.moveCenter(rect().center());
    QPainter painter(this);
    painter.drawPixmap(target, pixmap);
}

// The chevron is the one symbol a row cannot do without (it says the row opens a column), so it
// is drawn here when the icon theme has none.
void ReaderSymbolView::paintChevronInPlace(int side) {
    if (symbol_ != reader_symbols::chevron()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(foregroundRole()), std::max(1.5, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF centre = QRectF(rect()).center();
    const qreal reach = side / 5.0;
    painter.drawPolyline(
        QPolygonF({centre + QPointF(-reach / 2, -reach), centre + QPointF(reach / 2, 0),
                   centre + QPointF(-reach / 2, reach)}));
}

} // namespace orrisweave
