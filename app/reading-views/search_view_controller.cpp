/*
 * Shows one search session at a time and turns the reader's clicks and keys into actions on it.
 * The session's change notification leads to updateFromSession, which copies new results into the
 * table and derives the status, the buttons and the empty message from the session. Retry and Load
 * More call the session, and their outcome comes back the same way. Table rows index
 * displayedResults_, so the two have to change together. Only rows near the viewport have cell
 * widgets, recorded in cellRows_. Leaving the screen suspends the status bar until attachSession
 * is called again.
 */
#include "app/reading-views/search_view_controller.h"

#include "app/reading-views/search_result_detail_view_controller.h"
#include "app/reading-views/search_results_view.h"
#include "app/shell/accessible_text_change.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_announcement.h"
#include "app/shell/reader_popover.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_spinner.h"
#include "app/shell/reader_status_overlay.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/canonical_text.h"
#include "core/model/notification_center.h"
#include "core/network/search_session.h"

#include <QHideEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>

namespace orrisweave {

using namespace Qt::StringLiterals;

const QString SearchViewController::unavailableMessage =
    u"Search is unavailable. Refresh the Channel."_s;
const QString SearchViewController::searchingMessage = u"Searching\u2026"_s;
const QString SearchViewController::noResultsMessage = u"No results found. Try another search."_s;
const QString SearchViewController::startHint =
    u"Type in the Search field above and press Return to search this Channel."_s;
const QString SearchViewController::openFailedMessage =
    u"Couldn\u2019t open this page in your browser."_s;
const QString SearchViewController::openFailedInformativeText = u"Please try again."_s;

namespace {

// Indexed by table column and passed to makeResultCell, so the order has to be that of the table's
// columns.
const std::array<QString, 3> columnIdentifiers{u"title"_s, u"description"_s, u"detail"_s};

// Rows given cells beyond the visible ones, so a short scroll shows rows already laid out; and how
// far away a row may be before its cells are dropped.
constexpr int preparedRows = 3;
// Much larger than preparedRows, so that scrolling back and forth over a few rows does not drop
// and remake the same widgets.
constexpr int keptRows = 20;

// Makes the item on first use and fills it again later. The text goes into the accessible role and
// not the display role, so the table does not paint it beneath the cell widget.
void setAccessibleCellText(QTableWidget& table, int row, int column, const QString& text) {
    QTableWidgetItem* item = table.item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        table.setItem(row, column, item);
    }
    item->setData(Qt::AccessibleTextRole, text);
}

QString resultCountText(qsizetype count) {
    return count == 1 ? u"1 result"_s : QString::number(count) + u" results"_s;
}

} // namespace

SearchViewController::SearchViewController(QWidget* parent)
    : QWidget(parent), resultsView_(new SearchResultsView(this)),
      announcement_(new ReaderAnnouncement(this)),
      urlOpener_(std::make_shared<WorkspaceReaderURLOpener>()) {
    setObjectName(u"search-view-controller"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(resultsView_);

    QTableWidget* table = resultsView_->tableView();
    connect(table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openClickedResult(row); });
    // Return opens the current row, as a double-click does, for readers on the keyboard.
    table->installEventFilter(this);
    // The viewport is watched for its size: a taller one uncovers rows without any scrolling.
    table->viewport()->installEventFilter(this);
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &SearchViewController::updateVisibleCells);
    // This button and Load More share one handler. setControls shows the one only with an error
    // and the other only without, so the handler can choose by the session's error.
    connect(resultsView_->statusBar()->actionButton(), &QPushButton::clicked, this,
            &SearchViewController::activateStatusButton);
    connect(resultsView_->moreButton(), &QPushButton::clicked, this,
            &SearchViewController::activateStatusButton);
}

SearchViewController::~SearchViewController() {
    // The notification center calls a handler that uses this object, so the observation must end
    // before the object does.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The table goes on with the widget tree after this object's members are gone.
    QTableWidget* table = resultsView_->tableView();
    table->removeEventFilter(this);
    table->viewport()->removeEventFilter(this);
    table->verticalScrollBar()->disconnect(this);
}

void SearchViewController::setURLOpener(std::shared_ptr<ReaderURLOpener> opener) {
    // Must not be null, as runOpen calls it unchecked. An open already under way keeps the opener
    // it started with.
    urlOpener_ = std::move(opener);
}

void SearchViewController::setClock(Clock clock) {
    clock_ = std::move(clock);
}

Instant SearchViewController::now() const {
    // Retry waits are measured against this time, so a clock that has been set also decides how
    // long the retry timer runs.
    return clock_ ? clock_() : Instant::now();
}

// MARK: Attaching and updating

void SearchViewController::attachSession(std::shared_ptr<ChannelSearchSession> session) {
    // Has to come first: while suspended, searchStatusBar returns at once and the status would not
    // be drawn.
    isSuspended_ = false;
    if (session == session_) {
        // The rows are left alone unless the results differ. After a leave the displayed status is
        // empty, so this draws the status bar again.
        updateFromSession();
        return;
    }
    hideStatusBar();
    displayedStatus_.reset();
    // Runs while session_ and the table still belong to the old session; later, the old rows'
    // position would be stored under the new session's endpoint.
    savePosition();
    closeDetailPopover();

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Ends the observation of the old session, so that its later changes do not update a table
    // that shows another one.
    center.removeObserver(this);
    session_ = std::move(session);
    if (session_) {
        center.observe(ChannelSearchSession::didChangeNotification, session_.get(), this,
                       [this](const Notification&) { updateFromSession(); });
    }
    // Taken over here and not left to updateFromSession, which then finds no difference and leaves
    // the restored selection alone.
    displayedResults_ = session_ ? session_->results() : QList<ChannelSearchResult>();
    reloadTable();
    restorePosition();
    updateFromSession();
}

void SearchViewController::updateFromSession() {
    const QList<ChannelSearchResult> noResults;
    const QList<ChannelSearchResult>& current = session_ ? session_->results() : noResults;
    if (displayedResults_ != current) {
        // The popover was opened from a row's button, and that row may show another result after
        // the reload.
        closeDetailPopover();
        std::optional<ChannelURL> selectedURL;
        if (const std::optional<int> row = firstSelectedRow();
            row && *row < displayedResults_.size()) {
            // The selection is remembered by address because row numbers change with the results:
            // a result selected in row 2 that now stands in row 5 is selected there. If several
            // results share the address, the first is taken; if none has it, nothing stays
            // selected.
            selectedURL = displayedResults_.at(*row).url;
        }
        displayedResults_ = current;
        reloadTable();
        // The table keeps its selection by row, which after the reload may be a different result.
        resultsView_->tableView()->clearSelection();
        if (selectedURL) {
            const auto found = std::find_if(
                displayedResults_.cbegin(), displayedResults_.cend(),
                [&](const ChannelSearchResult& result) { return result.url == *selectedURL; });
            if (found != displayedResults_.cend()) {
                selectRow(static_cast<int>(found - displayedResults_.cbegin()));
            }
        }
    }
    searchStatusBar();
    setEmptyMessage();
}

bool SearchViewController::searchIsCurrent() const {
    // Spaces around the draft do not count: with the query "news", a draft of " news " is still
    // current and "newsy" is not. While the draft differs, a finished search is neither counted in
    // the status bar nor reported as having no results.
    return session_ && session_->hasSearched() &&
           canonicallyEqual(trimmedWhitespaceAndNewlines(session_->draft()), session_->query());
}

SearchViewController::Status SearchViewController::derivedStatus() const {
    if (!session_) {
        return Idle{};
    }
    // The order decides when several hold: a running load hides an error the session still
    // carries, and an error hides the count of earlier results.
    if (session_->isLoading()) {
        return Loading{};
    }
    if (session_->errorMessage()) {
        return Failed{failureLine()};
    }
    if (searchIsCurrent()) {
        // Query and count are both part of the status, so going from 20 to 40 results is a change
        // to be shown, as is the same count for another query.
        return Complete{session_->query(), session_->results().size()};
    }
    return Idle{};
}

QString SearchViewController::failureLine() const {
    if (!session_ || !session_->errorMessage()) {
        return {};
    }
    const std::optional<QString>& reason = session_->failureReason();
    // Used for the status message, the button's tooltip and its accessible name, so all three say
    // the same.
    return reason ? *session_->errorMessage() + u' ' + *reason : *session_->errorMessage();
}

void SearchViewController::setEmptyMessage() {
    QLabel* message = resultsView_->emptyMessage();
    QString text;
    if (!session_) {
        text = unavailableMessage;
    } else if (session_->errorMessage()) {
        // The status bar says it, with its button: once is enough.
    } else if (session_->isLoading()) {
        text = searchingMessage;
    } else if (searchIsCurrent()) {
        text = noResultsMessage;
    } else if (!session_->hasSearched()) {
        text = startHint;
    }
    message->setText(text);
    // The text is chosen without looking at the results: a finished search that found some also
    // gets the "no results" text here, and the empty list is what allows it to show. A draft
    // edited after a search gets no text at all.
    const bool shown = !text.isEmpty() && displayedResults_.isEmpty();
    message->setVisible(shown);
    // The message lies over the table, which takes the focus: a screen reader says it with the
    // table.
    changeAccessibleDescription(*resultsView_->tableView(), shown ? text : QString());
    // The height of the message depends on the text just set.
    resultsView_->placeOverlays();
}

// MARK: The status bar

void SearchViewController::hideStatusBar() {
    ReaderStatusOverlay* overlay = resultsView_->statusBar();
    // A dismissal left over from an earlier result count would otherwise hide the message drawn
    // next.
    overlay->cancelScheduledDismissal();
    overlay->spinner()->hide();
    overlay->spinner()->stopAnimation();
    overlay->setAlphaValue(0);
    overlay->hide();
}

void SearchViewController::searchStatusBar() {
    if (isSuspended_) {
        return;
    }
    // Stopped here and armed again below, so there is at most one retry timer and it follows the
    // session's latest retry time.
    stopRetryTimer();
    const Status status = derivedStatus();
    // An unchanged status is not drawn again, so a result count that has already dismissed itself
    // does not come back when something else in the session changes. The buttons and the timer are
    // still brought up to date.
    if (!displayedStatus_ || *displayedStatus_ != status) {
        // The first status drawn since the interface was shown was said when it came about (a
        // search the user started here): drawn again, it is shown but not said again.
        const bool isNews = displayedStatus_.has_value();
        displayedStatus_ = status;
        // Clears what the old status left behind. Idle relies on this, since drawStatus shows
        // nothing for it.
        hideStatusBar();
        drawStatus(status, isNews);
    }
    setControls();
    scheduleRetryTimer();
    resultsView_->placeOverlays();
}

// The query of a finished search is not shown; it only makes a finished search for another
// query a new status.
void SearchViewController::drawStatus(const Status& status, bool isNews) {
    ReaderStatusOverlay* overlay = resultsView_->statusBar();
    const auto show = [this, overlay, isNews](const QString& message) {
        overlay->messageLabel()->setText(message);
        overlay->setAlphaValue(1);
        overlay->show();
        // Said where the focus is, without moving it: the search started, or how it ended.
        if (isNews) {
            announcement_->announce(message);
        }
    };
    if (const auto* failed = std::get_if<Failed>(&status)) {
        show(failed->message);
    } else if (const auto* complete = std::get_if<Complete>(&status)) {
        show(resultCountText(complete->count));
        // A result count goes away after a while; the failure and the loading message stay until
        // the status changes.
        overlay->scheduleDismissal(ReaderStatusOverlay::successDismissalDelay, [] { return true; });
    } else if (std::holds_alternative<Loading>(status)) {
        show(searchingMessage);
    }
}

void SearchViewController::setControls() {
    const bool loading = session_ && session_->isLoading();
    const std::optional<QString> error =
        session_ ? session_->errorMessage() : std::optional<QString>();
    const bool hasContinuation = session_ && session_->continuation().has_value();

    ReaderStatusOverlay* overlay = resultsView_->statusBar();
    overlay->spinner()->setVisible(loading);
    if (loading) {
        overlay->spinner()->startAnimation();
    } else {
        overlay->spinner()->stopAnimation();
    }

    QPushButton* more = resultsView_->moreButton();
    // After an error the status bar's button takes its place, so the reader is not offered two
    // ways to go on.
    more->setVisible(!error && hasContinuation);
    more->setEnabled(session_ && session_->canLoadMore() && !loading);

    QPushButton* action = overlay->actionButton();
    const QString title =
        session_ && session_->requiresNewSearch() ? u"Search Again"_s : u"Retry"_s;
    action->setText(title);
    action->setVisible(error.has_value());
    // canRetryNow can change as time passes, without a notification from the session; the retry
    // timer runs this again once the wait is over.
    action->setEnabled(session_ && session_->canRetryNow() && !loading);
    setPlainToolTip(*action, error ? failureLine() : QString());
    // The accessible name carries the failure as well, so a reader who lands on the button hears
    // why it is there.
    changeAccessibleName(*action, error ? title + u": "_s + failureLine() : title);
}

void SearchViewController::scheduleRetryTimer() {
    // No timer is armed while the view is hidden; showEvent calls searchStatusBar, which comes
    // here again.
    if (!session_ || !session_->retryAt() || !isVisible()) {
        return;
    }
    const double seconds = session_->retryAt()->secondsSince(now());
    // A retry time already reached needs no timer, since the button's state has just been set.
    // Written this way round, the test also stops on a value that is not a number.
    if (!(seconds > 0)) {
        return;
    }
    // A timer holds at most about 24.8 days; a longer wait re-arms when it fires.
    const double milliseconds =
        std::round(seconds * 1000) + static_cast<double>(retryTimerSlack.count());
    // A wait of 30 days is 2,592,000,000 milliseconds, more than an int holds, so the timer fires
    // after about 24.8 days and searchStatusBar arms it for the rest. The slack is added after
    // rounding so that the timer does not fire just before the retry time.
    const int interval = static_cast<int>(std::min(milliseconds, double(INT_MAX)));
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this] { searchStatusBar(); });
    retryTimer_ = timer;
    timer->start(interval);
}

void SearchViewController::stopRetryTimer() {
    if (QTimer* timer = retryTimer_.data()) {
        retryTimer_ = nullptr;
        timer->stop();
        // This can run inside the timer's own timeout, through searchStatusBar, so the timer must
        // not be deleted on the spot.
        timer->deleteLater();
    }
}

// MARK: Actions

void SearchViewController::activateStatusButton() {
    if (!session_) {
        return;
    }
    // The same test setControls uses to decide which button is shown: with an error the click was
    // a retry, otherwise a wish for more results.
    if (session_->errorMessage()) {
        session_->retry();
    } else {
        session_->loadMore();
    }
}

void SearchViewController::openClickedResult(int row) {
    // The row comes from the table's signal or its current cell, so it is checked against the list
    // before it is used as an index.
    if (row < 0 || row >= displayedResults_.size()) {
        return;
    }
    openResult(displayedResults_.at(row).url);
}

void SearchViewController::openResult(const ChannelURL& url) {
    // An address that cannot be opened in a browser is dropped without an alert.
    if (!canOpenInBrowser(url)) {
        return;
    }
    // The coroutine gets its arguments by value, because the result that holds the address may be
    // replaced while the open is waiting. Controller and session are passed weakly, so a slow open
    // keeps neither alive.
    runOpen(QPointer<SearchViewController>(this), urlOpener_, url, session_, session_ != nullptr);
}

QCoro::Task<void> SearchViewController::runOpen(QPointer<SearchViewController> controller,
                                                std::shared_ptr<ReaderURLOpener> opener,
                                                ChannelURL url,
                                                std::weak_ptr<ChannelSearchSession> session,
                                                bool hadSession) {
    bool failed = false;
    try {
        co_await opener->open(std::move(url));
    } catch (...) {
        failed = true;
    }
    if (!failed || controller.isNull()) {
        co_return;
    }
    const std::shared_ptr<ChannelSearchSession> remembered = session.lock();
    // A session that has gone and one that was never there both lock to null; hadSession tells
    // them apart. The alert appears only if the reader is still where the open began: a page
    // opened from session A gives none once session B is attached.
    const bool sameSession =
        hadSession ? remembered && remembered == controller->session_ : !controller->session_;
    if (sameSession && controller->isVisible()) {
        controller->presentOpenFailure();
    }
}

void SearchViewController::presentOpenFailure() {
    presentAlert(this, ReaderAlert{openFailedMessage, openFailedInformativeText});
}

void SearchViewController::detailButtonClicked() {
    // sender() is set only while a signal is being delivered, so a direct call finds no button and
    // does nothing.
    auto* button = qobject_cast<QPushButton*>(sender());
    if (button == nullptr) {
        return;
    }
    // The row is read at the time of the click, as fillCells writes it anew when the button is
    // used for another result.
    showDetails(button->property("row").toInt(), button);
}

void SearchViewController::showDetails(int row, QWidget* anchor) {
    if (row < 0 || row >= displayedResults_.size()) {
        return;
    }
    // At most one popover is open; asking for details again replaces it.
    closeDetailPopover();
    // The detail view gets its own copy of the result, so it does not depend on the list after
    // this.
    auto* detail = new SearchResultDetailViewController(displayedResults_.at(row));
    const QPointer<SearchViewController> self(this);
    detail->setOpenURL([self](const ChannelURL& url) {
        if (!self.isNull()) {
            self->openResult(url);
        }
    });
    detail->resize(SearchResultDetailViewController::preferredContentSize);
    auto* popover = new ReaderPopover(this);
    popover->setObjectName(u"search-detail-popover"_s);
    popover->setContentWidget(detail);
    // Transient: once closed, by us or by a click elsewhere, it is gone.
    connect(popover, &ReaderPopover::closed, popover, &QObject::deleteLater);
    detailPopover_ = popover;
    popover->showRelativeTo(anchor);
}

void SearchViewController::closeDetailPopover() {
    if (ReaderPopover* popover = detailPopover_.data()) {
        // Cleared before closing, so that a call coming back here meanwhile finds nothing left to
        // close.
        detailPopover_ = nullptr;
        popover->close();
        // The closed signal may already have asked for the deletion; Qt allows asking twice.
        popover->deleteLater();
    }
}

// MARK: The table

void SearchViewController::reloadTable() {
    QTableWidget* table = resultsView_->tableView();
    const int count = static_cast<int>(displayedResults_.size());
    table->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const ChannelSearchResult& result = displayedResults_.at(row);
        // The cells are widgets over empty items; a screen reader reads the items, also of the
        // rows that have no widgets.
        setAccessibleCellText(*table, row, 0, result.title);
        setAccessibleCellText(*table, row, 1, result.description.value_or(QString()));
    }
    // Removing rows removed their widgets; the widgets kept show the new results of their rows.
    cellRows_.removeIf([count](int row) { return row >= count; });
    // updateVisibleCells fills only rows missing from cellRows_, so rows that already have widgets
    // would keep the old results without this.
    for (const int row : std::as_const(cellRows_)) {
        fillCells(row);
    }
    updateVisibleCells();
}

void SearchViewController::updateVisibleCells() {
    QTableWidget* table = resultsView_->tableView();
    const int count = table->rowCount();
    if (count == 0) {
        // With no rows there are no widgets left to remember, and the clamps below need a last row
        // of at least 0.
        cellRows_.clear();
        return;
    }
    // Rows are all one height, so the visible ones follow from the scroll offset.
    const int top = table->verticalScrollBar()->value();
    const int height = std::max(table->viewport()->height(), 1);
    // With rows of 42 pixels, an offset of 100 and a height of 300, the visible rows are 100 / 42
    // = 2 to 399 / 42 = 9. Rows 0 to 12 then get cells, and rows up to 29 keep theirs. The -1
    // makes the last visible pixel count: 42 pixels from offset 0 show row 0 alone.
    const int firstVisible = std::clamp(top / SearchResultsView::rowHeight, 0, count - 1);
    const int lastVisible =
        std::clamp((top + height - 1) / SearchResultsView::rowHeight, 0, count - 1);

    for (auto row = cellRows_.begin(); row != cellRows_.end();) {
        if (*row >= firstVisible - keptRows && *row <= lastVisible + keptRows) {
            ++row;
            continue;
        }
        for (int column = 0; column < int(columnIdentifiers.size()); ++column) {
            // Removes the widget but not the item, so a screen reader still finds the row's text.
            table->removeCellWidget(*row, column);
        }
        row = cellRows_.erase(row);
    }
    const int lastPrepared = std::min(count - 1, lastVisible + preparedRows);
    for (int row = std::max(0, firstVisible - preparedRows); row <= lastPrepared; ++row) {
        if (!cellRows_.contains(row)) {
            fillCells(row);
            cellRows_.insert(row);
        }
    }
}

void SearchViewController::fillCells(int row) {
    QTableWidget* table = resultsView_->tableView();
    const ChannelSearchResult& result = displayedResults_.at(row);
    for (int column = 0; column < int(columnIdentifiers.size()); ++column) {
        // The widget already there is offered for reuse. A different one coming back is new and is
        // handed to the table, which then owns it.
        QWidget* existing = table->cellWidget(row, column);
        QWidget* cell =
            resultsView_->makeResultCell(result, columnIdentifiers.at(column), row, existing);
        if (cell != existing) {
            table->setCellWidget(row, column, cell);
        }
        if (auto* button = qobject_cast<QPushButton*>(cell)) {
            // A reused button is already connected. Without the unique connection each refill
            // would add another, and one click would open the details several times.
            connect(button, &QPushButton::clicked, this, &SearchViewController::detailButtonClicked,
                    Qt::UniqueConnection);
        }
    }
}

std::optional<int> SearchViewController::firstSelectedRow() const {
    const QModelIndexList selected = resultsView_->tableView()->selectionModel()->selectedRows();
    std::optional<int> first;
    for (const QModelIndex& index : selected) {
        if (!first || index.row() < *first) {
            first = index.row();
        }
    }
    return first;
}

void SearchViewController::selectRow(int row) {
    QTableWidget* table = resultsView_->tableView();
    const QModelIndex index = table->model()->index(row, 0);
    // Works on the selection model, so the current cell and the scroll offset stay as they are.
    // What was selected before is replaced.
    table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
}

void SearchViewController::savePosition() {
    if (!session_) {
        return;
    }
    QTableWidget* table = resultsView_->tableView();
    Position position;
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected) {
        position.selection.append(index.row());
    }
    std::sort(position.selection.begin(), position.selection.end());
    position.origin = {table->horizontalScrollBar()->value(), table->verticalScrollBar()->value()};
    // Keyed by the endpoint's address and not by the session, so a later session for the same
    // endpoint finds the position again. A newer position replaces the older.
    positions_.insert(session_->endpoint().absoluteString(), position);
}

void SearchViewController::restorePosition() {
    QTableWidget* table = resultsView_->tableView();
    // The scroll ranges follow the new rows only after a layout pass.
    table->doItemsLayout();
    const auto saved =
        session_ ? positions_.constFind(session_->endpoint().absoluteString()) : positions_.cend();
    // Without a session or a saved position the view starts at the top with nothing selected,
    // rather than where the session before it was left.
    if (saved == positions_.cend()) {
        table->clearSelection();
        table->horizontalScrollBar()->setValue(0);
        table->verticalScrollBar()->setValue(0);
        return;
    }
    table->clearSelection();
    for (const int row : saved->selection) {
        // The list may have become shorter since: a saved row 12 is skipped when there are 10
        // rows.
        if (row >= 0 && row < table->rowCount()) {
            selectRow(row);
        }
    }
    table->horizontalScrollBar()->setValue(saved->origin.x());
    // The scroll bar limits the value to its range. A changed offset also runs updateVisibleCells,
    // which gives the rows now in view their cells.
    table->verticalScrollBar()->setValue(saved->origin.y());
}

bool SearchViewController::eventFilter(QObject* watched, QEvent* event) {
    QTableWidget* table = resultsView_->tableView();
    if (watched == table->viewport() && event->type() == QEvent::Resize) {
        updateVisibleCells();
    }
    if (watched == table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool open = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                          key->modifiers() == Qt::NoModifier;
        if (open && table->currentIndex().isValid()) {
            openClickedResult(table->currentIndex().row());
            // Taken here, so the table does not handle the key as well. Without a current cell the
            // key goes on to the table.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// MARK: Leaving the screen

void SearchViewController::deactivateSurface() {
    // Saved on leaving as well as on a change of session, while the table still holds the rows the
    // position refers to.
    savePosition();
    closeDetailPopover();
    // Session changes still reach the table while the view is away, but the status bar stays
    // hidden and no timer is armed until attachSession ends this.
    isSuspended_ = true;
    hideStatusBar();
    // Forgetting the status makes the next showing draw it again, and draw it as something already
    // said.
    displayedStatus_.reset();
    stopRetryTimer();
}

void SearchViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The number of visible rows depends on the viewport's height, which may not have been final
    // before the view was shown.
    updateVisibleCells();
    // An attach made before the interface was on screen armed no retry timer.
    if (!event->spontaneous()) {
        // Does nothing while the view is suspended; after a leave, attachSession is what brings
        // the status bar back.
        searchStatusBar();
    }
}

void SearchViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising the window is no leaving.
    if (!event->spontaneous()) {
        deactivateSurface();
    }
}

} // namespace orrisweave
