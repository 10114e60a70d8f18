#pragma once

#include <QFontMetricsF>
#include <QImage>
#include <QString>
#include <QWidget>

namespace orrisweave::test_support {

// What an elided line keeps of its text: all before the ellipsis and the joiner that keeps the
// shape of a joining letter before it.
inline QString keptStart(const QString& elided) {
    QString kept = elided.chopped(1);
    if (kept.endsWith(QChar(0x200D))) {
        kept.chop(1);
    }
    return kept;
}

// Where a widget's text lands in a picture of it: dark pixels on the light window background, or
// on nothing where the widget draws no background of its own.
struct TextInk {
    QImage picture;

    explicit TextInk(QWidget& widget) : picture(widget.grab().toImage()) {}

    bool isInk(int x, int y) const {
        const QRgb pixel = picture.pixel(x, y);
        return qAlpha(pixel) > 100 && qGray(pixel) < 160;
    }

    bool columnHasInk(int x, int top, int bottom) const {
        for (int y = top; y < bottom; ++y) {
            if (isInk(x, y)) {
                return true;
            }
        }
        return false;
    }

    // The first and the last column with ink; -1 for a picture without any.
    int firstColumn() const {
        for (int x = 0; x < picture.width(); ++x) {
            if (columnHasInk(x, 0, picture.height())) {
                return x;
            }
        }
        return -1;
    }
    int lastColumn() const {
        for (int x = picture.width() - 1; x >= 0; --x) {
            if (columnHasInk(x, 0, picture.height())) {
                return x;
            }
        }
        return -1;
    }

    // Whether the text's leftmost glyph is an ellipsis: ink only low down, where its dots sit,
    // none in the upper part of the line that letters reach.
    bool startsWithEllipsisOnTheLeft(const QFont& font) const {
        const int first = firstColumn();
        const int dots = int(QFontMetricsF(font).horizontalAdvance(QChar(0x2026)) * 0.8);
        for (int x = first; x >= 0 && x < first + dots && x < picture.width(); ++x) {
            if (columnHasInk(x, 0, picture.height() * 4 / 10)) {
                return false;
            }
        }
        return first >= 0;
    }
};

} // namespace orrisweave::test_support
