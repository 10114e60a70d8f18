#include "app/collections/reader_row_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace orrisweave {

namespace {

struct LineSpan {
    qsizetype start;
    qsizetype length;
};

// Where `text` breaks at `width`; at most `limit` lines (0 for no limit).
std::vector<LineSpan> wrap(const QString& text, const QFont& font, int width, int limit) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<LineSpan> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        lines.push_back({line.textStart(), line.textLength()});
        if (limit > 0 && static_cast<int>(lines.size()) == limit) {
            break;
        }
    }
    layout.endLayout();
    return lines;
}

} // namespace

ReaderRowLabel::ReaderRowLabel(QString text, const QFont& font, int maximumLines,
                               QPalette::ColorRole colorRole, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), maximumLines_(std::max(1, maximumLines)) {
    setFont(font);
    setForegroundRole(colorRole);
    setAccessibleName(text_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

int ReaderRowLabel::lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return static_cast<int>(
        std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading())));
}

int ReaderRowLabel::wrappedHeight(const QString& text, const QFont& font, int width) {
    if (text.isEmpty()) {
        return 0;
    }
    return static_cast<int>(wrap(text, font, width, 0).size()) * lineHeight(font);
}

QStringList ReaderRowLabel::visibleLines(int width) const {
    const std::vector<LineSpan> spans = wrap(text_, font(), width, maximumLines_);
    QStringList lines;
    const QFontMetricsF metrics(font());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const bool last = i + 1 == spans.size();
        if (last) {
            // The last line carries whatever did not fit, cut at the end.
            const QString rest = text_.mid(spans[i].start);
            lines.append(metrics.elidedText(rest, Qt::ElideRight, std::max(1, width)));
        } else {
            lines.append(text_.mid(spans[i].start, spans[i].length));
        }
    }
    return lines;
}

int ReaderRowLabel::heightForWidth(int width) const {
    if (text_.isEmpty()) {
        return lineHeight(font());
    }
    const auto lines = static_cast<int>(wrap(text_, font(), width, maximumLines_).size());
    return std::max(1, lines) * lineHeight(font());
}

QSize ReaderRowLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), lineHeight(font())};
}

QSize ReaderRowLabel::minimumSizeHint() const {
    return {0, lineHeight(font())};
}

void ReaderRowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const int height = lineHeight(font());
    const QFontMetricsF metrics(font());
    int top = 0;
    for (const QString& line : visibleLines(width())) {
        painter.drawText(QPointF(0, top + metrics.ascent()), line);
        top += height;
    }
}

} // namespace orrisweave
