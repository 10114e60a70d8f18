#include "app/shell/reader_line_label.h"

#include "app/shell/reader_text_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace orrisweave {

namespace {

// More characters than any screen shows on one line, even of the narrowest glyphs.
constexpr qsizetype longestShownLine = 4096;

} // namespace

ReaderLineLabel::ReaderLineLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ReaderLineLabel::shownLine() const {
    const QString& whole = text();
    QString line = whole.first(std::min(whole.size(), longestShownLine));
    for (QChar& character : line) {
        if (character == u'\n' || character == u'\r' || character == QChar::LineSeparator ||
            character == QChar::ParagraphSeparator) {
            character = u' ';
        }
    }
    if (line.size() < whole.size()) {
        line.append(u'\u2026');
    }
    return line;
}

QString ReaderLineLabel::visibleText(int width) const {
    return elidedLine(shownLine(), QFontMetricsF(font()), width);
}

void ReaderLineLabel::setEdge(std::optional<Qt::LayoutDirection> direction) {
    if (edge_ != direction) {
        edge_ = direction;
        update();
    }
}

QSize ReaderLineLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Whole pixels enough for the whole text: rounded down, the last fraction of a pixel would
    // cost the line its last letters.
    const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(shownLine())));
    return {width + margins.left() + margins.right() + 2 * margin(), minimumSizeHint().height()};
}

QSize ReaderLineLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
}

void ReaderLineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    drawTextLine(painter, contentsRect(), shownLine(), edge_);
}

} // namespace orrisweave
