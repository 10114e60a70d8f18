/*
 * Runs the directory screen: it turns searches, paging and Retry into loads, and shows each
 * outcome in the view. Every load goes through loadPage, which cancels the one before, empties the
 * table and starts the coroutine runLoad; its outcome reaches applyPage or applyFailure only if
 * that load is still the current one. The current page is the shared state from which the rows,
 * the categories and the three availability flags are derived. After each change
 * updateDirectoryState recomputes the flags and posts a notification.
 */
#include "app/reading-views/channel_directory_view_controller.h"

#include "app/reading-views/channel_directory_cell_view.h"
#include "app/reading-views/channel_directory_view.h"
#include "app/shell/reader_status_overlay.h"
#include "core/model/canonical_text.h"
#include "core/model/notification_center.h"
#include "core/network/directory_client.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

namespace orrisweave {

using namespace Qt::StringLiterals;

const QString ChannelDirectoryViewController::failureMessage =
    u"The directory could not be loaded. Check your connection and try again."_s;

ChannelDirectoryViewController::ChannelDirectoryViewController(
    std::shared_ptr<ChannelDirectoryClient> client, AddChannel addChannel, QWidget* parent)
    : QWidget(parent), directoryView_(new ChannelDirectoryView(this)), client_(std::move(client)),
      addChannel_(std::move(addChannel)) {
    setObjectName(u"channel-directory"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(directoryView_);

    connect(directoryView_->statusBar()->actionButton(), &QPushButton::clicked, this,
            &ChannelDirectoryViewController::retry);
    connect(directoryView_->searchField(), &QLineEdit::returnPressed, this,
            &ChannelDirectoryViewController::search);
    connect(directoryView_->searchButton(), &QPushButton::clicked, this,
            &ChannelDirectoryViewController::search);
    // Only a choice of the user's: refilling the pop-up after every page must not search again.
    connect(directoryView_->categoryPicker(), &QComboBox::activated, this,
            &ChannelDirectoryViewController::search);
    // The toolbar's buttons take no keyboard focus: Return on a row adds it, as the add button
    // does (the add sheet still asks the reader to confirm).
    directoryView_->tableView()->installEventFilter(this);
    connect(directoryView_->tableView()->selectionModel(), &QItemSelectionModel::selectionChanged,
            this, [this] {
                // While reloadTable rebuilds the rows, the selection and the page may disagree;
                // its callers update the state once the table is complete.
                if (!reloading_) {
                    updateDirectoryState();
                }
            });
}

ChannelDirectoryViewController::~ChannelDirectoryViewController() {
    // A load that resumes after this finds its QPointer null and ends without touching the
    // controller.
    cancelLoad();
}

// MARK: Actions

void ChannelDirectoryViewController::search() {
    QLineEdit* field = directoryView_->searchField();
    // Trimming comes before the cut, so surrounding blanks use up none of the allowed characters.
    // The result goes back into the field, which then shows exactly what is searched.
    query_ = graphemePrefix(trimmedWhitespaceAndNewlines(field->text()), maximumQueryCharacters);
    field->setText(query_);
    const QComboBox* picker = directoryView_->categoryPicker();
    // Index 0 is "All categories" and -1 means no entry is current; both search without a
    // category.
    if (picker->currentIndex() >= 1) {
        category_ = picker->currentText();
    } else {
        category_.reset();
    }
    // No link means a fresh search with the stored query and category.
    loadPage(std::nullopt);
}

void ChannelDirectoryViewController::previousPage() {
    // The page is empty while a load runs and after a failure, so paging does nothing then.
    if (page_ && page_->previous) {
        loadPage(page_->previous);
    }
}

void ChannelDirectoryViewController::nextPage() {
    if (page_ && page_->next) {
        loadPage(page_->next);
    }
}

void ChannelDirectoryViewController::retry() {
    // Repeats the last request, not what the field says now: a failed next page asks for the same
    // link, and a failed search uses the stored query and category again.
    loadPage(lastRequestedLink_);
}

void ChannelDirectoryViewController::addSelectedChannel() {
    const std::optional<int> row = selectedRow();
    if (!page_ || !row) {
        return;
    }
    std::optional<ChannelURL> manifestURL;
    try {
        // The entry's address is resolved against the client's origin, and at() keeps the row
        // within the page.
        manifestURL = page_->channels.at(*row).manifestURL(client_->origin());
    } catch (const std::exception&) {
        // An entry that does not resolve on the directory is not offered for adding.
        return;
    }
    if (addChannel_) {
        addChannel_(*manifestURL);
    }
}

// MARK: Loading

void ChannelDirectoryViewController::loadPage(std::optional<QString> link) {
    // Kept before `link` is moved into the coroutine below, so retry() can ask for it again.
    lastRequestedLink_ = link;
    cancelLoad();
    // The new number makes any earlier load stale, even one whose answer has already arrived but
    // has not been applied.
    const std::uint64_t generation = ++generation_;
    // The page goes first because reloadTable and updateDirectoryState read it: the table empties,
    // and paging and adding are off while loading.
    page_.reset();
    reloadTable();
    updateDirectoryState();
    directoryView_->setDirectoryStatus(true, std::nullopt, false);
    loadTask_ = TaskCancellation::create();
    runLoad(QPointer<ChannelDirectoryViewController>(this), client_, std::move(link), query_,
            category_, generation, loadTask_);
}

// The controller may be deleted while this is suspended, so the parameters are taken by value and
// the controller is reached only through the QPointer.
QCoro::Task<void>
ChannelDirectoryViewController::runLoad(QPointer<ChannelDirectoryViewController> controller,
                                        std::shared_ptr<ChannelDirectoryClient> client,
                                        std::optional<QString> link, QString query,
                                        std::optional<QString> category, std::uint64_t generation,
                                        TaskCancellationHandle cancellation) {
    std::optional<ChannelDirectoryPage> page;
    bool failed = false;
    try {
        // The request goes out from the event loop, so an outcome is never applied inside the
        // call that started the load.
        co_await nextEventLoopTurn(cancellation);
        if (link) {
            QString linkText = *link;
            page = co_await client->load(linkText, cancellation);
        } else {
            std::optional<QString> searchedCategory = category;
            page = co_await client->search(query, searchedCategory, cancellation);
        }
    } catch (...) {
        // Cancellation may land here as well as real failures; the check below drops a cancelled
        // load before it could be shown as a failure.
        failed = true;
    }
    // The null test must come first, since isCurrent is called on the controller. It also has to
    // follow the last co_await, because the controller can go or start another load during each
    // wait.
    if (controller.isNull() || !controller->isCurrent(generation, cancellation)) {
        co_return;
    }
    if (failed) {
        controller->applyFailure();
    } else {
        controller->applyPage(std::move(*page), category);
    }
}

bool ChannelDirectoryViewController::isCurrent(std::uint64_t generation,
                                               const TaskCancellationHandle& cancellation) const {
    // If load 1 is overtaken by load 2, generation_ is 2 and the result of load 1 is refused.
    return !cancellation->isCancelled() && generation == generation_;
}

void ChannelDirectoryViewController::applyPage(ChannelDirectoryPage page,
                                               const std::optional<QString>& category) {
    // Stored first, because fillCategories and reloadTable both read it. The state update comes
    // last, so observers of the notification find the table and the flags complete.
    page_ = std::move(page);
    fillCategories(category);
    reloadTable();
    directoryView_->showDirectoryLoaded(page_->channels.isEmpty());
    loadTask_ = nullptr;
    updateDirectoryState();
}

// Every kind of failure reads the same; the pop-up keeps the last page's categories.
void ChannelDirectoryViewController::applyFailure() {
    // loadPage has already cleared the page, so the table is empty under the failure message and
    // the flags turn out false.
    loadTask_ = nullptr;
    directoryView_->setDirectoryStatus(false, failureMessage, false);
    updateDirectoryState();
}

void ChannelDirectoryViewController::fillCategories(const std::optional<QString>& selected) {
    QComboBox* picker = directoryView_->categoryPicker();
    picker->clear();
    picker->addItem(ChannelDirectoryView::allCategoriesTitle);
    picker->addItems(page_->categories);
    // A searched category that the new page does not list falls back to "All categories". With
    // "Art" and "Music" on the page, "Music" is found at index 2.
    int index = 0;
    if (selected) {
        // Entry 0 is "All categories", never a category of the page.
        for (int entry = 1; entry < picker->count(); ++entry) {
            if (picker->itemText(entry) == *selected) {
                index = entry;
                break;
            }
        }
    }
    picker->setCurrentIndex(index);
}

void ChannelDirectoryViewController::cancelLoad() {
    // The member is cleared before cancel() runs, so anything that cancelling sets off finds no
    // load in progress, and a second call does nothing.
    if (const TaskCancellationHandle task = std::exchange(loadTask_, nullptr)) {
        task->cancel();
    }
}

// MARK: State

void ChannelDirectoryViewController::updateDirectoryState() {
    canGoPrevious_ = page_ && page_->previous.has_value();
    canGoNext_ = page_ && page_->next.has_value();
    canAddChannel_ = page_ && selectedRow().has_value();
    // Posted after all three flags are set, so an observer never reads a mix of old and new
    // values.
    NotificationCenter::defaultCenter().post(stateDidChangeNotification, this);
}

void ChannelDirectoryViewController::deactivateSurface() {
    // Raising the number as well as cancelling means a result already on its way is not applied. A
    // page already loaded stays in the table, and its empty message returns if it has no Channels.
    ++generation_;
    cancelLoad();
    directoryView_->setDirectoryStatus(false, std::nullopt, page_ && page_->channels.isEmpty());
}

bool ChannelDirectoryViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == directoryView_->tableView() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && selectedRow()) {
            addSelectedChannel();
            // The key is consumed, so the table does not act on it too. Without a selected row it
            // goes on to the table.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// MARK: The table

void ChannelDirectoryViewController::reloadTable() {
    QTableWidget* table = directoryView_->tableView();
    reloading_ = true;
    const int rows = page_ ? static_cast<int>(page_->channels.size()) : 0;
    // Otherwise a selection could stay on its row number and then stand for a different Channel.
    table->clearSelection();
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        // loadPage has emptied the table before applyPage fills it, so cells are made anew then; a
        // cell still in place is refilled instead.
        auto* cell = qobject_cast<ChannelDirectoryCellView*>(table->cellWidget(row, 0));
        if (cell == nullptr) {
            cell = new ChannelDirectoryCellView;
            // The table takes ownership of the cell, and of the item set below, and deletes them
            // with their rows.
            table->setCellWidget(row, 0, cell);
        }
        const ChannelDirectoryItem& item = page_->channels.at(row);
        cell->configureDirectoryCell(item);
        // The cell is a widget over an empty item; a screen reader reads the item.
        QTableWidgetItem* accessible = table->item(row, 0);
        if (accessible == nullptr) {
            accessible = new QTableWidgetItem;
            table->setItem(row, 0, accessible);
        }
        accessible->setData(Qt::AccessibleTextRole, ChannelDirectoryCellView::accessibleText(item));
    }
    reloading_ = false;
}

std::optional<int> ChannelDirectoryViewController::selectedRow() const {
    if (!page_) {
        return std::nullopt;
    }
    const QModelIndexList selected = directoryView_->tableView()->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    // Single selection leaves at most one row here. The bounds check keeps a row from outside the
    // current page from reaching addSelectedChannel.
    const int row = selected.first().row();
    if (row < 0 || row >= page_->channels.size()) {
        return std::nullopt;
    }
    return row;
}

} // namespace orrisweave
