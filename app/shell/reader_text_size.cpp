/*
 * Turns a designed base size into a pixel size, a font and a line height for reader text. Each
 * result builds on the one before, so a line height is measured from the very font that readerFont
 * returns.
 */
#include "app/shell/reader_text_size.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace orrisweave {

namespace {

constexpr int kDesignedBodyTextSize = 13;

} // namespace

int readerBodyTextSize() {
    // QFont::pixelSize gives -1 for a font set in points; QFontInfo resolves the size in pixels.
    return QFontInfo(QApplication::font()).pixelSize();
}

int readerTextSize(int base, int bodyTextSize) {
    // With body text of 16 pixels, base 11 becomes 11 + 3 = 14; with 10 pixels, -3 is cut to 0 and
    // 11 stays.
    return base + std::max(0, bodyTextSize - kDesignedBodyTextSize);
}

int readerTextSize(int base) {
    return readerTextSize(base, readerBodyTextSize());
}

QFont readerFont(int base) {
    QFont font = QApplication::font();
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setPixelSize(readerTextSize(base));
    return font;
}

int readerLineHeight(int base) {
    const QFontMetricsF metrics(readerFont(base));
    // Fonts may report a negative leading; lines are never drawn closer than ascent and descent.
    const qreal height =
        metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading());
    return static_cast<int>(std::ceil(height));
}

} // namespace orrisweave
