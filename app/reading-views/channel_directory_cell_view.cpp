/*
 * Lays out one directory entry as three stacked labels and fills them from an item. The layout is
 * built once in the constructor; configureDirectoryCell then replaces all the texts, so a cell can
 * be given another entry at any time. The byline is composed in one place and shared by the label,
 * the tool tip and the accessible text.
 */
#include "app/reading-views/channel_directory_cell_view.h"

#include "app/shell/plain_text.h"
#include "app/shell/reader_line_label.h"
#include "app/shell/reader_text_size.h"

#include <QVBoxLayout>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

constexpr int sideInset = 12;
constexpr int lineSpacing = 5;

// The label belongs to `parent`, and its colour is a palette role, so it follows a change of
// theme.
ReaderLineLabel* lineLabel(const QString& name, const QFont& font, QPalette::ColorRole colour,
                           QWidget* parent) {
    auto* label = new ReaderLineLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setForegroundRole(colour);
    return label;
}

} // namespace

ChannelDirectoryCellView::ChannelDirectoryCellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QString(reuseIdentifier));
    QFont nameFont = readerFont(14);
    nameFont.setBold(true);
    nameLabel_ = lineLabel(u"directory-cell-name"_s, nameFont, QPalette::WindowText, this);
    bylineLabel_ =
        lineLabel(u"directory-cell-byline"_s, readerFont(13), QPalette::PlaceholderText, this);
    summaryLabel_ =
        lineLabel(u"directory-cell-summary"_s, readerFont(13), QPalette::WindowText, this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(sideInset, 0, sideInset, 0);
    stack->setSpacing(lineSpacing);
    // Equal stretches above and below keep the three lines together in the middle of the row,
    // whatever its height.
    stack->addStretch(1);
    stack->addWidget(nameLabel_);
    stack->addWidget(bylineLabel_);
    stack->addWidget(summaryLabel_);
    stack->addStretch(1);
}

QString ChannelDirectoryCellView::byline(const ChannelDirectoryItem& item) {
    return u"@"_s + item.ownerHandle + u" \u00B7 "_s + item.category;
}

QString ChannelDirectoryCellView::accessibleText(const ChannelDirectoryItem& item) {
    QString text = item.name + u", "_s + byline(item);
    // An absent summary and an empty one are treated alike, so the text never ends in a stray
    // comma: "News, @ann · Media" has no third part.
    if (item.summary && !item.summary->isEmpty()) {
        text += u", "_s + *item.summary;
    }
    return text;
}

void ChannelDirectoryCellView::configureDirectoryCell(const ChannelDirectoryItem& item) {
    // A missing summary becomes an empty string, which clears the text left by the cell's previous
    // entry.
    const QString summary = item.summary.value_or(QString());
    nameLabel_->setText(item.name);
    bylineLabel_->setText(byline(item));
    summaryLabel_->setText(summary);
    setPlainToolTip(*this, item.name + u'\n' + byline(item) + u'\n' + summary);
}

} // namespace orrisweave
