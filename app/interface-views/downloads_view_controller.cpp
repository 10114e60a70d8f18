/*
 * Shows a channel view's files in a table with a Download button per row, or a message when there
 * are none. A presentation enters through showDownloads, which resolves its rows and passes them
 * to showRows; that refills the model, restores the selection and chooses between table and
 * message. Buttons are made for the rows on screen and dropped as these scroll away. A row the
 * reader selects is reported to the channel manager, and flags keep selections set by the code
 * from being reported too. Service changes update the buttons and bring the focus back after a
 * download was started.
 */
#include "app/interface-views/downloads_view_controller.h"

#include "app/shell/reader_accessible_cells.h"
#include "app/shell/reader_action_button.h"
#include "app/shell/reader_contrast.h"
#include "app/shell/reader_focused_item_view.h"
#include "core/model/notification_center.h"
#include "core/reading/download_resolver.h"
#include "core/reading/event_date_formatter.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The values index columnWidths and the header titles, so the three must keep the same order, with
// columnCount last.
enum Column { nameColumn, modifiedColumn, typeColumn, actionColumn, columnCount };
constexpr int downloadColumnCount = columnCount;

struct ColumnWidths {
    int initial;
    int minimum;
};
// File name, date modified, type, action.
constexpr ColumnWidths columnWidths[columnCount] = {{300, 140}, {175, 145}, {80, 55}, {100, 95}};

const QString noFilesMessage = u"No files available to download"_s;
const QString unresolvedMessage = u"These files could not be displayed. Refresh the Channel."_s;
const QString noDateDash = u"\u2014"_s;

QString placementText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The Download button at its own small size, centred in its cell.
QWidget* actionCell(QPushButton* button) {
    auto* cell = new QWidget;
    // The table is one stop for Tab: Space on the cell presses the button. A button that Tab
    // reached would catch Shift+Tab and leave the arrows without a row.
    button->setFocusPolicy(Qt::ClickFocus);
    button->setAttribute(Qt::WA_MacSmallSize);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont font = button->font();
    if (font.pointSizeF() > 0) {
        // A font set in pixels reports -1 points and keeps its size.
        font.setPointSizeF(font.pointSizeF() - 1);
    }
    button->setFont(font);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(button, 0, Qt::AlignCenter);
    return cell;
}

} // namespace

// The files as table rows: their texts, formatted when a row is drawn.
class DownloadsViewController::RowsModel final : public QAbstractTableModel {
public:
    explicit RowsModel(QObject* parent) : QAbstractTableModel(parent) {}

    // The model keeps a pointer, not a copy: the vector belongs to the controller and must outlive
    // its use here. After the rows are replaced, setRows has to run again so that the table drops
    // its old indexes. The formatter is rebuilt as well, so a changed locale or time zone takes
    // effect at the next reload.
    void setRows(const std::vector<ChannelDownloadRow>* rows) {
        beginResetModel();
        rows_ = rows;
        // Medium date and short time, in the reader's locale and time zone.
        dateFormatter_ = std::make_unique<ChannelEventDateFormatter>(
            QLocale(), QTimeZone::systemTimeZone(), ChannelEventDateFormatter::Style::medium,
            ChannelEventDateFormatter::Style::shortStyle,
            ChannelEventDateFormatter::Calendar::localeDefault);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || rows_ == nullptr ? 0 : int(rows_->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : downloadColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The action column has no text because a widget fills its cell.
        if (!index.isValid() || index.row() >= rowCount() || index.column() == actionColumn ||
            (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
            return {};
        }
        const QString text = textAt(rows_->at(size_t(index.row())), index.column());
        // Qt tooltips can read their text as HTML, so markup in a file name is escaped; the cell
        // itself gets the plain text.
        return role == Qt::ToolTipRole ? QVariant(text.toHtmlEscaped()) : QVariant(text);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // The action column has no title on screen; a screen reader still says what it holds.
        if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole &&
            section == actionColumn) {
            return u"Download"_s;
        }
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return {};
        }
        static const QString titles[downloadColumnCount] = {u"File name"_s, u"Date modified"_s,
                                                            u"Type"_s, QString()};
        return section >= 0 && section < downloadColumnCount ? titles[section] : QString();
    }

private:
    QString textAt(const ChannelDownloadRow& row, int column) const {
        switch (column) {
        case nameColumn:
            return row.fileName;
        case modifiedColumn:
            return row.modifiedAt ? dateFormatter_->string(*row.modifiedAt) : noDateDash;
        default:
            return row.fileType.value_or(noDateDash);
        }
    }

    const std::vector<ChannelDownloadRow>* rows_ = nullptr;
    std::unique_ptr<ChannelEventDateFormatter> dateFormatter_;
};

DownloadsViewController::DownloadsViewController(ReaderDownloadService* service, QWidget* parent)
    : QWidget(parent), service_(service), model_(new RowsModel(this)),
      table_(new ReaderFocusedItemView<QTableView>(this)),
      emptyLabel_(new QLabel(noFilesMessage, this)) {
    table_->setModel(model_);
    table_->setObjectName(u"downloads-list"_s);
    table_->setAccessibleName(u"Files available to download"_s);
    exposeCellWidgetsToAccessibility(*table_);
    table_->setAlternatingRowColors(true);
    table_->setPalette(withReadableSelectedText(table_->palette()));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table; the arrow keys move within it.
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(32);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setWordWrap(false);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // The header takes one minimum for its sections, so it gets the smallest of the four, 55. A
    // larger value would keep the type column from reaching its own minimum; columnResized holds
    // the others to theirs.
    header->setMinimumSectionSize(columnWidths[typeColumn].minimum);
    for (int column = 0; column < columnCount; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        table_->setColumnWidth(column, columnWidths[column].initial);
    }
    // The action column keeps its width; the name column's follows the table's.
    header->setSectionResizeMode(actionColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(nameColumn, QHeaderView::Fixed);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int newSize) { columnResized(column, newSize); });
    // The viewport reports the resizes and the table itself the key presses, so eventFilter
    // watches both.
    table_->viewport()->installEventFilter(this);
    table_->installEventFilter(this);
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DownloadsViewController::placeActionButtons);
    emptyLabel_->setObjectName(u"downloads-empty-state"_s);
    emptyLabel_->setTextFormat(Qt::PlainText);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setForegroundRole(QPalette::PlaceholderText);
    // In place of the hidden table, Tab stops at the message, so that a screen reader says why
    // there is nothing rather than passing over the view in silence.
    emptyLabel_->setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    layout->addWidget(emptyLabel_);
    // This has to follow setModel, which gives the table a new selection model.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DownloadsViewController::selectionChanged);
    NotificationCenter::defaultCenter().observe(
        ReaderDownloadService::didChange, service, this,
        [this](const Notification&) { refreshActionButtons(); });
    updateEmptyState();
}

void DownloadsViewController::showDownloads(const ChannelReadingPresentation& presentation) {
    // A presentation can arrive while selectionChanged is still inside its call to the channel
    // manager. Refilling the table then would change it in the middle of its own selection signal,
    // so the presentation waits for the event loop. If several arrive, the call already queued
    // shows the last of them.
    if (reportingSelection_) {
        const bool queued = pendingPresentation_.has_value();
        pendingPresentation_ = presentation;
        if (!queued) {
            QPointer<DownloadsViewController> controller(this);
            QMetaObject::invokeMethod(
                this,
                [controller] {
                    if (controller.isNull() || !controller->pendingPresentation_) {
                        return;
                    }
                    // Copied out before the reset, because showDownloads also clears
                    // pendingPresentation_ and a reference into it would dangle.
                    const ChannelReadingPresentation pending = *controller->pendingPresentation_;
                    controller->pendingPresentation_.reset();
                    controller->showDownloads(pending);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // This presentation is newer than one still waiting; a queued call then finds nothing and
    // returns.
    pendingPresentation_.reset();
    if (isShowingRowsOf(presentation)) {
        // An accepted selection presents the view again with the same snapshot: the rows on
        // screen are still the ones it resolves to, and only the selection follows.
        shownSelection_ = presentation.location().selectedPlacementID();
        restoring_ = true;
        selectPlacement(shownSelection_);
        restoring_ = false;
        return;
    }
    std::vector<ChannelDownloadRow> rows;
    bool resolved = true;
    try {
        // An exception leaves the rows empty, so the table is hidden and the label can say that
        // the files could not be displayed instead of that there are none.
        rows = ChannelDownloadResolver::validateDownloadBindings(*presentation.snapshot(),
                                                                 presentation.view());
    } catch (...) {
        resolved = false;
    }
    showRows(std::move(rows), presentation.location().selectedPlacementID(),
             presentation.snapshot()->channel.name);
    // Set after showRows, which clears the source and puts back the default message.
    rowsSource_ = RowsSource{presentation.snapshot(), presentation.view().id};
    emptyLabel_->setText(resolved ? noFilesMessage : unresolvedMessage);
}

bool DownloadsViewController::isShowingRowsOf(
    const ChannelReadingPresentation& presentation) const {
    // Rows given directly to showRows have no source, so the next presentation rebuilds them.
    return shown_ && rowsSource_ && rowsSource_->snapshot == presentation.snapshot() &&
           rowsSource_->view == presentation.view().id;
}

void DownloadsViewController::showRows(std::vector<ChannelDownloadRow> rows,
                                       std::optional<QUuid> selectedPlacement,
                                       std::optional<QString> channelName) {
    shown_ = true;
    rowsSource_.reset();
    channelName_ = std::move(channelName);
    rows_ = std::move(rows);
    shownSelection_ = selectedPlacement;
    emptyLabel_->setText(noFilesMessage);
    // Selecting a row from code sends the same signal as a click; the flag keeps selectionChanged
    // from reporting it to the channel manager.
    restoring_ = true;
    reloadTable();
    selectPlacement(shownSelection_);
    restoring_ = false;
    updateEmptyState();
}

// Gives the name column the width the others leave. With the initial widths the others take 175 +
// 80 + 100 = 355, so a viewport of 700 gives it 345. A viewport of 450 would leave 95, which is
// raised to 140, and the table scrolls sideways.
void DownloadsViewController::fitNameColumn() {
    const int others = table_->columnWidth(modifiedColumn) + table_->columnWidth(typeColumn) +
                       table_->columnWidth(actionColumn);
    const int wanted =
        std::max(table_->viewport()->width() - others, columnWidths[nameColumn].minimum);
    if (table_->columnWidth(nameColumn) != wanted) {
        table_->setColumnWidth(nameColumn, wanted);
    }
}

bool DownloadsViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        fitNameColumn();
        placeActionButtons();
    }
    // The Download buttons sit in cells that Tab does not reach: Return downloads the current
    // row, as its button would (and not while its button is disabled).
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The current row counts here, selected or not; it is -1 when there is none.
        const int row = table_->currentIndex().row();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && row >= 0 && row < int(rows_.size())) {
            const ChannelDownloadRow& file = rows_[size_t(row)];
            if (!isTransferActive(file)) {
                downloadRow(file);
            }
            // The key is used up even when the row's transfer is active, so Return has no other
            // effect on a file row.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DownloadsViewController::columnResized(int column, int newSize) {
    // fitNameColumn sets this column itself, so reacting to it would call back into the same work.
    if (column == nameColumn) {
        return;
    }
    // The header knows one minimum for all columns; each column keeps its own here.
    if (newSize < columnWidths[column].minimum) {
        // Setting the width sends the signal again, and that second call fits the name column. A
        // date column dragged to 120 goes back to 145, and the call with 145 passes this check.
        table_->setColumnWidth(column, columnWidths[column].minimum);
        return;
    }
    fitNameColumn();
}

// While shown_ is false, selection signals are ignored, a waiting focus return is dropped at the
// next service change and the next presentation rebuilds the rows. The present rows stay in the
// table until then.
void DownloadsViewController::deactivateSurface() {
    shown_ = false;
    pendingPresentation_.reset();
    // Only a shown table compares its source; a hidden one keeps no snapshot alive.
    rowsSource_.reset();
}

// buttons_ is keyed by row number, so it must be emptied before placeActionButtons runs: an entry
// from the old rows would make the new row of that number seem to have its button already.
void DownloadsViewController::reloadTable() {
    // The reset releases the rows' cells.
    buttons_.clear();
    model_->setRows(&rows_);
    placeActionButtons();
}

void DownloadsViewController::placeActionButtons() {
    const int count = int(rows_.size());
    // Right after a reset the table may not know where its rows are yet; they all have the same
    // height, so the rows on screen follow from the first one.
    const int rowHeight = std::max(1, table_->verticalHeader()->defaultSectionSize());
    const int first = std::max(0, table_->rowAt(0));
    int last = table_->rowAt(table_->viewport()->height() - 1);
    if (last < 0) {
        // No row was found at the bottom edge: the rows end above it or are not laid out yet. A
        // viewport 320 high with rows of 32 gives 0 + 10 + 1 = 11 from row 0. The cap below turns
        // that into 4 for five rows, and into -1 for none, so no cell is made.
        last = first + table_->viewport()->height() / rowHeight + 1;
    }
    last = std::min(last, count - 1);
    for (auto entry = buttons_.begin(); entry != buttons_.end();) {
        if (entry->first < first || entry->first > last) {
            // A null widget makes the table give up the cell it owns, so a long list does not
            // gather buttons as it scrolls.
            table_->setIndexWidget(model_->index(entry->first, actionColumn), nullptr);
            entry = buttons_.erase(entry);
        } else {
            ++entry;
        }
    }
    for (int row = first; row <= last; ++row) {
        if (!buttons_.contains(row)) {
            table_->setIndexWidget(model_->index(row, actionColumn), makeActionCell(row));
        }
    }
}

QWidget* DownloadsViewController::makeActionCell(int index) {
    const ChannelDownloadRow& row = rows_[size_t(index)];
    QPointer<DownloadsViewController> controller(this);
    // The button holds a copy of its row, since rows_ may be replaced while the button still
    // exists; a click then downloads the file the button was made for.
    auto* button = new ReaderActionButton(u"Download"_s, [controller, copy = row] {
        if (!controller.isNull()) {
            controller->downloadRow(copy);
        }
    });
    button->setObjectName(u"download-"_s + placementText(row.id.placementID));
    button->setAccessibleName(u"Download "_s + row.fileName);
    button->setEnabled(!isTransferActive(row));
    buttons_[index] = button;
    return actionCell(button);
}

// With no service or no transfer for the row the answer is false, which leaves the button enabled.
bool DownloadsViewController::isTransferActive(const ChannelDownloadRow& row) const {
    const ReaderDownloadService::Transfer* transfer =
        service_.isNull() ? nullptr : service_->transfer(row.id);
    return transfer != nullptr && transfer->isActive();
}

// An empty placement, or one that no row has, clears the selection. Callers set restoring_ around
// this so that the change is not taken for the reader's.
void DownloadsViewController::selectPlacement(const std::optional<QUuid>& placement) {
    for (int index = 0; placement && index < int(rows_.size()); ++index) {
        if (rows_[size_t(index)].id.placementID == *placement) {
            table_->selectRow(index);
            return;
        }
    }
    table_->clearSelection();
}

void DownloadsViewController::selectionChanged() {
    if (restoring_ || !shown_) {
        return;
    }
    std::optional<QUuid> placement;
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    // With nothing selected the placement stays empty, and the manager is told that as well.
    if (!selected.isEmpty() && selected.first().row() < int(rows_.size())) {
        placement = rows_[size_t(selected.first().row())].id.placementID;
    }
    if (!channelManager_) {
        return;
    }
    // Makes showDownloads hold back a presentation that the manager sends during this call.
    reportingSelection_ = true;
    const bool changed = channelManager_->setSelectedPlacement(placement);
    reportingSelection_ = false;
    if (changed) {
        return;
    }
    // Not taken: back to what the stored location says, after this selection signal is over.
    QPointer<DownloadsViewController> controller(this);
    QMetaObject::invokeMethod(
        this,
        [controller] {
            if (controller.isNull()) {
                return;
            }
            // shownSelection_ is read when this runs, not when it was queued, so a presentation
            // shown in between decides the selection.
            controller->restoring_ = true;
            controller->selectPlacement(controller->shownSelection_);
            controller->restoring_ = false;
        },
        Qt::QueuedConnection);
}

// Only the rows on screen have buttons; the others take their state when they get one.
void DownloadsViewController::refreshActionButtons() {
    for (const auto& [index, button] : buttons_) {
        if (!button.isNull() && index < int(rows_.size())) {
            button->setEnabled(!isTransferActive(rows_[size_t(index)]));
        }
    }
    // This comes after the loop because returnFocus goes by whether the button is enabled now.
    returnFocus();
}

void DownloadsViewController::downloadRow(const ChannelDownloadRow& row) {
    if (!service_.isNull()) {
        // The focus is noted before the download starts, since the start may disable the button
        // and so move the focus elsewhere.
        rememberFocusFor(row);
        service_->startDownload(row, QPointer<QWidget>(window()), channelName_);
    }
}

int DownloadsViewController::rowIndexOf(const ChannelDownloadRow::Identity& id) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&id](const ChannelDownloadRow& row) { return row.id == id; });
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

void DownloadsViewController::rememberFocusFor(const ChannelDownloadRow& row) {
    focusReturn_.reset();
    const QWidget* focus = QApplication::focusWidget();
    const auto button = buttons_.find(rowIndexOf(row.id));
    const bool onButton = focus != nullptr && button != buttons_.end() && button->second == focus;
    // A download started with the focus elsewhere leaves nothing to return to, and any earlier
    // wait has been cleared above.
    if (onButton || (focus != nullptr && focus == table_)) {
        focusReturn_ = FocusReturn{row.id, onButton};
    }
}

// Disabling the focused button while the dialog is up moves the window's focus on to the next
// row's button, where the window would put it back.
void DownloadsViewController::returnFocus() {
    // Works in steps, one service change at a time. While the destination is being chosen it
    // waits. If the button is enabled after that, the focus goes straight back; otherwise the row
    // takes it, and a download begun from the button keeps waiting until the button is enabled
    // again.
    if (!focusReturn_) {
        return;
    }
    const ReaderDownloadService::Transfer* transfer =
        service_.isNull() ? nullptr : service_->transfer(focusReturn_->row);
    if (transfer != nullptr &&
        std::holds_alternative<ReaderDownloadService::Choosing>(transfer->state)) {
        return;
    }
    const int index = rowIndexOf(focusReturn_->row);
    const auto found = buttons_.find(index);
    QPushButton* button = found == buttons_.end() ? nullptr : found->second.data();
    // The row has gone or the view is hidden, so there is nowhere to return to.
    if (index < 0 || !shown_) {
        focusReturn_.reset();
    } else if (button != nullptr && button->isEnabled() &&
               (focusReturn_->toButton || !focusReturn_->dialogClosed)) {
        // The button, or the table that started the download, takes the focus back.
        QWidget* target = focusReturn_->toButton ? static_cast<QWidget*>(button) : table_;
        // Right after the dialog the focus is put back without a check. Later it goes to the
        // button only if it still rests on this row, so a reader who has moved on is not pulled
        // back.
        if (!focusReturn_->dialogClosed || focusStaysOnRow(index)) {
            target->setFocus(Qt::OtherFocusReason);
        }
        focusReturn_.reset();
    } else if (!focusReturn_->dialogClosed) {
        focusReturn_->dialogClosed = true;
        focusRow(index);
        // For a download started from the table, focus on the row is already the end of it.
        if (!focusReturn_->toButton) {
            focusReturn_.reset();
        }
    } else if (!focusStaysOnRow(index)) {
        // The reader left the row while its button was disabled, which ends the wait.
        focusReturn_.reset();
    }
}

// The row holds the focus while its button cannot.
void DownloadsViewController::focusRow(int index) {
    // NoUpdate moves the current cell without touching the selection, so nothing is reported to
    // the channel manager.
    table_->selectionModel()->setCurrentIndex(model_->index(index, nameColumn),
                                              QItemSelectionModel::NoUpdate);
    table_->setFocus(Qt::OtherFocusReason);
}

bool DownloadsViewController::focusStaysOnRow(int index) const {
    // The window's own focus widget is asked, not the application's, so the answer holds while
    // another window is active.
    return window()->focusWidget() == table_ && table_->currentIndex().row() == index;
}

void DownloadsViewController::updateEmptyState() {
    table_->setVisible(!rows_.empty());
    emptyLabel_->setVisible(rows_.empty());
}

} // namespace orrisweave
