#include "app/shell/downloads_button_icon.h"

#include "app/shell/reader_symbol_icon.h"

#include <QPainter>
#include <QPixmap>

namespace orrisweave {

using namespace Qt::StringLiterals;

QIcon downloadsIcon() {
    return readerSymbolIcon(u"folder-download"_s);
}

QIcon failedDownloadsIcon() {
    const QIcon base = downloadsIcon();
    const QIcon warning = readerSymbolIcon(u"dialog-warning"_s);
    QIcon marked;
    for (const int side : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        base.paint(&painter, pixmap.rect());
        // The warning takes the lower right corner, over the symbol.
        const int mark = side * 5 / 8;
        warning.paint(&painter, QRect(side - mark, side - mark, mark, mark));
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

} // namespace orrisweave
