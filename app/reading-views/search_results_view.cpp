/*
 * Lays out the search results table, fills its cell widgets and floats a status overlay, a button
 * and an empty message over it. SearchViewController asks makeResultCell for the widgets of rows
 * near the visible part and hands old ones back for reuse. Two routines do the geometry:
 * placeOverlays shortens the table so that the shown overlays stand below it, and fitColumns
 * shares out the viewport's width. Resizes and the overlays' own showing or hiding reach them
 * through the event filter, so a change of the table's size leads on to a new fit of its columns.
 */
#include "app/reading-views/search_results_view.h"

#include "app/reading-views/tinted_selection.h"
#include "app/shell/accessible_text_change.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_accessible_cells.h"
#include "app/shell/reader_focused_item_view.h"
#include "app/shell/reader_line_label.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_status_overlay.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Stamped on each cell widget with the column it was made for, so that makeResultCell can tell
// whether a widget handed back fits the column asked for.
const char* const reuseIdentifierProperty = "reuseIdentifier";

// The values are the table's column positions. The header labels are set in this order, and
// SearchViewController lists its column identifiers in the same order.
enum Column { titleColumn, descriptionColumn, detailColumn };

QFont cellFont(QFont::Weight weight) {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(weight);
    return font;
}

QPushButton* detailButton(QWidget* reusable) {
    if (auto* button = qobject_cast<QPushButton*>(reusable)) {
        return button;
    }
    auto* button = new QPushButton(u"Details"_s);
    // The table is one stop for Tab: Space on its Details cell shows the details. A button that
    // Tab reached would catch Shift+Tab and leave the arrows without a row.
    button->setFocusPolicy(Qt::ClickFocus);
    // Outside a dialog a push button answers only Space; Return on a clicked "Details" should
    // show the details, not fall through to the table and open the page.
    button->setAutoDefault(true);
    return button;
}

// Returns the label inside the cell, not the cell: the caller reaches the cell as the label's
// parent. The wrapping widget is there for the margins of 8 pixels at the sides. A widget without
// such a label is passed over and a new cell is made.
QLabel* textCell(QWidget* reusable) {
    if (reusable != nullptr) {
        if (auto* label = reusable->findChild<QLabel*>(u"search-cell-text"_s)) {
            return label;
        }
    }
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 8, 0);
    // Cut with an ellipsis at the end when the column is too narrow.
    auto* label = new ReaderLineLabel(cell);
    label->setObjectName(u"search-cell-text"_s);
    layout->addWidget(label);
    return label;
}

} // namespace

SearchResultsView::SearchResultsView(QWidget* parent)
    : QWidget(parent), tableView_(new ReaderFocusedItemView<QTableWidget>(0, 3, this)),
      statusBar_(new ReaderStatusOverlay(this)), moreButton_(new QPushButton(u"Load More"_s, this)),
      emptyMessage_(plainTextLabel(QString(), this)) {
    setObjectName(u"search-interface"_s);
    tableView_->setObjectName(u"search-results"_s);
    tableView_->setAccessibleName(u"Search results"_s);
    exposeCellWidgetsToAccessibility(*tableView_);
    tableView_->setAlternatingRowColors(true);
    useTintedSelection(*tableView_);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table; the arrow keys move within it.
    tableView_->setTabKeyNavigation(false);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setShowGrid(false);
    tableView_->verticalHeader()->hide();
    // Rows must all keep this height: SearchViewController finds the visible rows by dividing the
    // scroll offset by rowHeight, and a row of another height would give it the wrong ones.
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->verticalHeader()->setDefaultSectionSize(rowHeight);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Positions are kept in pixels, as the scroll origin is.
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setHorizontalHeaderLabels({u"Page title"_s, u"Description"_s, u"Details"_s});
    QHeaderView* header = tableView_->horizontalHeader();
    // fitColumns gives spare width to the description; stretching the last section would give it
    // to Details instead.
    header->setStretchLastSection(false);
    // The header has one minimum for all its sections, so it is set as low as it goes and the
    // handler below keeps the separate minimum of each column.
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(titleColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(descriptionColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(detailColumn, QHeaderView::Fixed);
    const ColumnWidths widths;
    header->resizeSection(titleColumn, widths.title);
    header->resizeSection(descriptionColumn, widths.description);
    header->resizeSection(detailColumn, widths.detail);
    // The user may narrow a column only down to its minimum.
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
        const int minimum = section == titleColumn         ? titleMinimumWidth
                            : section == descriptionColumn ? descriptionMinimumWidth
                                                           : ColumnWidths{}.detail;
        // Details is held at exactly its width, the other two only from below: a title dragged to
        // 100 goes back to 140. The resize sends this signal again, now with the minimum itself,
        // for which the condition is false, so it ends there.
        if (size < minimum || (section == detailColumn && size != minimum)) {
            header->resizeSection(section, minimum);
        }
    });
    // The viewport can change width while this view does not, for instance when the vertical
    // scroll bar appears.
    tableView_->viewport()->installEventFilter(this);

    statusBar_->setObjectName(u"search-status-bar"_s);
    statusBar_->messageLabel()->setObjectName(u"search-status"_s);
    statusBar_->actionButton()->setObjectName(u"search-retry"_s);
    statusBar_->spinner()->setObjectName(u"search-progress"_s);
    statusBar_->spinner()->setAccessibleName(u"Searching"_s);
    statusBar_->hide();

    moreButton_->setObjectName(u"search-load-more"_s);
    moreButton_->hide();
    statusBar_->installEventFilter(this);
    moreButton_->installEventFilter(this);

    emptyMessage_->setObjectName(u"search-empty-message"_s);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setAlignment(Qt::AlignCenter);
    emptyMessage_->setForegroundRole(QPalette::PlaceholderText);

    // Back to front: the table, the status overlay, the empty message, the button.
    statusBar_->raise();
    emptyMessage_->raise();
    moreButton_->raise();
}

QWidget* SearchResultsView::makeResultCell(const ChannelSearchResult& result, const QString& column,
                                           int row, QWidget* reusable) const {
    const QString reuseIdentifier = u"search-"_s + column;
    if (reusable != nullptr && reusable->property(reuseIdentifierProperty) != reuseIdentifier) {
        // The widget is only left unused here, not deleted; it stays with the caller.
        reusable = nullptr;
    }
    if (column == u"detail"_s) {
        QPushButton* button = detailButton(reusable);
        button->setProperty(reuseIdentifierProperty, reuseIdentifier);
        // Written again on reuse, because SearchViewController reads the row from the button when
        // it is clicked.
        button->setProperty("row", row);
        changeAccessibleName(*button, u"Details for "_s + accessibleText(result.title));
        button->setObjectName(u"search-detail-"_s + QString::number(row));
        return button;
    }
    QLabel* label = textCell(reusable);
    QWidget* cell = label->parentWidget();
    // The stamp goes on the wrapping widget, since that is what the table holds and what comes
    // back as `reusable`.
    cell->setProperty(reuseIdentifierProperty, reuseIdentifier);
    const bool isTitle = column == u"title"_s;
    const QString text = isTitle ? result.title : result.description.value_or(QString());
    label->setText(text);
    label->setFont(cellFont(isTitle ? QFont::Medium : QFont::Normal));
    label->setForegroundRole(isTitle ? QPalette::WindowText : QPalette::PlaceholderText);
    // The label may be cut with an ellipsis; the tooltip carries the whole text.
    setPlainToolTip(*label, text);
    return cell;
}

void SearchResultsView::fitColumns() {
    // Sizes from before the view is shown are provisional; fitting them would narrow the title
    // column for good.
    if (tableView_->columnCount() != 3 || !isVisible()) {
        return;
    }
    const int available = tableView_->viewport()->width();
    if (available <= 0) {
        return;
    }
    QHeaderView* header = tableView_->horizontalHeader();
    const int detail = header->sectionSize(detailColumn);
    // At the default widths (240, 420, 76) a viewport of 800 leaves the title at 240 and gives the
    // description 484. At 400 the title may have max(140, 400 - 180 - 76) = 144 and the
    // description gets 180. At 380 both stand at their minimum, 140 and 180; with Details that is
    // 396, so the table scrolls sideways.
    const int title =
        std::min(header->sectionSize(titleColumn),
                 std::max(titleMinimumWidth, available - descriptionMinimumWidth - detail));
    const int description = std::max(descriptionMinimumWidth, available - title - detail);
    if (header->sectionSize(titleColumn) != title) {
        header->resizeSection(titleColumn, title);
    }
    if (header->sectionSize(descriptionColumn) != description) {
        header->resizeSection(descriptionColumn, description);
    }
}

void SearchResultsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
    fitColumns();
}

void SearchResultsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Fits asked for while the view was hidden were skipped, so the first one that counts is made
    // here.
    fitColumns();
}

bool SearchResultsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tableView_->viewport() && event->type() == QEvent::Resize) {
        fitColumns();
    }
    // The overlay hides itself once its message has been read.
    const bool overlayShownOrHidden =
        event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent;
    if ((watched == statusBar_ || watched == moreButton_) && overlayShownOrHidden) {
        placeOverlays();
    }
    // The filter only watches: the events still go on to the widgets they were sent to.
    return QWidget::eventFilter(watched, event);
}

void SearchResultsView::placeOverlays() {
    const QSize more = moreButton_->sizeHint();
    // The button is placed even while it is hidden, because the width of the status overlay is
    // measured from its left edge.
    moreButton_->setGeometry(width() - 20 - more.width(), height() - 20 - more.height(),
                             more.width(), more.height());
    // As wide as its message needs, up to 420 pixels and 12 short of the button.
    const int statusWidth =
        std::clamp(std::min(moreButton_->x() - 12 - 12, statusBar_->sizeHint().width()), 0, 420);
    const int statusHeight = statusBar_->hasHeightForWidth()
                                 ? statusBar_->heightForWidth(statusWidth)
                                 : statusBar_->sizeHint().height();
    statusBar_->setGeometry(12, height() - 12 - statusHeight, statusWidth, statusHeight);
    // The table ends above the overlays that are shown, so that they never hide its last row.
    int reserved = 0;
    // isHidden tells whether the widget itself was hidden, also while the whole view is off
    // screen, where isVisible would be false for both overlays.
    if (!moreButton_->isHidden()) {
        reserved = std::max(reserved, height() - moreButton_->y() + 8);
    }
    if (!statusBar_->isHidden()) {
        // The taller need wins. In a view 600 high, a button 32 high starts at 548 and reserves
        // 60, while an overlay 50 high starts at 538 and reserves 70; the table then ends at 530,
        // 8 pixels above the overlay.
        reserved = std::max(reserved, height() - statusBar_->y() + 8);
    }
    // When this changes the viewport's size, the event filter fits the columns again.
    tableView_->setGeometry(0, 0, width(), std::max(0, height() - reserved));
    const int messageWidth = std::max(0, width() - 48);
    // A widget without a height for its width answers -1, so the height is kept from going below
    // zero when it is used.
    const int messageHeight = emptyMessage_->heightForWidth(messageWidth);
    emptyMessage_->setGeometry((width() - messageWidth) / 2, (height() - messageHeight) / 2,
                               messageWidth, std::max(messageHeight, 0));
}

} // namespace orrisweave
