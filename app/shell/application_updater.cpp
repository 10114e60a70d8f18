/*
 * Runs the update check from menu click to dialog. ApplicationUpdater owns the menu item and, when
 * updates are on, a controller; a click goes to the controller, whose coroutine fetches the feed
 * and then its signature, verifies, parses and compares versions. The outcome, a newer release,
 * none or an error, becomes one message box. The checking_ flag allows one check at a time and
 * also decides whether the item is enabled, so the item is refreshed when a check starts and when
 * checkFinished arrives.
 */
#include "app/shell/application_updater.h"

#include "app/shell/reader_sheets.h"
#include "core/model/url_error.h"
#include "core/network/http_transfer.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// Body limits handed to fetch(): 65,536 bytes for the feed and 1,024 for the signature.
constexpr qint64 maximumFeedBytes = 64 * 1024;
constexpr qint64 maximumSignatureBytes = 1024;
constexpr double updateTimeoutSeconds = 30;
const QString updateItemName = u"check-for-app-updates"_s;

// The first variable counts by its mere presence, whatever its value. The second must be exactly
// "1"; "0" or "true" leaves updates on.
bool updatesSwitchedOff(const QProcessEnvironment& environment) {
    if (environment.isEmpty()) {
        return false;
    }
    return environment.contains(u"XCTestConfigurationFilePath"_s) ||
           (environment.contains(u"ORRISWEAVE_DISABLE_APP_UPDATES"_s) &&
            environment.value(u"ORRISWEAVE_DISABLE_APP_UPDATES"_s) == u"1"_s);
}

QMessageBox* updateDialog(QWidget* parent, const QString& text, const QString& details) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(u"app-update-dialog"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->setWindowTitle(u"Software Update"_s);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // Set before the loop below, because QMessageBox creates the label for this text only when it
    // is given some; the loop would miss a label made later.
    box->setInformativeText(details);
    // The notes come from the feed: shown as written, never as markup with live links.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    return box;
}

// The window a menu belongs to. A menu is a pop-up window of its own, so its own window() would
// put the outcome's dialog over the closed menu instead of over the reader window.
QWidget* windowOfMenu(QMenu* menu) {
    // Climbs from a submenu through its parent menus to the first widget that is not a menu. A
    // menu without such a parent gives null, and the dialog then stands alone.
    QWidget* widget = menu;
    while (qobject_cast<QMenu*>(widget) != nullptr) {
        widget = widget->parentWidget();
    }
    return widget != nullptr ? widget->window() : nullptr;
}

} // namespace

ApplicationUpdateController::ApplicationUpdateController(ApplicationUpdateSettings settings,
                                                         QString currentVersion,
                                                         ChannelTransferConfiguration transfer)
    : settings_(std::move(settings)), currentVersion_(std::move(currentVersion)),
      transfer_(std::move(transfer)) {}

void ApplicationUpdateController::checkForUpdates(QWidget* parent) {
    if (checking_) {
        return;
    }
    // Set before runCheck(), because a QCoro task starts at once: with an unusable feed address it
    // can finish inside the call and clear the flag, and setting it afterwards would block later
    // checks.
    checking_ = true;
    runCheck(QPointer<QWidget>(parent));
}

// The window may close while the fetch is awaited. The QPointer then turns null, and the dialog
// opens without a parent, modal to the application.
QCoro::Task<> ApplicationUpdateController::runCheck(QPointer<QWidget> parent) {
    QMessageBox* box = nullptr;
    try {
        const std::optional<ApplicationUpdateFeed> release = co_await fetchNewerRelease();
        if (release) {
            box = updateDialog(parent, u"Orrisweave %1 is available."_s.arg(release->version),
                               release->notes);
            QPushButton* open = box->addButton(u"Open Release Page"_s, QMessageBox::AcceptRole);
            open->setObjectName(u"app-update-open-release"_s);
            box->addButton(u"Later"_s, QMessageBox::RejectRole);
            // Copied for the click handler, which runs long after `release` has gone out of scope.
            const QUrl page = release->releasePage.toQUrl();
            connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
        } else {
            box =
                updateDialog(parent, u"Orrisweave is up to date."_s,
                             u"Version %1 is the newest version available."_s.arg(currentVersion_));
            box->addButton(QMessageBox::Ok);
        }
    } catch (const DescribedError& error) {
        box = updateDialog(parent, u"Unable to check for updates."_s, error.errorDescription());
        box->addButton(QMessageBox::Ok);
    }
    // Cleared before checkFinished is emitted: the updater's slot reads this flag to enable the
    // menu item, and would find it still set the other way round.
    checking_ = false;
    if (parent) {
        // One sheet at a time on the window: the outcome waits for any sheet already up.
        ReaderSheetTracker::forWindow(parent).present(box);
    } else {
        box->open();
    }
    Q_EMIT checkFinished();
}

QCoro::Task<std::optional<ApplicationUpdateFeed>> ApplicationUpdateController::fetchNewerRelease() {
    const std::optional<ChannelURL> feedURL = ChannelURL::parse(settings_.feedURL);
    const std::optional<ChannelURL> signatureURL =
        feedURL ? updateSignatureURL(*feedURL) : std::nullopt;
    // The signature's address is derived from the feed's, so one bad setting leaves both empty and
    // the check ends before any request.
    if (!feedURL || !signatureURL) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::unavailable);
    }
    const QByteArray feed = co_await fetch(*feedURL, maximumFeedBytes);
    const QByteArray signature = co_await fetch(*signatureURL, maximumSignatureBytes);
    // The signature is checked before a byte of the feed is read.
    if (!verifyUpdateSignature(feed, signature, settings_.publicKey)) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::invalidSignature);
    }
    ApplicationUpdateFeed release = ApplicationUpdateFeed::parse(feed);
    // None means "up to date" to runCheck(); failures are thrown, so the two cannot be confused.
    if (!isNewerVersion(release.version, currentVersion_)) {
        co_return std::nullopt;
    }
    co_return release;
}

// Turns transfer errors and any status but 200 into the same "unavailable" error. A 404 counts as
// failure, and so does a 204, although it is a success code in HTTP.
QCoro::Task<QByteArray> ApplicationUpdateController::fetch(const ChannelURL& url, qint64 limit) {
    HTTPTransferOptions options;
    options.configuration = transfer_;
    options.totalTimeout = HTTPTransferOptions::timeoutFromSeconds(updateTimeoutSeconds);
    options.inactivityTimeout = HTTPTransferOptions::timeoutFromSeconds(updateTimeoutSeconds);
    HTTPTransferRequest request{url};
    const HTTPBodyLimit bodyLimit{limit};
    std::optional<HTTPBufferedResponse> response;
    try {
        response = co_await fetchHTTPResponse(std::move(request), std::move(options), bodyLimit);
    } catch (const DescribedError&) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::unavailable);
    }
    if (response->head.statusCode != 200) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::unavailable);
    }
    co_return response->body;
}

ApplicationUpdater::ApplicationUpdater(const QProcessEnvironment& environment,
                                       ApplicationUpdateSettings settings, QString currentVersion,
                                       ChannelTransferConfiguration transfer) {
    // Without a controller the updater still works as an object: the item is installed but
    // disabled, and checkForUpdates() returns at once.
    if (updatesSwitchedOff(environment) || !validateUpdaterConfiguration(settings)) {
        return;
    }
    controller_ = std::make_unique<ApplicationUpdateController>(
        std::move(settings), std::move(currentVersion), std::move(transfer));
    connect(controller_.get(), &ApplicationUpdateController::checkFinished, this,
            &ApplicationUpdater::refreshItem);
}

void ApplicationUpdater::installUpdateMenuItem(QMenu* menu) {
    // The item is looked for among the menu's items, whoever made them.
    const QList<QAction*> items = menu->actions();
    const auto found = std::find_if(items.begin(), items.end(), [](const QAction* action) {
        return action->objectName() == updateItemName;
    });
    QAction* item = found != items.end() ? *found : nullptr;
    if (item == nullptr) {
        item = new QAction(u"Check for &Updates…"_s, menu);
        item->setObjectName(updateItemName);
        const QList<QAction*> actions = menu->actions();
        // With items A, B, C the new one goes before B, giving A, item, B, C. With one item or
        // none there is no second place, and a null position makes insertAction() append.
        menu->insertAction(actions.size() > 1 ? actions.at(1) : nullptr, item);
    }
    // Installing again on the same menu would otherwise add a second connection, and one click
    // would call checkForUpdates() twice. Connections to other receivers stay.
    disconnect(item, &QAction::triggered, this, nullptr);
    const QPointer<QMenu> owner(menu);
    connect(item, &QAction::triggered, this,
            [this, owner] { checkForUpdates(owner ? windowOfMenu(owner) : nullptr); });
    item_ = item;
    refreshItem();
}

void ApplicationUpdater::checkForUpdates(QWidget* parent) {
    if (!controller_) {
        return;
    }
    controller_->checkForUpdates(parent);
    // The check is normally still waiting for the network here, so this disables the item;
    // checkFinished enables it again.
    refreshItem();
}

void ApplicationUpdater::refreshItem() {
    if (item_) {
        item_->setEnabled(isUpdateItemEnabled());
    }
}

bool ApplicationUpdater::isUpdateItemEnabled() const {
    return controller_ && controller_->canCheckForUpdates();
}

} // namespace orrisweave
