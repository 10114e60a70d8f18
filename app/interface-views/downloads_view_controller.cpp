#include "app/interface-views/downloads_view_controller.h"

#include "app/shell/reader_action_button.h"
#include "core/model/notification_center.h"
#include "core/reading/download_resolver.h"
#include "core/reading/event_date_formatter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QStackedLayout>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

enum Column { nameColumn, modifiedColumn, typeColumn, actionColumn, columnCount };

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

QTableWidgetItem* textItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setToolTip(text.toHtmlEscaped());
    return item;
}

// The Download button at its own small size, centred in its cell.
QWidget* actionCell(QPushButton* button) {
    auto* cell = new QWidget;
    button->setAttribute(Qt::WA_MacSmallSize);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont font = button->font();
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() - 1);
    }
    button->setFont(font);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(button, 0, Qt::AlignCenter);
    return cell;
}

} // namespace

DownloadsViewController::DownloadsViewController(ReaderDownloadService* service, QWidget* parent)
    : QWidget(parent), service_(service), table_(new QTableWidget(0, 4, this)),
      emptyLabel_(new QLabel(noFilesMessage, this)) {
    table_->setObjectName(u"downloads-list"_s);
    table_->setAccessibleName(u"Files available to download"_s);
    table_->setHorizontalHeaderLabels({u"File name"_s, u"Date modified"_s, u"Type"_s, QString()});
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(32);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setWordWrap(false);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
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
    table_->viewport()->installEventFilter(this);
    table_->installEventFilter(this);
    emptyLabel_->setObjectName(u"downloads-empty-state"_s);
    emptyLabel_->setTextFormat(Qt::PlainText);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    layout->addWidget(emptyLabel_);
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            &DownloadsViewController::selectionChanged);
    NotificationCenter::defaultCenter().observe(
        ReaderDownloadService::didChange, service, this,
        [this](const Notification&) { refreshActionButtons(); });
    updateEmptyState();
}

void DownloadsViewController::showDownloads(const ChannelReadingPresentation& presentation) {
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
                    const ChannelReadingPresentation pending = *controller->pendingPresentation_;
                    controller->pendingPresentation_.reset();
                    controller->showDownloads(pending);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    pendingPresentation_.reset();
    std::vector<ChannelDownloadRow> rows;
    bool resolved = true;
    try {
        rows = ChannelDownloadResolver::validateDownloadBindings(*presentation.snapshot(),
                                                                 presentation.view());
    } catch (...) {
        resolved = false;
    }
    showRows(std::move(rows), presentation.location().selectedPlacementID(),
             presentation.snapshot()->channel.name);
    emptyLabel_->setText(resolved ? noFilesMessage : unresolvedMessage);
}

void DownloadsViewController::showRows(std::vector<ChannelDownloadRow> rows,
                                       std::optional<QUuid> selectedPlacement,
                                       std::optional<QString> channelName) {
    shown_ = true;
    channelName_ = std::move(channelName);
    rows_ = std::move(rows);
    shownSelection_ = selectedPlacement;
    emptyLabel_->setText(noFilesMessage);
    restoring_ = true;
    reloadTable();
    selectPlacement(shownSelection_);
    restoring_ = false;
    updateEmptyState();
}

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
    }
    // The Download buttons sit in cells that Tab does not reach: Return downloads the current
    // row, as its button would (and not while its button is disabled).
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && table_->currentIndex().isValid()) {
            const QWidget* cell = table_->cellWidget(table_->currentIndex().row(), actionColumn);
            auto* button = cell != nullptr ? cell->findChild<ReaderActionButton*>() : nullptr;
            if (button != nullptr && button->isEnabled()) {
                button->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DownloadsViewController::columnResized(int column, int newSize) {
    if (column == nameColumn) {
        return;
    }
    // The header knows one minimum for all columns; each column keeps its own here.
    if (newSize < columnWidths[column].minimum) {
        table_->setColumnWidth(column, columnWidths[column].minimum);
        return;
    }
    fitNameColumn();
}

void DownloadsViewController::deactivateSurface() {
    shown_ = false;
    pendingPresentation_.reset();
}

void DownloadsViewController::reloadTable() {
    table_->clearContents();
    table_->setRowCount(int(rows_.size()));
    // Medium date and short time, in the reader's locale and time zone.
    const ChannelEventDateFormatter dateFormatter(
        QLocale(), QTimeZone::systemTimeZone(), ChannelEventDateFormatter::Style::medium,
        ChannelEventDateFormatter::Style::shortStyle,
        ChannelEventDateFormatter::Calendar::localeDefault);
    for (int index = 0; index < int(rows_.size()); ++index) {
        const ChannelDownloadRow& row = rows_[size_t(index)];
        table_->setItem(index, nameColumn, textItem(row.fileName));
        const QString modified =
            row.modifiedAt ? dateFormatter.string(*row.modifiedAt) : noDateDash;
        table_->setItem(index, modifiedColumn, textItem(modified));
        table_->setItem(index, typeColumn, textItem(row.fileType.value_or(noDateDash)));
        QPointer<DownloadsViewController> controller(this);
        const ChannelDownloadRow copy = row;
        auto* button = new ReaderActionButton(u"Download"_s, [controller, copy] {
            if (!controller.isNull()) {
                controller->downloadRow(copy);
            }
        });
        button->setObjectName(u"download-"_s + placementText(row.id.placementID));
        button->setAccessibleName(u"Download "_s + row.fileName);
        const ReaderDownloadService::Transfer* transfer =
            service_.isNull() ? nullptr : service_->transfer(row.id);
        button->setEnabled(transfer == nullptr || !transfer->isActive());
        table_->setCellWidget(index, actionColumn, actionCell(button));
    }
}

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
    if (!selected.isEmpty() && selected.first().row() < int(rows_.size())) {
        placement = rows_[size_t(selected.first().row())].id.placementID;
    }
    if (!channelManager_) {
        return;
    }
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
            controller->restoring_ = true;
            controller->selectPlacement(controller->shownSelection_);
            controller->restoring_ = false;
        },
        Qt::QueuedConnection);
}

void DownloadsViewController::refreshActionButtons() {
    for (int index = 0; index < int(rows_.size()) && !service_.isNull(); ++index) {
        const QWidget* cell = table_->cellWidget(index, actionColumn);
        auto* button = cell != nullptr ? cell->findChild<ReaderActionButton*>() : nullptr;
        if (button != nullptr) {
            const ReaderDownloadService::Transfer* transfer =
                service_->transfer(rows_[size_t(index)].id);
            button->setEnabled(transfer == nullptr || !transfer->isActive());
        }
    }
}

void DownloadsViewController::downloadRow(const ChannelDownloadRow& row) {
    if (!service_.isNull()) {
        service_->startDownload(row, QPointer<QWidget>(window()), channelName_);
    }
}

void DownloadsViewController::updateEmptyState() {
    table_->setVisible(!rows_.empty());
    emptyLabel_->setVisible(rows_.empty());
}

} // namespace orrisweave
