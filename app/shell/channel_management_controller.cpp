/*
 * Drives adding and removing Channels and opening Channel links, with the dialogs attached to one
 * main window. An add goes from the sheet's signal through address checks to an installation
 * coroutine, and finishInstallation() closes the sheet or shows the error, then resets it. Links
 * wait in a queue that stops whenever a dialog is up or an installation runs; resets and closing
 * sheets resume it. A removal picks a Channel in its own sheet and then runs as a coroutine. The
 * coroutines and callbacks hold the controller weakly, since it may be deleted while they wait.
 */
#include "app/shell/channel_management_controller.h"

#include "app/management/channel_link.h"
#include "app/management/channel_manager.h"
#include "app/management/error_description.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_spinner.h"
#include "core/model/canonical_text.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_policy.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

const QString addTitle = u"Add Channel"_s;
const QString addingTitle = u"Adding\u2026"_s;
const QString refusedMessage = u"Channel Could Not Be Added"_s;
// The field holds at most this many characters and cuts whatever goes beyond, so an address
// that fills it may have been cut and is refused rather than added as a different address.
constexpr int addressFieldCapacity = 1'048'576;

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

// The alert for any error: a described one with its recovery suggestion, anything else with the
// text errorDescription gives it. `completion` runs when the alert has closed.
void presentError(QWidget* widget, const std::exception_ptr& error,
                  const std::function<void()>& completion = {}) {
    // Rethrowing is how the type of the held error is found. The pointer must not be null; both
    // callers pass an error that was caught or made beforehand.
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& described) {
        presentErrorAlert(widget, described, completion);
    } catch (...) {
        presentAlert(widget, ReaderAlert{errorDescription(error), {}, QMessageBox::Warning, {}},
                     [completion](int) {
                         // The completion is optional, and calling an empty std::function would
                         // throw.
                         if (completion) {
                             completion();
                         }
                     });
    }
}

// The removal sheet: the question, the list of Channels and "Remove" / "Cancel".
class ChannelRemovalSheet final : public QDialog {
public:
    ChannelRemovalSheet(QComboBox* list, QWidget* parent) : QDialog(parent) {
        setObjectName(u"remove-channel-sheet"_s);
        setWindowTitle(u"Remove Channel"_s);
        auto* layout = new QVBoxLayout(this);
        QLabel* message = plainLabel(u"Remove Channel?"_s, this);
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        layout->addWidget(message);
        layout->addWidget(plainLabel(u"This removes the selected Channel from your computers "
                                     u"using sync and deletes its saved content from this "
                                     u"computer."_s,
                                     this));
        // The list arrives without a parent. From here the sheet owns it, and it lives as long as
        // the sheet does.
        list->setParent(this);
        layout->addWidget(list);
        // The list shows as much of a long entry as its width allows; the chosen one is named
        // whole below it, wrapped between its words, and in its tool tip.
        QLabel* chosen = plainLabel(list->currentText(), this);
        chosen->setObjectName(u"remove-channel-chosen"_s);
        chosen->setForegroundRole(QPalette::PlaceholderText);
        // The label's width hint is ignored, so a long name wraps within the sheet instead of
        // widening it.
        chosen->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(chosen);
        const auto showChosen = [list, chosen] {
            chosen->setText(list->currentText());
            setPlainToolTip(*list, list->currentText());
        };
        // The list already has its selection and emits no change for it, so the first text and
        // tool tip are set by hand.
        showChosen();
        connect(list, &QComboBox::currentIndexChanged, this, showChosen);
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* remove = buttons->addButton(u"Remove"_s, QDialogButtonBox::AcceptRole);
        remove->setObjectName(u"remove-channel-button"_s);
        remove->setDefault(true);
        QPushButton* cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
        cancel->setObjectName(u"remove-channel-cancel"_s);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        // However long the names, the sheet is no wider than the window it is attached to.
        if (parent != nullptr) {
            // The floor keeps the list's minimum width usable in a small window. With the list at
            // 420, a window 1,000 wide allows max(468, 952) = 952, and one 400 wide allows
            // max(468, 352) = 468.
            setMaximumWidth(std::max(list->minimumWidth() + 2 * sheetMargin,
                                     parent->window()->width() - 2 * sheetMargin));
        }
    }

private:
    static constexpr int sheetMargin = 24;
};

} // namespace

ChannelAddSheet::ChannelAddSheet(QWidget* parent)
    : QDialog(parent), addressField_(new QLineEdit(this)), addButton_(new QPushButton(this)),
      cancelButton_(new QPushButton(this)), progress_(new ReaderSpinner(this)) {
    setObjectName(u"add-channel-sheet"_s);
    setWindowTitle(u"Add Channel"_s);
    auto* layout = new QVBoxLayout(this);
    QLabel* prompt = plainLabel(u"Enter the HTTPS address of a Channel."_s, this);
    // The prompt names the field to a screen reader.
    prompt->setBuddy(addressField_);
    layout->addWidget(prompt);
    addressField_->setObjectName(u"add-channel-address"_s);
    addressField_->setPlaceholderText(u"https://"_s);
    addressField_->setMinimumWidth(420);
    addressField_->setMaxLength(addressFieldCapacity);
    layout->addWidget(addressField_);
    auto* buttons = new QDialogButtonBox(this);
    addButton_->setObjectName(u"add-channel-button"_s);
    addButton_->setText(addTitle);
    addButton_->setDefault(true);
    cancelButton_->setObjectName(u"add-channel-cancel"_s);
    cancelButton_->setText(u"Cancel"_s);
    // Focus passing through Cancel (the field and the add button are disabled while adding)
    // would otherwise make it the default button for the next address.
    cancelButton_->setAutoDefault(false);
    // With ActionRole, neither button makes the box emit accepted or rejected. The sheet therefore
    // stays open after a click, and the controller decides when it closes.
    buttons->addButton(addButton_, QDialogButtonBox::ActionRole);
    buttons->addButton(cancelButton_, QDialogButtonBox::ActionRole);
    // An installation can take as long as the transfer's timeout: the spinner shows it goes on.
    progress_->setObjectName(u"add-channel-progress"_s);
    progress_->setAccessibleName(u"Adding Channel"_s);
    progress_->hide();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progress_, 0, Qt::AlignVCenter);
    bottom->addWidget(buttons, 1);
    layout->addLayout(bottom);
    connect(addButton_, &QPushButton::clicked, this, &ChannelAddSheet::addRequested);
    connect(cancelButton_, &QPushButton::clicked, this, &ChannelAddSheet::cancelRequested);
}

// Escape and the window's close button end up here. The sheet only reports the wish; the
// controller cancels a running installation first and then closes the sheet with done().
void ChannelAddSheet::reject() {
    Q_EMIT cancelRequested();
}

// One sheet serves all additions. Text left in it by a cancelled attempt is still there at the
// next opening; a successful addition clears it.
ChannelManagementController::ChannelManagementController(QWidget* window, QObject* parent)
    : QObject(parent), window_(window), addSheet_(new ChannelAddSheet(window)) {
    addSheet_->setWindowModality(Qt::WindowModal);
    connect(addSheet_, &ChannelAddSheet::addRequested, this,
            &ChannelManagementController::completeAddChannel);
    connect(addSheet_, &ChannelAddSheet::cancelRequested, this,
            &ChannelManagementController::cancelAddChannel);
}

ChannelManagementController::~ChannelManagementController() = default;

void ChannelManagementController::addChannel() {
    if (!window_ || !addSheet_ || hasAttachedSheet(window_) || isBusy()) {
        return;
    }
    addSheet_->addButton()->setDefault(true);
    addSheet_->open();
    addSheet_->addressField()->setFocus();
}

void ChannelManagementController::addChannelWithURL(const ChannelURL& url) {
    // The same guards as in addChannel(), but needed before setText(): otherwise a link could
    // overwrite the address in a sheet that is open or still installing.
    if (!window_ || !addSheet_ || hasAttachedSheet(window_) || isBusy()) {
        return;
    }
    addSheet_->addressField()->setText(url.absoluteString());
    addChannel();
}

void ChannelManagementController::refuseAddress(const QString& detail) {
    presentAlert(addSheet_, ReaderAlert{refusedMessage, detail, QMessageBox::Warning, {u"OK"_s}},
                 [controller = QPointer(this)](int) {
                     // The alert can close after the controller is gone, hence the weak pointer.
                     if (controller) {
                         controller->focusAddressField();
                     }
                 });
}

void ChannelManagementController::completeAddChannel() {
    if (isBusy() || !addSheet_) {
        return;
    }
    // Measured before trimming, because the field cuts the raw text. A length of 1,048,575 goes
    // on, while 1,048,576 is refused even if part of it is blank space.
    if (addSheet_->addressField()->text().size() >= addressFieldCapacity) {
        refuseAddress(u"The address is too long. Enter an address shorter than "
                      u"1,048,576 characters."_s);
        return;
    }
    const QString text = trimmedWhitespaceAndNewlines(addSheet_->addressField()->text());
    std::optional<ChannelURL> url = ChannelURL::parse(text);
    bool acceptable = url.has_value();
    if (acceptable) {
        // An address that parses may still break the Channel rules. The policy reports that by
        // throwing, and both cases end in the same message.
        try {
            ChannelURLPolicy::validate(*url);
        } catch (const DescribedError&) {
            acceptable = false;
        }
    }
    if (!acceptable) {
        refuseAddress(u"Enter a valid HTTPS Channel address without credentials or a fragment."_s);
        return;
    }
    // Recorded before the coroutine starts, since that runs at once and may finish within the
    // call; finishInstallation() ignores a result whose number is not the recorded one. Each
    // attempt takes a new number.
    installAttempt_ = InstallAttempt{++lastAttempt_, TaskCancellation::create()};
    setSheetBusy(true);
    runInstallation(QPointer<ChannelManagementController>(this), std::move(*url),
                    installAttempt_->id, installAttempt_->cancellation);
}

QCoro::Task<void>
ChannelManagementController::runInstallation(QPointer<ChannelManagementController> controller,
                                             ChannelURL url, std::uint64_t attempt,
                                             TaskCancellationHandle cancellation) {
    // Works through the weak pointer alone, as the controller may be deleted during the await. The
    // number and the cancellation handle are passed by value for the same reason.
    if (!controller) {
        co_return;
    }
    std::exception_ptr failure;
    QPointer<ChannelManager> manager = controller->channelManager_;
    // Without a manager the attempt ends as a cancellation, and finishInstallation() still runs,
    // so the sheet does not stay busy.
    if (!manager) {
        failure = std::make_exception_ptr(TaskCancelledError());
    } else {
        try {
            QCoro::Task<ChannelInstallationResult> installation =
                manager->installChannel(std::move(url), std::move(cancellation));
            static_cast<void>(co_await std::move(installation));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (controller) {
        controller->finishInstallation(attempt, failure);
    }
}

void ChannelManagementController::finishInstallation(std::uint64_t attempt,
                                                     const std::exception_ptr& error) {
    // A result that belongs to no current attempt must not reset the sheet under a newer one.
    if (!installAttempt_ || installAttempt_->id != attempt) {
        return;
    }
    // Read now, because the reset below drops the attempt. A cancelled installation that succeeded
    // anyway neither clears the field nor closes the sheet, and a failure after Cancel shows no
    // alert.
    const bool cancelled = installAttempt_->cancellation->isCancelled();
    if (!error) {
        if (addSheet_ && !cancelled) {
            addSheet_->addressField()->clear();
            addSheet_->done(addedResultCode);
        }
    } else if (!cancelled && !isCancellation(error)) {
        // The error belongs over the sheet while that is open, so the user can correct the
        // address; otherwise it goes over the main window.
        QWidget* anchor =
            addSheet_ && addSheet_->isVisible() ? static_cast<QWidget*>(addSheet_) : window_.data();
        presentError(anchor, error, [controller = QPointer(this)] {
            if (controller) {
                controller->focusAddressField();
            }
        });
    }
    // Reached on success, failure and cancellation alike, so the field and button come back each
    // time.
    resetAddChannelSheet();
    Q_EMIT installationEnded();
}

void ChannelManagementController::cancelAddChannel() {
    if (installAttempt_) {
        // The attempt keeps its place until the installation has ended and reset the sheet.
        installAttempt_->cancellation->cancel();
    }
    if (addSheet_ && addSheet_->isVisible()) {
        // Closes through done() and not reject(), which is overridden to emit cancelRequested and
        // would lead straight back here.
        addSheet_->QDialog::done(QDialog::Rejected);
    }
}

void ChannelManagementController::resetAddChannelSheet() {
    installAttempt_.reset();
    setSheetBusy(false);
    // Last on purpose: the queue does not move while the controller is busy, and the next link may
    // open this very sheet, which must be usable again by then.
    processPendingChannelLinks();
}

void ChannelManagementController::focusAddressField() {
    if (!addSheet_ || !addSheet_->isVisible()) {
        return;
    }
    QLineEdit* field = addSheet_->addressField();
    field->setFocus(Qt::OtherFocusReason);
    // With the whole address selected, typing replaces it.
    field->selectAll();
}

void ChannelManagementController::setSheetBusy(bool busy) {
    if (!addSheet_) {
        return;
    }
    // Cancel is left enabled, as it is the way to stop a running installation.
    addSheet_->addressField()->setEnabled(!busy);
    addSheet_->addButton()->setEnabled(!busy);
    addSheet_->addButton()->setText(busy ? addingTitle : addTitle);
    ReaderSpinner* progress = addSheet_->progress();
    progress->setVisible(busy);
    if (busy) {
        progress->startAnimation();
    } else {
        progress->stopAnimation();
    }
}

void ChannelManagementController::openChannelLinks(const QStringList& links) {
    // The filter goes on the application object and sees the events of all its objects, so it is
    // installed once, when the first links arrive.
    if (!observesSheetEnd_) {
        // Every sheet of the main window that closes, whoever opened it, resumes the queue.
        qApp->installEventFilter(this);
        observesSheetEnd_ = true;
    }
    pendingLinks_.append(links);
    processPendingChannelLinks();
}

bool ChannelManagementController::eventFilter(QObject* watched, QEvent* event) {
    // Picks out a window-modal window being hidden whose parent lies in the main window. The
    // isWidgetType() test makes the cast below valid.
    if (event->type() == QEvent::Hide && window_ && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowModality() == Qt::WindowModal &&
            widget->parentWidget() && widget->parentWidget()->window() == window_) {
            // Deferred to the event loop: a QDialog hides before it emits finished, so the
            // handlers of its result run first and the queue resumes after them.
            QTimer::singleShot(0, this, &ChannelManagementController::processPendingChannelLinks);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ChannelManagementController::processPendingChannelLinks() {
    if (!window_ || hasAttachedSheet(window_) || isBusy()) {
        return;
    }
    while (!pendingLinks_.isEmpty()) {
        // Taken off the queue before it is handled, so a link that ends in an alert is not tried
        // again. Take links A (already followed), B (new) and C: A selects its Channel, B opens
        // the add sheet and stops the loop, and C waits until that sheet has closed.
        const QString link = pendingLinks_.takeFirst();
        if (!handleLink(link)) {
            return;
        }
    }
}

// True lets the queue go on to the next link. False stops it, because this link has put up an
// alert or the add sheet.
bool ChannelManagementController::handleLink(const QString& link) {
    std::optional<ChannelLink> parsed;
    try {
        parsed = ChannelLink::parse(link);
    } catch (const DescribedError& error) {
        presentErrorAlert(window_, error);
        return false;
    }
    // A launch link is done at this point; the test has to come before the address is dereferenced
    // below.
    if (parsed->isLaunch()) {
        return true;
    }
    const ChannelURL& address = *parsed->channelURL();
    const std::optional<QUuid> followed =
        channelManager_ ? channelManager_->channelIDForInstallURL(address) : std::nullopt;
    if (!followed) {
        addSheet_->addressField()->setText(address.absoluteString());
        addChannel();
        return false;
    }
    try {
        channelManager_->selectChannel(*followed, std::nullopt);
    } catch (...) {
        channelManager_->presentError(std::current_exception());
    }
    // A failed selection may have put up an alert through the manager. The next link then waits
    // for it to close.
    return !hasAttachedSheet(window_);
}

void ChannelManagementController::browseChannels() {
    if (channelManager_) {
        channelManager_->setSidebarSelection(ChannelSidebarSelection::directory());
    }
}

// Returns a list without a parent, which the caller must give to a widget. Entries stand in the
// order of `channels`, so an index in the list is also an index in the vector; deleteChannel()
// relies on this.
QComboBox*
ChannelManagementController::makeChannelList(const std::vector<Channel>& channels) const {
    auto* list = new QComboBox();
    list->setObjectName(u"remove-channel-list"_s);
    list->setMinimumWidth(420);
    // Its width is the sheet's, not that of its longest entry.
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const Channel& channel : channels) {
        const QString entry = channel.name + u" \u2014 "_s + channel.url.absoluteString();
        list->addItem(entry);
        list->setItemData(list->count() - 1, plainToolTip(entry), Qt::ToolTipRole);
    }
    // QComboBox selects its first entry when it is filled, so these early returns leave the first
    // Channel chosen. Otherwise the Channel being read is preselected.
    if (!channelManager_ || channelManager_->isShowingWelcomeOrDirectory() ||
        !channelManager_->library()) {
        return list;
    }
    const std::optional<ChannelNavigationLocation> location =
        channelManager_->library()->activeLocation();
    if (!location) {
        return list;
    }
    for (std::size_t index = 0; index < channels.size(); ++index) {
        if (channels[index].id == location->channelID) {
            list->setCurrentIndex(static_cast<int>(index));
        }
    }
    return list;
}

void ChannelManagementController::deleteChannel() {
    if (!window_ || !channelManager_) {
        return;
    }
    // A copy, also captured by the handler below. If the manager's Channels change while the sheet
    // is open, the chosen index still leads to the Channel the user saw, and the removal goes by
    // its id.
    const std::vector<Channel> channels = channelManager_->channels();
    if (channels.empty()) {
        presentAlert(window_, ReaderAlert{u"No Channels to Remove"_s,
                                          u"Add a Channel before trying to remove one."_s,
                                          QMessageBox::Information,
                                          {u"OK"_s}});
        return;
    }
    QComboBox* list = makeChannelList(channels);
    auto* sheet = new ChannelRemovalSheet(list, window_);
    const QPointer<ChannelManagementController> controller(this);
    // The list is a child of the sheet and therefore still exists when the sheet emits finished.
    // An index of -1, no selection, is turned away before it is used.
    connect(sheet, &QDialog::finished, this, [controller, list, channels](int result) {
        if (!controller || result != QDialog::Accepted || !controller->channelManager_) {
            return;
        }
        const int index = list->currentIndex();
        if (index < 0 || static_cast<std::size_t>(index) >= channels.size()) {
            return;
        }
        runRemoval(controller, channels[static_cast<std::size_t>(index)].id);
    });
    ReaderSheetTracker::forWindow(window_).present(sheet);
}

QCoro::Task<void>
ChannelManagementController::runRemoval(QPointer<ChannelManagementController> controller,
                                        QUuid channelID) {
    try {
        // Needs no check first: the caller has just tested the controller and its manager, and the
        // task starts at once. After the await the controller may be gone, so the handler tests it
        // before showing the error.
        QCoro::Task<void> removal = controller->channelManager_->removeChannel(channelID);
        co_await std::move(removal);
    } catch (...) {
        if (controller) {
            presentError(controller->window_, std::current_exception());
        }
    }
}

} // namespace orrisweave
