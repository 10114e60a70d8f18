/*
 * Builds one column's child widgets and places them by hand, with no layout manager. The
 * constructor makes the table and the message label and, unless the kind is bookmarks, the
 * separator; resizeEvent then derives their geometry from the column's current size. The children
 * overlap, so stacking matters: the label and the separator are raised above the table, which
 * covers the whole column.
 */
#include "app/collections/reader_collection_column_view.h"

#include "app/collections/reader_placement_table_view.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_text_size.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int kEmptyLabelTop = 28;
constexpr int kEmptyLabelInset = 12;

} // namespace

ReaderCollectionColumnView::ReaderCollectionColumnView(ChannelViewKind interface, QWidget* parent)
    : QWidget(parent), tableView_(new ReaderPlacementTableView(this)),
      emptyLabel_(plainTextLabel(u"No items in this collection"_s, this)),
      identifierPrefix_(interface == ChannelViewKind::bookmarks ? u"bookmark"_s : u"browse"_s) {
    const bool browse = interface != ChannelViewKind::bookmarks;
    resize(kBrowseWidth, 600);
    if (browse) {
        setFixedWidth(kBrowseWidth);
        separator_ = new QWidget(this);
        separator_->setObjectName(u"browse-column-separator"_s);
        separator_->setBackgroundRole(QPalette::Mid);
        separator_->setAutoFillBackground(true);
    }
    emptyLabel_->setObjectName(identifierPrefix_ + u"-empty"_s);
    emptyLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->setForegroundRole(QPalette::PlaceholderText);
    emptyLabel_->setFont(readerFont(13));
    // The label lies over the top of the table, so without this a click or wheel turn on the
    // message would not reach the table beneath.
    emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyLabel_->raise();
    tableView_->setObjectName(identifierPrefix_ + u"-list"_s);
    tableView_->viewport()->setObjectName(identifierPrefix_ + u"-list-viewport"_s);
    tableView_->setAccessibleName(browse ? u"Collections and records"_s
                                         : u"Bookmarks and collections"_s);
}

void ReaderCollectionColumnView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tableView_->setGeometry(rect());
    if (separator_ != nullptr) {
        separator_->setGeometry(width() - 1, 0, 1, height());
        separator_->raise();
    }
    // A 300 pixel column leaves 300 - 2 * 12 = 276 for the text; below 24 pixels the clamp gives 0
    // instead of a negative width.
    const int labelWidth = std::max(0, width() - 2 * kEmptyLabelInset);
    emptyLabel_->setGeometry(kEmptyLabelInset, kEmptyLabelTop, labelWidth,
                             emptyLabel_->heightForWidth(labelWidth));
}

} // namespace orrisweave
