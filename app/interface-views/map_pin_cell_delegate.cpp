/*
 * Paints a list row in two passes: the style draws the item without its text, then the text goes
 * on top as the lines that visibleLines() has wrapped and cut to the row's width. sizeHint() gives
 * a fixed height, so the length of a text does not change the size of its row.
 */
#include "app/interface-views/map_pin_cell_delegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace orrisweave {

MapPinCellDelegate::MapPinCellDelegate(QFont font, QObject* parent)
    : QStyledItemDelegate(parent), font_(std::move(font)) {}

QStringList MapPinCellDelegate::visibleLines(const QString& text, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    QStringList lines;
    const QStringList paragraphs = text.split(u'\n');
    for (qsizetype paragraph = 0; paragraph < paragraphs.size(); ++paragraph) {
        QTextLayout layout(paragraphs[paragraph], font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // With maximumLines at 2 this is reached once one line is stored. For "Cafe\nOpen
            // daily\nTerrace" the second line becomes "Open daily Terrace", elided if too wide;
            // later paragraphs are joined with spaces because no further line is left for them.
            if (lines.size() == maximumLines - 1) {
                // The last line that fits takes the rest of the text, elided.
                QString rest = paragraphs[paragraph].mid(line.textStart());
                for (qsizetype more = paragraph + 1; more < paragraphs.size(); ++more) {
                    rest += u' ' + paragraphs[more];
                }
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                layout.endLayout();
                return lines;
            }
            lines.append(paragraphs[paragraph].mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return lines;
}

void MapPinCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    const QString text = background.text;
    // The text is taken out before the style draws the item, or it would appear twice.
    background.text.clear();
    QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const QRectF area = QRectF(option.rect).adjusted(sideInset, 0, -sideInset, 0);
    const QStringList lines = visibleLines(text, font_, area.width());
    const QFontMetricsF metrics(font_);
    const double lineHeight = metrics.lineSpacing();
    // Centres the block of lines: in a 56 pixel row that starts at 0, with a line spacing of 16,
    // two lines start at 28 - 16 = 12 and a single one at 20.
    double y = area.center().y() - lineHeight * lines.size() * 0.5;
    painter->save();
    painter->setFont(font_);
    painter->setPen(option.palette.color(
        option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    for (const QString& line : lines) {
        painter->drawText(QRectF(area.left(), y, area.width(), lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineHeight;
    }
    painter->restore();
}

QSize MapPinCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(0, rowHeight);
}

} // namespace orrisweave
