/*
 * Shows one transfer of the download list as a row with its file name, progress bar, state and a
 * single button. The owner passes in a transfer through updateTransferRow, and viewOf turns its
 * state into the wording, icon and button title from which the row is filled. Clicks don't use
 * what the row last displayed: performAction looks the transfer up in the service again by id_ and
 * acts on the state it finds. The row holds no transfer of its own, so both its button and its
 * Dismiss item do nothing once the service has gone.
 */
#include "app/interface-views/download_activity_row_view.h"

#include "app/collections/reader_row_label.h"
#include "app/shell/accessible_text_change.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_closure_menu_item.h"
#include "app/shell/reader_symbol_icon.h"
#include "app/shell/reader_text_size.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Gives the row and its button object names that differ by placement; the form is upper case
// without braces.
QString placementText(const ChannelDownloadRow::Identity& id) {
    return id.placementID.toString(QUuid::WithoutBraces).toUpper();
}

// Uses SI units and one decimal in the reader's locale: 1,500,000 bytes reads as 1.5 MB in an
// English one.
QString byteCount(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// An empty action means that the state offers no button; updateTransferRow then hides it.
struct StateView {
    QString status;
    QString icon;
    QString action;
};

// The titles here have to agree with the branches of performAction, which decides separately what
// a click does.
StateView viewOf(const ReaderDownloadService::State& state) {
    using Service = ReaderDownloadService;
    if (const auto* downloading = std::get_if<Service::Downloading>(&state)) {
        QString status = byteCount(downloading->progress.receivedBytes);
        // The total is optional: without it the status is just the bytes received so far.
        if (downloading->progress.expectedBytes) {
            status += u" of "_s + byteCount(*downloading->progress.expectedBytes);
        }
        return {status, u"process-stop"_s, u"Cancel"_s};
    }
    if (std::holds_alternative<Service::Completed>(state)) {
        return {u"Downloaded"_s, u"folder"_s, u"Show in Folder"_s};
    }
    if (const auto* failed = std::get_if<Service::Failed>(&state)) {
        return {u"Failed: "_s + failed->message, u"view-refresh"_s, u"Retry"_s};
    }
    if (std::holds_alternative<Service::Choosing>(state)) {
        return {u"Choose a destination…"_s, {}, {}};
    }
    // Whatever state was not matched above reads as cancelled, so a new kind of state needs its
    // own branch before this one.
    return {u"Cancelled"_s, u"view-refresh"_s, u"Retry"_s};
}

} // namespace

QString transferStatusText(const ReaderDownloadService::State& state) {
    return viewOf(state).status;
}

// Asks the desktop's file manager over D-Bus to select the file, without waiting for the reply. If
// the call fails, for instance because no such service is running, the containing folder is opened
// instead.
void revealDownloadedFile(const QUrl& file) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
        u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    // ShowItems takes a list of URIs and then a startup id, here left empty; the types and order
    // of the arguments form the call's signature.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    // The reply arrives after this function has returned, so the folder is captured by value and
    // the watcher deletes itself when done.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             QDesktopServices::openUrl(folder);
                         }
                         finished->deleteLater();
                     });
}

DownloadFileNameLabel::DownloadFileNameLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

// Eliding in the middle keeps the start of the name and its extension visible. The width is held
// to at least 1, even when the label has no room.
QString DownloadFileNameLabel::shownText(int width) const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(1, width));
}

// A minimum width of zero lets the row become narrower than a long name, which shownText then
// shortens.
QSize DownloadFileNameLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void DownloadFileNameLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                     shownText(area.width()));
}

DownloadActivityRowView::DownloadActivityRowView(ReaderDownloadService* service,
                                                 ChannelDownloadRow::Identity id,
                                                 WindowProvider destinationWindow, QWidget* parent)
    : QWidget(parent), name_(new DownloadFileNameLabel(this)),
      status_(new ReaderRowLabel({}, readerFont(12), 3, QPalette::PlaceholderText, this)),
      progress_(new QProgressBar(this)), action_(new QToolButton(this)),
      separator_(new QFrame(this)), service_(service), id_(id),
      destinationWindow_(std::move(destinationWindow)) {
    setObjectName(u"download-transfer-"_s + placementText(id));
    QFont nameFont = readerFont(13);
    nameFont.setWeight(QFont::Medium);
    name_->setFont(nameFont);
    // Ignored keeps the length of the name from influencing the row's width.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The status keeps its tool tip; its context menu is the row's. The row's layout gives it the
    // height of its lines at the row's width.
    status_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    QSizePolicy statusPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusPolicy.setHeightForWidth(true);
    status_->setSizePolicy(statusPolicy);
    separator_->setObjectName(u"download-transfer-separator"_s);
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Sunken);
    progress_->setObjectName(u"download-transfer-progress"_s);
    progress_->setTextVisible(false);
    action_->setObjectName(u"download-transfer-action-"_s + placementText(id));
    action_->setAutoRaise(true);
    action_->setFixedSize(24, 24);
    connect(action_, &QToolButton::clicked, this, &DownloadActivityRowView::performAction);
    // Tab stops at the state after the action, so that the text of a failure can be read.
    status_->setFocusPolicy(Qt::TabFocus);
    setTabOrder(action_, status_);
    // Hidden controls keep their place, so rows do not jump as states change.
    for (QWidget* kept : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(action_)}) {
        QSizePolicy policy = kept->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        kept->setSizePolicy(policy);
    }
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(progress_, 1);
    controls->addWidget(action_);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(3);
    column->addWidget(name_);
    column->addLayout(controls);
    column->addWidget(status_);
    // Rows are told apart by a line along their bottom edge, outside the margins.
    auto* rowLayout = new QVBoxLayout;
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addLayout(column);
    rowLayout->addWidget(separator_);
    setLayout(rowLayout);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Can run many times for the same row, as progress changes, so it replaces everything that depends
// on the state, including the context menu.
void DownloadActivityRowView::updateTransferRow(const ReaderDownloadService::Transfer& transfer) {
    const QString& file = transfer.row.fileName;
    // The Channel's name comes first, then the URL's host; with neither, the tip and accessible
    // name hold the file name alone.
    QString source = transfer.channelName.value_or(transfer.row.url.host().value_or(QString()));
    name_->setText(file);
    // The Channel's name can be very long: tip and name hold its start.
    setPlainToolTip(*name_, source.isEmpty() ? file : file + u'\n' + source);
    const QString named = accessibleText(source.isEmpty() ? file : file + u", "_s + source);
    changeAccessibleName(*name_, named);
    // The row names what its controls are about.
    changeAccessibleName(*this, named);

    const QList<QAction*> menu = actions();
    for (QAction* item : menu) {
        removeAction(item);
        // Deferred deletion keeps an action alive should this update run from within its own
        // trigger.
        item->deleteLater();
    }
    if (!transfer.isActive()) {
        // The action can outlive the row's usefulness to its closure, so the row is checked before
        // use.
        QPointer<DownloadActivityRowView> row(this);
        addAction(new ReaderClosureMenuItem(
            u"Dismiss"_s,
            [row] {
                if (!row.isNull()) {
                    row->dismissTransfer();
                }
            },
            this));
    }
    showProgress(transfer);
    const StateView view = viewOf(transfer.state);
    status_->setText(view.status);
    setPlainToolTip(*status_, view.status);
    // How a transfer ended is said with the row and with the button Tab stops at: why it failed,
    // above all. Progress is not: it changes several times a second.
    const QString outcome = transfer.isActive() ? QString() : accessibleText(view.status);
    changeAccessibleDescription(*this, outcome);
    action_->setVisible(!view.action.isEmpty());
    if (!view.action.isEmpty()) {
        configureTransferAction(view.icon, view.action, file, outcome);
    }
}

void DownloadActivityRowView::showProgress(const ReaderDownloadService::Transfer& transfer) {
    if (const auto* downloading =
            std::get_if<ReaderDownloadService::Downloading>(&transfer.state)) {
        const std::optional<qint64> total = downloading->progress.expectedBytes;
        // QProgressBar counts in int; scale large files down to kilobytes.
        const qint64 scale = total && *total > std::numeric_limits<int>::max() ? 1024 : 1;
        progress_->setRange(0, total ? int(*total / scale) : 0); // 0..0 is indeterminate
        // Set after the range, because QProgressBar ignores a value outside its current range.
        progress_->setValue(total ? int(downloading->progress.receivedBytes / scale) : 0);
        progress_->show();
    } else if (std::holds_alternative<ReaderDownloadService::Completed>(transfer.state)) {
        // A full bar needs no byte counts: one step of one.
        progress_->setRange(0, 1);
        progress_->setValue(1);
        progress_->show();
    } else {
        progress_->hide();
    }
}

void DownloadActivityRowView::configureTransferAction(const QString& icon, const QString& title,
                                                      const QString& fileName,
                                                      const QString& outcome) {
    // The button shows only its icon; its title goes into the tool tip and accessible name,
    // together with the file name.
    action_->setText(QString());
    // The style's image stands in where the desktop's icon theme lacks the symbol.
    action_->setIcon(readerSymbolIcon(icon));
    const QString description = title + u' ' + fileName;
    // Progress updates come often, so the tip is set only when it differs.
    if (const QString tip = plainToolTip(description); action_->toolTip() != tip) {
        action_->setToolTip(tip);
    }
    changeAccessibleName(*action_, description);
    changeAccessibleDescription(*action_,
                                outcome.isEmpty() ? accessibleText(description) : outcome);
}

// The state may have changed since the row was last updated, and the transfer may no longer exist;
// in that case the click is dropped.
void DownloadActivityRowView::performAction() {
    if (service_.isNull()) {
        return;
    }
    const ReaderDownloadService::Transfer* transfer = service_->transfer(id_);
    if (transfer == nullptr) {
        return;
    }
    if (std::holds_alternative<ReaderDownloadService::Downloading>(transfer->state)) {
        service_->cancelDownload(id_);
    } else if (const auto* done = std::get_if<ReaderDownloadService::Completed>(&transfer->state)) {
        // Handled ahead of the retry branch, so a finished file is shown rather than fetched
        // again.
        revealDownloadedFile(done->file);
    } else if (!transfer->isActive()) {
        // Copied first, since the pointer leads to the service's own record, which startDownload
        // may alter while it still needs these values.
        const ChannelDownloadRow row = transfer->row;
        const std::optional<QString> channelName = transfer->channelName;
        // Asked for at the click, because the list can move between the popover and its detached
        // window; without a provider the window is null.
        QPointer<QWidget> window = destinationWindow_ ? destinationWindow_() : nullptr;
        service_->startDownload(row, window, channelName);
    }
}

void DownloadActivityRowView::dismissTransfer() {
    if (!service_.isNull()) {
        service_->dismissDownload(id_);
    }
}

} // namespace orrisweave
