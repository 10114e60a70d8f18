#include "app/collections/reader_symbols.h"

#include <QPainter>
#include <algorithm>

namespace orrisweave {

ReaderSymbolView::ReaderSymbolView(const QString& symbol, QPalette::ColorRole colorRole,
                                   QWidget* parent)
    : QWidget(parent), symbol_(symbol), icon_(QIcon::fromTheme(symbol)) {
    setForegroundRole(colorRole);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ReaderSymbolView::paintEvent(QPaintEvent*) {
    const int side = std::min(width(), height());
    if (icon_.isNull() || side < 1) {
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

} // namespace orrisweave
