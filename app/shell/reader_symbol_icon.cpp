#include "app/shell/reader_symbol_icon.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <array>
#include <utility>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

// A magnifying glass with a plus or a minus, for the text-size items where the icon theme has
// no zoom symbols and the style offers none either.
QIcon drawnZoomIcon(bool larger) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QApplication::palette().color(QPalette::WindowText), 2.5));
    painter.drawEllipse(QRectF(4, 4, 18, 18));
    painter.drawLine(QPointF(20, 20), QPointF(28, 28));
    painter.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
    if (larger) {
        painter.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
    }
    return QIcon(pixmap);
}

} // namespace

QIcon readerSymbolIcon(const QString& name) {
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) {
        return icon;
    }
    if (name == u"zoom-in"_s || name == u"zoom-out"_s) {
        return drawnZoomIcon(name == u"zoom-in"_s);
    }
    static const std::array<std::pair<QString, QStyle::StandardPixmap>, 16> fallbacks{{
        {u"go-home"_s, QStyle::SP_DirHomeIcon},
        {u"web-browser"_s, QStyle::SP_DriveNetIcon},
        {u"network-wireless"_s, QStyle::SP_DriveNetIcon},
        {u"dialog-warning"_s, QStyle::SP_MessageBoxWarning},
        {u"list-add"_s, QStyle::SP_FileDialogNewFolder},
        {u"window-close"_s, QStyle::SP_TitleBarCloseButton},
        {u"go-jump"_s, QStyle::SP_ArrowForward},
        {u"process-stop"_s, QStyle::SP_BrowserStop},
        {u"folder"_s, QStyle::SP_DirOpenIcon},
        {u"go-previous"_s, QStyle::SP_ArrowBack},
        {u"go-next"_s, QStyle::SP_ArrowForward},
        {u"view-refresh"_s, QStyle::SP_BrowserReload},
        {u"view-list"_s, QStyle::SP_FileDialogDetailedView},
        {u"view-sidebar"_s, QStyle::SP_FileDialogListView},
        {u"zoom-fit-best"_s, QStyle::SP_FileDialogContentsView},
        {u"folder-download"_s, QStyle::SP_ArrowDown},
    }};
    for (const auto& [symbol, standard] : fallbacks) {
        if (symbol == name) {
            return QApplication::style()->standardIcon(standard);
        }
    }
    return {};
}

} // namespace orrisweave
