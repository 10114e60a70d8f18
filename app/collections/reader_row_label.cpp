#include "app/collections/reader_row_label.h"

#include "app/shell/plain_text.h"
#include "app/shell/reader_text_line.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace orrisweave {

namespace {

// Wider than any screen.
constexpr int longestLineWidth = 8192;

struct LineSpan {
    qsizetype start;
    qsizetype length;
};

// Characters a line `width` pixels wide is sure to hold, save in text of glyphs narrower than a
// pixel (then the reach grows).
qsizetype firstReach(int width, int lines) {
    return static_cast<qsizetype>(lines + 1) * (std::max(1, width) + 16);
}

// Where `text` breaks at `width`, at most `limit` lines. Only as much of the text is laid out as
// those lines need: a long text costs what its shown lines cost.
std::vector<LineSpan> wrap(const QString& text, const QFont& font, int width, int limit) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (qsizetype reach = firstReach(width, limit);; reach *= 2) {
        const bool whole = reach >= text.size();
        QTextLayout layout(whole ? text : text.first(reach), font);
        layout.setTextOption(option);
        std::vector<LineSpan> lines;
        bool more = false;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            if (static_cast<int>(lines.size()) == limit) {
                // A line follows the last one kept, so the kept ones are as the whole text
                // would break.
                more = true;
                break;
            }
            lines.push_back({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        if (whole || more) {
            return lines;
        }
    }
}

// The start of `text` from `start` that one line `width` wide can show, with an ellipsis when
// more follows.
QString lineStart(const QString& text, qsizetype start, int width) {
    const qsizetype length = std::min(text.size() - start, firstReach(width, 1));
    QString shown = text.mid(start, length);
    if (start + length < text.size()) {
        shown.append(u'\u2026');
    }
    return shown;
}

} // namespace

ReaderRowLabel::ReaderRowLabel(QString text, const QFont& font, int maximumLines,
                               QPalette::ColorRole colorRole, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), maximumLines_(std::max(1, maximumLines)) {
    setFont(font);
    setForegroundRole(colorRole);
    setAccessibleName(accessibleText(text_));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ReaderRowLabel::setText(QString text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    setAccessibleName(accessibleText(text_));
    linesWidth_ = -1;
    heightWidth_ = -1;
    updateGeometry();
    update();
}

int ReaderRowLabel::lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return static_cast<int>(
        std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading())));
}

int ReaderRowLabel::wrappedHeight(const QString& text, const QFont& font, int width,
                                  int maximumLines) {
    if (text.isEmpty()) {
        return 0;
    }
    return static_cast<int>(wrap(text, font, width, std::max(1, maximumLines)).size()) *
           lineHeight(font);
}

QStringList ReaderRowLabel::visibleLines(int width) const {
    if (width == linesWidth_) {
        return lines_;
    }
    const std::vector<LineSpan> spans = wrap(text_, font(), width, maximumLines_);
    QStringList lines;
    const QFontMetricsF metrics(font());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const bool last = i + 1 == spans.size();
        if (last) {
            // The last line carries whatever did not fit, cut at the end.
            lines.append(metrics.elidedText(lineStart(text_, spans[i].start, width), Qt::ElideRight,
                                            std::max(1, width)));
        } else {
            lines.append(text_.mid(spans[i].start, spans[i].length));
        }
    }
    linesWidth_ = width;
    lines_ = lines;
    return lines;
}

int ReaderRowLabel::heightForWidth(int width) const {
    if (text_.isEmpty()) {
        return lineHeight(font());
    }
    if (width != heightWidth_) {
        const auto lines = static_cast<int>(wrap(text_, font(), width, maximumLines_).size());
        heightWidth_ = width;
        height_ = std::max(1, lines) * lineHeight(font());
    }
    return height_;
}

QSize ReaderRowLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    const QString line = lineStart(text_, 0, longestLineWidth);
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(line))), lineHeight(font())};
}

QSize ReaderRowLabel::minimumSizeHint() const {
    return {0, lineHeight(font())};
}

void ReaderRowLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        linesWidth_ = -1;
        heightWidth_ = -1;
    }
    QWidget::changeEvent(event);
}

void ReaderRowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const int height = lineHeight(font());
    // Every line reads in the direction of the whole text and starts at that direction's edge:
    // a right-to-left text stands at the right, as its details do.
    const int direction = textDirection(text_) == Qt::RightToLeft ? Qt::TextForceRightToLeft
                                                                  : Qt::TextForceLeftToRight;
    int top = 0;
    for (const QString& line : visibleLines(width())) {
        painter.drawText(QRectF(0, top, width(), height),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | direction, line);
        top += height;
    }
}

} // namespace orrisweave
