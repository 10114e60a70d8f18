#pragma once

#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

namespace orrisweave::test_support {

// While it lives, the icon theme holds no icon at all, as on a desktop with only the bare
// "hicolor" theme: every symbol must come from the reader's own drawings.
class BareIconTheme {
public:
    BareIconTheme()
        : name_(QIcon::themeName()), fallbackName_(QIcon::fallbackThemeName()),
          paths_(QIcon::themeSearchPaths()), fallbackPaths_(QIcon::fallbackSearchPaths()) {
        QIcon::setThemeSearchPaths({empty_.path()});
        QIcon::setFallbackSearchPaths({empty_.path()});
        QIcon::setThemeName(QStringLiteral("orrisweave-bare"));
        QIcon::setFallbackThemeName(QStringLiteral("orrisweave-bare"));
    }
    ~BareIconTheme() {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setFallbackSearchPaths(fallbackPaths_);
        QIcon::setFallbackThemeName(fallbackName_);
        QIcon::setThemeName(name_);
    }
    BareIconTheme(const BareIconTheme&) = delete;
    BareIconTheme& operator=(const BareIconTheme&) = delete;

private:
    QTemporaryDir empty_;
    QString name_;
    QString fallbackName_;
    QStringList paths_;
    QStringList fallbackPaths_;
};

// Whether `widget`, `side` pixels square, draws anything on its own.
inline bool drawsSomething(QWidget* widget, int side) {
    widget->resize(side, side);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, {}, {}, QWidget::RenderFlags());
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace orrisweave::test_support
