#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace orrisweave {

// The icon-theme names of the symbols that rows and panes show.
namespace reader_symbols {
inline QString folder() {
    return QStringLiteral("folder-symbolic");
}
inline QString document() {
    return QStringLiteral("text-x-generic-symbolic");
}
inline QString externalPage() {
    return QStringLiteral("web-browser-symbolic");
}
inline QString link() {
    return QStringLiteral("insert-link-symbolic");
}
inline QString chevron() {
    return QStringLiteral("go-next-symbolic");
}
inline QString openOutside() {
    return QStringLiteral("go-jump-symbolic");
}
} // namespace reader_symbols

// A symbol from the icon theme, or drawn where the theme lacks it, in one colour of the palette
// and centred. Not an accessibility element and takes no input.
class ReaderSymbolView final : public QWidget {
    Q_OBJECT

public:
    ReaderSymbolView(const QString& symbol, QPalette::ColorRole colorRole,
                     QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintChevronInPlace(int side);

    QString symbol_;
    QIcon icon_;
};

} // namespace orrisweave
