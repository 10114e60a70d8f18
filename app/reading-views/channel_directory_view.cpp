/*
 * Builds the search row and the results table, and floats two widgets over the table: a status
 * overlay and a message for an empty result. The floating widgets are in no layout, so
 * placeOverlays sets their geometry by hand whenever the view, the table or the shown status
 * changes. setDirectoryStatus puts the spinner, Retry button, text and overlay into one consistent
 * state, and showDirectoryLoaded builds on it for the brief notice after a load. No request is
 * made here; the controls are reached through the accessors.
 */
#include "app/reading-views/channel_directory_view.h"

#include "app/reading-views/tinted_selection.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_accessible_cells.h"
#include "app/shell/reader_focused_item_view.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_status_overlay.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace orrisweave {

using namespace Qt::StringLiterals;

const QString ChannelDirectoryView::allCategoriesTitle = u"All categories"_s;
const QString ChannelDirectoryView::loadingMessage = u"Loading Channels\u2026"_s;
const QString ChannelDirectoryView::loadedMessage = u"Channels loaded."_s;
const QString ChannelDirectoryView::noChannelsMessage = u"No Channels found."_s;
const QString ChannelDirectoryView::emptyMessageText =
    u"No Channels found. Try another search or category."_s;

namespace {

constexpr int outerInset = 20;
constexpr int stackSpacing = 12;
constexpr int overlayInset = 12;
constexpr int overlayMaximumWidth = 420;
constexpr int emptyMessageMargin = 24;

} // namespace

// The table starts with no rows and one column. The overlay and the empty message are made as
// children of this view, not of the table, so their positions are in the same coordinates as the
// table's geometry.
ChannelDirectoryView::ChannelDirectoryView(QWidget* parent)
    : QWidget(parent), searchField_(new QLineEdit(this)), categoryPicker_(new QComboBox(this)),
      searchButton_(new QPushButton(u"Find"_s, this)),
      tableView_(new ReaderFocusedItemView<QTableWidget>(0, 1, this)),
      statusBar_(new ReaderStatusOverlay(this)),
      emptyMessage_(plainTextLabel(emptyMessageText, this)) {
    setObjectName(u"directory-interface"_s);

    searchField_->setObjectName(u"directory-search"_s);
    searchField_->setPlaceholderText(u"Name, topic, or creator"_s);
    // A placeholder is no name: without one a screen reader announces a bare text field.
    searchField_->setAccessibleName(u"Search the directory"_s);
    searchField_->setClearButtonEnabled(true);
    searchField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    categoryPicker_->setObjectName(u"directory-category"_s);
    // This entry must stay first: the controller reads index 0 as no category and looks for the
    // page's own categories from index 1 on.
    categoryPicker_->addItem(allCategoriesTitle);
    categoryPicker_->setAccessibleName(u"Category"_s);
    categoryPicker_->setMaximumWidth(categoryMaximumWidth);
    categoryPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    searchButton_->setObjectName(u"directory-find"_s);
    // Outside a dialog a push button answers only Space; Return on a focused Find should search.
    // (The field's own Return searches through returnPressed; no dialog routes it here as well.)
    searchButton_->setAutoDefault(true);

    tableView_->setObjectName(u"directory-results"_s);
    tableView_->setAccessibleName(u"Channels in the directory"_s);
    // The cells' views go under their cells, where a screen reader asking for their place finds
    // it; the cells are read by their items' texts.
    exposeCellWidgetsToAccessibility(*tableView_);
    tableView_->horizontalHeader()->hide();
    // With a single column, stretching the last section makes each cell as wide as the table, so
    // the rows need no horizontal scrolling.
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->verticalHeader()->hide();
    // Fixed sections keep each row at rowHeight, whatever its cell's size hint.
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->verticalHeader()->setDefaultSectionSize(rowHeight);
    tableView_->setHorizontalHeaderLabels({u"channel"_s});
    tableView_->setAlternatingRowColors(true);
    useTintedSelection(*tableView_);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table; the arrow keys move within it.
    tableView_->setTabKeyNavigation(false);
    tableView_->setShowGrid(false);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setFrameShape(QFrame::StyledPanel);
    tableView_->setMinimumHeight(minimumTableHeight);
    // The layout can move or resize the table after this view's own resizeEvent has run, so the
    // table's geometry is watched directly to keep the overlays on it.
    tableView_->installEventFilter(this);

    statusBar_->setObjectName(u"directory-status-bar"_s);
    statusBar_->messageLabel()->setObjectName(u"directory-status"_s);
    statusBar_->actionButton()->setObjectName(u"directory-retry"_s);
    statusBar_->spinner()->setObjectName(u"directory-progress"_s);
    statusBar_->spinner()->setAccessibleName(u"Loading Channels"_s);

    emptyMessage_->setObjectName(u"directory-empty-message"_s);
    emptyMessage_->setWordWrap(true);
    emptyMessage_->setAlignment(Qt::AlignCenter);
    // A palette role, not a fixed colour, lets the message follow the theme.
    emptyMessage_->setForegroundRole(QPalette::PlaceholderText);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(searchField_, 1);
    row->addWidget(categoryPicker_);
    row->addWidget(searchButton_);
    // The view's own layout takes over the search row, and the table gets the spare height through
    // its stretch of 1.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(outerInset, outerInset, outerInset, outerInset);
    stack->setSpacing(stackSpacing);
    stack->addLayout(row);
    stack->addWidget(tableView_, 1);

    // Over the table, the message under the overlay.
    emptyMessage_->raise();
    statusBar_->raise();
    // Starts with nothing shown: no load, no failure and no empty message.
    setDirectoryStatus(false, std::nullopt, false);
}

// Each call sets the whole status anew, so nothing of the previous one remains. The usual calls
// are (true, none) for a running load, (false, message) for a failure and (false, none) for rest,
// which hides the overlay.
void ChannelDirectoryView::setDirectoryStatus(bool loading, const std::optional<QString>& message,
                                              bool showsEmptyMessage) {
    ReaderSpinner* spinner = statusBar_->spinner();
    spinner->setVisible(loading);
    if (loading) {
        spinner->startAnimation();
    } else {
        spinner->stopAnimation();
    }

    QPushButton* retry = statusBar_->actionButton();
    retry->setVisible(message.has_value());
    // Retry needs a message and no running load; given both, it stays visible but disabled.
    retry->setEnabled(message.has_value() && !loading);
    setPlainToolTip(*retry, message.value_or(QString()));
    // The accessible name carries the failure too, so a screen reader on the button hears why
    // there is something to retry.
    retry->setAccessibleName(message ? u"Retry: "_s + *message : u"Retry"_s);

    QString text;
    // A message takes precedence over the loading text when both are given.
    if (message) {
        text = *message;
    } else if (loading) {
        text = loadingMessage;
    }
    statusBar_->messageLabel()->setText(text);
    // A dismissal still scheduled by showDirectoryLoaded would otherwise take away the status of a
    // load or failure that came after it.
    statusBar_->cancelScheduledDismissal();
    if (!loading && !message) {
        spinner->hide();
        spinner->stopAnimation();
        statusBar_->setAlphaValue(0);
        statusBar_->hide();
    } else {
        statusBar_->setAlphaValue(1);
        statusBar_->show();
    }
    emptyMessage_->setVisible(showsEmptyMessage);
    // The text and the button have just changed the overlay's size hint, so its place is worked
    // out again.
    placeOverlays();
}

// The order matters: setDirectoryStatus first removes the spinner and Retry, but it also clears
// the text and hides the overlay, so the notice is written and shown after it. Only the overlay is
// scheduled for dismissal; the empty message stays until the next status.
void ChannelDirectoryView::showDirectoryLoaded(bool pageIsEmpty) {
    setDirectoryStatus(false, std::nullopt, pageIsEmpty);
    statusBar_->messageLabel()->setText(pageIsEmpty ? noChannelsMessage : loadedMessage);
    statusBar_->cancelScheduledDismissal();
    statusBar_->setAlphaValue(1);
    statusBar_->show();
    statusBar_->scheduleDismissal(ReaderStatusOverlay::successDismissalDelay, [] { return true; });
    // The call inside setDirectoryStatus measured the overlay with an empty text; this one
    // measures it with the notice.
    placeOverlays();
}

void ChannelDirectoryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

bool ChannelDirectoryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tableView_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeOverlays();
    }
    // The event is only observed: the table still handles it as usual.
    return QWidget::eventFilter(watched, event);
}

// The overlay in the table's lower left corner, 12 pixels in, at most 420 wide; the empty
// message centred on the table, 24 pixels clear of each side.
void ChannelDirectoryView::placeOverlays() {
    const QRect table = tableView_->geometry();
    // The clamp keeps the width from going negative when the table is narrower than both insets,
    // as it can be before the first layout.
    const int available = std::max(0, table.width() - 2 * overlayInset);
    // A table 700 wide leaves 676, so a long text is held to 420; a table 300 wide leaves 276,
    // which then is the limit. A short text keeps its own hint.
    const int overlayWidth =
        std::min({overlayMaximumWidth, available, statusBar_->sizeHint().width()});
    // A wrapping text grows taller as it gets narrower, so the height is asked for only once the
    // width is settled.
    const int overlayHeight = statusBar_->hasHeightForWidth()
                                  ? statusBar_->heightForWidth(overlayWidth)
                                  : statusBar_->sizeHint().height();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. For a table with top 60
    // and height 400, bottom() is 459, and an overlay 30 high starts at 460 - 12 - 30 = 418,
    // ending 12 pixels above the table's edge.
    statusBar_->setGeometry(table.left() + overlayInset,
                            table.bottom() + 1 - overlayInset - overlayHeight, overlayWidth,
                            overlayHeight);

    const int messageWidth = std::max(0, table.width() - 2 * emptyMessageMargin);
    const int messageHeight = std::max(0, emptyMessage_->heightForWidth(messageWidth));
    // For a table at left 20 and 700 wide, the message is 652 wide and starts at 20 + 24 = 44.
    emptyMessage_->setGeometry(table.left() + (table.width() - messageWidth) / 2,
                               table.top() + (table.height() - messageHeight) / 2, messageWidth,
                               messageHeight);
}

} // namespace orrisweave
