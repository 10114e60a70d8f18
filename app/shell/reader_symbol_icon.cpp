#include "app/shell/reader_symbol_icon.h"

#include <QApplication>
#include <QStyle>
#include <array>
#include <utility>

namespace orrisweave {

using namespace Qt::StringLiterals;

QIcon readerSymbolIcon(const QString& name) {
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) {
        return icon;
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
