/*
 * Fills the content area with one interface, empty-state text or blank pane at a time, and keeps a
 * bar above it for storage, refresh and sync problems. A change in the manager's reading state
 * runs presentSelection, which picks what to show, makes the interface from its registration on
 * first need, hands it a ContentPresentation and records the revision now on screen. That recorded
 * revision is reported to the manager once the window is really in front of the reader, either at
 * once or on a later window or application event. Registering an interface presents nothing by
 * itself, so a kind registered late appears at the next presentation.
 */
#include "app/shell/content_view_controller.h"

#include "app/management/channel_manager.h"
#include "app/shell/plain_text.h"
#include "app/shell/reader_main_menu.h"
#include "app/shell/reader_url_opener.h"
#include "core/model/notification_center.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

constexpr int emptyStateInset = 20;
constexpr int statusTextSize = 12;

// Syncs the memberships now, or starts sync; does nothing once the manager is gone.
QCoro::Task<void> retrySync(QPointer<ChannelManager> manager) {
    if (manager) {
        QCoro::Task<void> retry = manager->retryMembershipSync();
        co_await std::move(retry);
    }
}

// The installed flag decides whether the text may promise saved content. With the error "Timed
// out." an installed Channel gives "Refresh failed. Saved content is available. Timed out.", while
// one without content gives the download wording followed by the same error.
QString refreshFailureMessage(const QString& error, bool installed) {
    return installed ? u"Refresh failed. Saved content is available. "_s + error
                     : u"Channel content couldn\u2019t download. "_s + error;
}

} // namespace

ContentViewController::ContentViewController(QWidget* parent)
    : QWidget(parent), urlOpener_(std::make_shared<WorkspaceReaderURLOpener>()) {
    // The widgets must exist before presentSelection below, which writes to the labels, the
    // buttons and the stack.
    buildView();
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this] { foregroundVisibilityChanged(); });
    // There is no manager and no registration yet, so this first pass ends at the text asking to
    // choose a Channel.
    presentSelection();
}

ContentViewController::~ContentViewController() {
    // Notifications stop first, so none can start a presentation while the interfaces are being
    // taken down.
    NotificationCenter::defaultCenter().removeObserver(this);
    activeInterface_ = nullptr;
    // The widgets go first, while the interface objects they may call back into still exist.
    for (auto& [kind, entry] : interfaces_) {
        if (entry.interface) {
            // Deleting a child widget also takes it out of its parent, so the base class
            // destructor does not delete it a second time.
            delete entry.interface->widget();
        }
    }
    interfaces_.clear();
}

// Builds the bar and the page stack. The parts are created without a parent; the layouts adopt
// them, and through this widget they are freed.
void ContentViewController::buildView() {
    refreshStatus_ = new QWidget;
    auto* bar = new QHBoxLayout(refreshStatus_);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    refreshLabel_ = plainTextLabel(QString());
    refreshLabel_->setObjectName(u"channel-refresh-status"_s);
    refreshLabel_->setWordWrap(true);
    refreshLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    refreshLabel_->setForegroundRole(QPalette::PlaceholderText);
    QFont statusFont = font();
    statusFont.setPixelSize(statusTextSize);
    refreshLabel_->setFont(statusFont);
    refreshLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refreshRetry_ = new QPushButton(u"Retry"_s);
    refreshRetry_->setObjectName(u"channel-refresh-retry"_s);
    refreshDismiss_ = new QPushButton(u"Dismiss"_s);
    refreshDismiss_->setObjectName(u"channel-refresh-dismiss"_s);
    // A sync that fails mostly wants the account looked at: its dialog is one click away.
    syncAccount_ = new QPushButton(u"Sync Account\u2026"_s);
    syncAccount_->setObjectName(u"channel-sync-account"_s);
    connect(refreshRetry_, &QPushButton::clicked, this, [this] { retryRefresh(); });
    connect(refreshDismiss_, &QPushButton::clicked, this, [this] { dismissRefresh(); });
    connect(syncAccount_, &QPushButton::clicked, this, [this] {
        // The action is looked up again at the click, because it may have been disabled or removed
        // since the button was shown.
        if (QAction* action = syncAccountAction()) {
            action->trigger();
        }
    });
    for (QWidget* part :
         {static_cast<QWidget*>(refreshLabel_), static_cast<QWidget*>(syncAccount_),
          static_cast<QWidget*>(refreshRetry_), static_cast<QWidget*>(refreshDismiss_)}) {
        bar->addWidget(part, part == refreshLabel_ ? 1 : 0, Qt::AlignVCenter);
        // The parts are hidden one by one as well as with the bar, because presentRefreshState
        // shows them separately: the account button has its own condition.
        part->hide();
    }
    refreshStatus_->hide();

    emptyPage_ = new QWidget;
    auto* centred = new QVBoxLayout(emptyPage_);
    centred->setContentsMargins(emptyStateInset, 0, emptyStateInset, 0);
    emptyState_ = plainTextLabel(chooseChannelText.toString());
    emptyState_->setObjectName(u"reader-empty-state"_s);
    emptyState_->setForegroundRole(QPalette::PlaceholderText);
    emptyState_->setAlignment(Qt::AlignCenter);
    emptyState_->setWordWrap(true);
    centred->addWidget(emptyState_, 0, Qt::AlignCenter);
    blankPage_ = new QWidget;

    pageHost_ = new QWidget;
    pageHost_->setObjectName(u"content-pages"_s);
    stack_ = new QStackedLayout(pageHost_);
    // The first widget added to a stacked layout becomes its current one, so the pane starts out
    // blank.
    stack_->addWidget(blankPage_);
    stack_->addWidget(emptyPage_);

    // The interface sits directly under the bar while it shows, at the top otherwise.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(refreshStatus_);
    column->addWidget(pageHost_, 1);
}

// ---- Collaborators

void ContentViewController::setChannelManager(ChannelManager* manager) {
    channelManager_ = manager;
    // Interfaces already made get the new manager before observeChannelManager presents the
    // selection, so none is shown while still holding the old pointer.
    configureInterfaces();
    observeChannelManager();
}

void ContentViewController::setURLOpener(std::shared_ptr<ReaderURLOpener> opener) {
    // Interfaces borrow the opener; one they are still opening a link with must not go away.
    if (urlOpener_) {
        retiredOpeners_.push_back(std::move(urlOpener_));
    }
    urlOpener_ = std::move(opener);
    configureInterfaces();
}

// Both pointers are borrowed and either may be null. They are gathered afresh on each call, and an
// interface holds them until its next configure.
ContentServices ContentViewController::services() const {
    return {channelManager_.data(), urlOpener_.get()};
}

// Does nothing while no handler has been set.
void ContentViewController::addChannel() const {
    if (addChannel_) {
        addChannel_();
    }
}

void ContentViewController::addDirectoryChannel(const ChannelURL& manifestURL) const {
    if (addDirectoryChannel_) {
        addDirectoryChannel_(manifestURL);
    }
}

void ContentViewController::observeChannelManager() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Dropping the earlier registrations first stops notifications from a replaced manager and
    // keeps a repeated call from handling each one twice.
    center.removeObserver(this);
    if (channelManager_) {
        // A change of refresh state redraws the bar alone and leaves the interface below
        // untouched; a change of reading state presents the whole selection again.
        center.observe(QString(ChannelManager::refreshStateDidChangeNotification), channelManager_,
                       this, [this](const Notification&) { presentRefreshState(); });
        center.observe(
            QString(ChannelManager::readingStateDidChangeNotification), channelManager_, this,
            [this](const Notification& notification) {
                // The flag reaches an interface only when a view of a Channel is presented; the
                // pages and the Home page are shown without it.
                presentSelection(
                    notification.payload.value(QString(ChannelManager::answersRequestedRefreshKey))
                        .toBool());
            });
    }
    presentSelection();
}

void ContentViewController::configureInterfaces() {
    const ContentServices current = services();
    // Interfaces not made yet are passed over, since activate configures them when it embeds their
    // widget.
    for (auto& [kind, entry] : interfaces_) {
        if (entry.interface) {
            entry.interface->configure(current);
        }
    }
}

// ---- Interfaces

void ContentViewController::registerInterface(ContentInterfaceRegistration registration) {
    const auto existing = interfaces_.find(registration.kind);
    if (existing != interfaces_.end()) {
        // Once the interface exists, a new registration for its kind is dropped and the existing
        // one stays in use.
        if (!existing->second.interface) {
            existing->second.registration = std::move(registration);
        }
        return;
    }
    // The kind is copied out first: the emplace below moves the registration, and the key must not
    // be read from a moved-from object.
    ContentInterfaceKind kind = registration.kind;
    interfaces_.emplace(std::move(kind), Entry{std::move(registration), nullptr});
}

std::optional<ContentInterfaceKind> ContentViewController::activeInterfaceKind() const {
    return activeInterface_ ? activeKind_ : std::nullopt;
}

// A lookup that makes nothing: null means either that the kind is not registered or that its
// interface has not been needed yet.
ContentInterface* ContentViewController::madeInterface(const ContentInterfaceKind& kind) const {
    const auto found = interfaces_.find(kind);
    return found == interfaces_.end() ? nullptr : found->second.interface.get();
}

ContentViewController::Entry* ContentViewController::entryFor(const ContentInterfaceKind& kind) {
    const auto found = interfaces_.find(kind);
    // A registration without a factory counts as no registration, so callers have a single failure
    // to handle.
    if (found == interfaces_.end() || !found->second.registration.make) {
        return nullptr;
    }
    return &found->second;
}

// Makes the interface if needed, embeds its widget and brings it to the front; the caller then
// calls show on it. Null means that the kind has no usable registration or its factory returned
// nothing. In that case the previous interface is still active, and the callers replace it with
// the empty state.
ContentInterface* ContentViewController::activate(const ContentInterfaceKind& kind) {
    Entry* entry = entryFor(kind);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!entry->interface) {
        entry->interface = entry->registration.make();
        // The entry stays empty after a failed factory call, so the next activation tries again.
        if (!entry->interface) {
            return nullptr;
        }
    }
    ContentInterface* interface = entry->interface.get();
    const bool changed = activeInterface_ != interface;
    if (changed) {
        // The outgoing interface leaves without a signal of its own, so a switch from one
        // interface to another is announced once, after the new one is in place.
        deactivateActiveInterface(false);
    }
    QWidget* view = interface->widget();
    // Embedding happens once per widget. Services are handed over before it joins the stack, and
    // from then on through configureInterfaces.
    if (stack_->indexOf(view) < 0) {
        interface->configure(services());
        stack_->addWidget(view);
    }
    emptyState_->hide();
    stack_->setCurrentWidget(view);
    activeInterface_ = interface;
    activeKind_ = kind;
    // Presenting the kind already on screen neither deactivates it nor emits the signal. On a real
    // switch the signal goes out before the caller's show, so listeners find the new interface
    // active but not yet given its content.
    if (changed) {
        Q_EMIT activeInterfaceChanged();
    }
    return interface;
}

void ContentViewController::deactivateActiveInterface(bool announce) {
    if (activeInterface_ == nullptr) {
        return;
    }
    ContentInterface* outgoing = activeInterface_;
    // The active interface and kind are cleared before deactivateSurface is called, so code it
    // reaches that asks for the active interface is told there is none.
    activeInterface_ = nullptr;
    activeKind_.reset();
    outgoing->deactivateSurface();
    stack_->setCurrentWidget(blankPage_);
    if (announce) {
        Q_EMIT activeInterfaceChanged();
    }
}

void ContentViewController::showEmptyState(QStringView text) {
    deactivateActiveInterface();
    emptyState_->setText(text.toString());
    emptyState_->show();
    // This must follow the deactivation, which switches the stack to the blank page.
    stack_->setCurrentWidget(emptyPage_);
}

void ContentViewController::showBlankPane() {
    deactivateActiveInterface();
    emptyState_->hide();
    // Needed even after the deactivation, which returns early when no interface was active and
    // would leave the empty-state page in front.
    stack_->setCurrentWidget(blankPage_);
}

// ---- Presenting

void ContentViewController::presentSelection(bool answersRequestedRefresh) {
    // The bar is brought up to date first and does not depend on which page is chosen below.
    presentRefreshState();
    ChannelManager* manager = channelManager_;
    readingContext_ = manager ? manager->readingContext() : std::nullopt;
    // Cleared before the attempt, so a throw below leaves no presentation rather than that of the
    // previous selection.
    readingPresentation_.reset();
    if (manager && !manager->isShowingWelcomeOrDirectory() && manager->navigation() &&
        !manager->isShownChannelLoading()) {
        try {
            readingPresentation_ = manager->navigation()->readingPresentation();
        } catch (...) {
            // A presentation the reading model cannot produce leaves the pane blank for the kinds
            // that need one; the Channel can still be refreshed.
        }
    }
    // From here until an interface has been shown, no revision counts as presented. Pages, empty
    // states and the blank pane therefore leave nothing to mark as seen.
    presentedRevision_.reset();
    emptyState_->setText(chooseChannelText.toString());
    emptyState_->hide();

    // The order is the precedence: welcome, directory, the Home page of a Channel, then the empty
    // state when there is no reading context, and last the view the context names.
    if (manager && manager->isShowingWelcome()) {
        presentPage(ContentPage::welcome);
    } else if (manager && manager->isShowingDirectory()) {
        presentPage(ContentPage::directory);
    } else if (ChannelSnapshotPtr home = manager ? manager->channelHomeSnapshot() : nullptr) {
        presentHome(home);
    } else if (!readingContext_) {
        showEmptyState(emptyStateText());
    } else {
        presentView(*readingContext_, answersRequestedRefresh);
    }
    // If the window is in the background now, the revision stays recorded and a later activation
    // or expose event marks it.
    markPresentedRevisionIfVisible();
    pruneInterfaceState();
}

// Says why no Channel is on screen. If the saved location names a Channel that is not installed,
// the result is waitingText; if that Channel is installed, or no location is saved, it is
// chooseChannelText. Loading is tested first and wins over both.
QStringView ContentViewController::emptyStateText() const {
    ChannelManager* manager = channelManager_;
    if (!manager || !manager->library()) {
        return chooseChannelText;
    }
    if (manager->isShownChannelLoading()) {
        return loadingText;
    }
    const std::optional<ChannelNavigationLocation> saved = manager->library()->activeLocation();
    return saved && !manager->isChannelInstalled(saved->channelID) ? waitingText
                                                                   : chooseChannelText;
}

void ContentViewController::presentPage(ContentPage page) {
    ContentInterface* interface = activate(page);
    if (interface == nullptr) {
        showEmptyState(chooseChannelText);
        return;
    }
    // A page gets a presentation with every field left at its default.
    interface->show(ContentPresentation{});
}

void ContentViewController::presentHome(const ChannelSnapshotPtr& snapshot) {
    ContentInterface* interface = activate(ContentPage::home);
    if (interface == nullptr) {
        showEmptyState(chooseChannelText);
        return;
    }
    ContentPresentation presentation;
    presentation.snapshot = snapshot;
    interface->show(presentation);
    // Recorded after show returns, so a revision whose presentation threw is not reported as seen.
    // The missing view identifier marks the Channel's revision without naming a view.
    presentedRevision_ =
        PresentedRevision{snapshot->channel.id, snapshot->publication.id, std::nullopt};
}

void ContentViewController::presentView(const ChannelReadingContext& context,
                                        bool answersRequestedRefresh) {
    const ChannelView* view = context.snapshot->viewWithID(context.location.viewID);
    if (view == nullptr) {
        // The manager never names a view its snapshot lacks; should it, nothing is shown.
        showBlankPane();
        return;
    }
    // The unsupported kind goes straight to the empty state, even if an interface were registered
    // for it.
    const Entry* entry =
        view->kind == ChannelViewKind::unsupported ? nullptr : entryFor(view->kind);
    if (entry == nullptr) {
        showEmptyState(unsupportedText);
        return;
    }
    // Tested before activate, so a view that cannot be presented yet does not cause its interface
    // to be made.
    if (entry->registration.needsPresentation && !readingPresentation_) {
        showBlankPane();
        return;
    }
    ContentInterface* interface = activate(view->kind);
    if (interface == nullptr) {
        showEmptyState(unsupportedText);
        return;
    }
    ContentPresentation presentation;
    presentation.snapshot = context.snapshot;
    presentation.view = *view;
    presentation.context = context;
    presentation.presentation = readingPresentation_;
    // Lets the interface tell a refresh the user asked for from an ordinary change of state.
    presentation.answersRequestedRefresh = answersRequestedRefresh;
    if (channelManager_ && channelManager_->library()) {
        try {
            presentation.manifestURL =
                channelManager_->library()->displayedManifestURL(context.snapshot->channel.id);
        } catch (...) {
            // Without an address the interface resolves nothing relative to the manifest.
        }
    }
    interface->show(presentation);
    presentedRevision_ =
        PresentedRevision{context.snapshot->channel.id, context.snapshot->publication.id, view->id};
}

// ---- Status bar

std::optional<QUuid> ContentViewController::selectedChannel() const {
    // A value is returned only when the manager and its library exist and neither the welcome page
    // nor the directory is showing. Callers rely on this: a selected Channel means the manager can
    // be used without another null check.
    if (!channelManager_ || channelManager_->isShowingWelcomeOrDirectory() ||
        !channelManager_->library()) {
        return std::nullopt;
    }
    const std::optional<ChannelNavigationLocation> saved =
        channelManager_->library()->activeLocation();
    if (!saved) {
        return std::nullopt;
    }
    return saved->channelID;
}

std::optional<QString> ContentViewController::selectedRefreshError() const {
    const std::optional<QUuid> selected = selectedChannel();
    return selected ? channelManager_->foregroundRefreshError(*selected) : std::nullopt;
}

// Finds the menu's action by object name among the descendants of the top-level window. Several
// actions may carry the name, so the first enabled one is taken. Null when none is enabled, or
// when the content area is itself the window.
QAction* ContentViewController::syncAccountAction() const {
    const QWidget* top = window();
    if (top == this) {
        return nullptr;
    }
    const QList<QAction*> actions = top->findChildren<QAction*>(ReaderMenuNames::syncAccount);
    const auto enabled = std::find_if(actions.begin(), actions.end(),
                                      [](const QAction* action) { return action->isEnabled(); });
    return enabled == actions.end() ? nullptr : *enabled;
}

void ContentViewController::presentRefreshState() {
    const std::optional<QUuid> selected = selectedChannel();
    const std::optional<QString> refreshError = selectedRefreshError();
    const std::optional<QString> syncError =
        channelManager_ ? channelManager_->membershipSyncError() : std::nullopt;
    const std::optional<QString> writeError =
        channelManager_ ? channelManager_->storageWriteError() : std::nullopt;
    const std::optional<QString> storageNotice =
        channelManager_ ? channelManager_->storageNotice() : std::nullopt;
    // Without a selection this is true, which has no effect: the value is used only with a refresh
    // error, and that needs a selected Channel.
    const bool installed = !selected || channelManager_->isChannelInstalled(*selected);
    // The bar shows one problem at a time in the order tested below: storage notice, write error,
    // refresh error, sync error. retryRefresh and dismissRefresh must keep the same order, or a
    // button would act on a problem other than the one described.
    const bool hidden = !refreshError && !syncError && !writeError && !storageNotice;

    // What may be lost comes first, and why nothing can be saved before what was not.
    if (storageNotice) {
        refreshLabel_->setText(*storageNotice);
    } else if (writeError) {
        refreshLabel_->setText(u"Your latest changes couldn\u2019t be saved. "_s + *writeError);
    } else if (refreshError) {
        refreshLabel_->setText(refreshFailureMessage(*refreshError, installed));
    } else if (syncError) {
        refreshLabel_->setText(u"Channel sync couldn\u2019t finish. "_s + *syncError);
    } else {
        refreshLabel_->clear();
    }
    // Retry is disabled only for a refresh error, with no write error, on a Channel that cannot be
    // refreshed now. The manager is reached only when there is a refresh error, which implies that
    // it exists.
    refreshRetry_->setEnabled(writeError || !refreshError ||
                              channelManager_->canRefreshSelectedChannel());
    for (QWidget* part :
         {refreshStatus_, static_cast<QWidget*>(refreshLabel_),
          static_cast<QWidget*>(refreshRetry_), static_cast<QWidget*>(refreshDismiss_)}) {
        part->setHidden(hidden);
    }
    // Trying again cannot help a folder that takes nothing.
    if (storageNotice) {
        refreshRetry_->hide();
    }
    // The account button belongs to the sync message, so it stays hidden while a more important
    // problem holds the bar. It is also hidden when there is no enabled action for it to trigger.
    const bool showsSyncError = syncError && !storageNotice && !writeError && !refreshError;
    syncAccount_->setHidden(!showsSyncError || syncAccountAction() == nullptr);
}

void ContentViewController::retryRefresh() {
    if (!channelManager_) {
        return;
    }
    // A storage notice has no branch here because the button is hidden while one is up.
    if (channelManager_->storageWriteError()) {
        channelManager_->retryStorageWrite();
    } else if (selectedRefreshError()) {
        channelManager_->refreshChannel();
    } else {
        // The task is not kept: a QCoro task starts on the call and runs on after its handle is
        // gone, holding its own guarded pointer to the manager.
        retrySync(channelManager_);
    }
}

void ContentViewController::dismissRefresh() {
    if (!channelManager_) {
        return;
    }
    // Clears just the problem on display. With a write error and a sync error together, the first
    // click dismisses the write error, and the sync message takes its place when
    // presentRefreshState next runs.
    if (channelManager_->storageNotice()) {
        channelManager_->setStorageNotice(std::nullopt);
    } else if (channelManager_->storageWriteError()) {
        channelManager_->dismissStorageWriteError();
    } else if (selectedRefreshError()) {
        channelManager_->dismissRefreshError();
    } else {
        channelManager_->dismissMembershipSyncError();
    }
}

// ---- Seen revisions

void ContentViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on showing rather than in the constructor, because the top-level window can change when
    // this widget is placed in another parent.
    watchWindow();
    markPresentedRevisionIfVisible();
}

// Moves the event filter to the current top-level window and to its native window. Both are
// needed: activation and state changes reach the widget, while expose events go to the QWindow.
// The native window may not exist yet, hence the null checks.
void ContentViewController::watchWindow() {
    QWidget* current = window();
    if (watchedWindow_ == current) {
        return;
    }
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
        if (QWindow* handle = watchedWindow_->windowHandle()) {
            handle->removeEventFilter(this);
        }
    }
    watchedWindow_ = current;
    current->installEventFilter(this);
    if (QWindow* handle = current->windowHandle()) {
        handle->installEventFilter(this);
    }
}

bool ContentViewController::eventFilter(QObject* watched, QEvent* event) {
    // Only the content area's own window counts.
    const bool ownWindow =
        watchedWindow_ && (watched == watchedWindow_ || watched == watchedWindow_->windowHandle());
    if (ownWindow) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowStateChange:
        case QEvent::Expose:
        case QEvent::Show:
            foregroundVisibilityChanged();
            break;
        default:
            break;
        }
    }
    // The events are observed and passed on, not consumed.
    return QWidget::eventFilter(watched, event);
}

// The zero timer runs from the event loop and is dropped if this object is destroyed first. One
// activation can bring several events and so several checks, each of which may report the same
// revision again.
void ContentViewController::foregroundVisibilityChanged() {
    // Later, once the window has settled into its new state.
    QTimer::singleShot(0, this, [this] { markPresentedRevisionIfVisible(); });
}

// Every condition must hold. A window left open while another application is in use is still
// visible, for example, but the application is not active, so its revision does not count as seen.
bool ContentViewController::isVisibleToReader() const {
    const QWidget* frame = window();
    const QWindow* handle = frame->windowHandle();
    return handle != nullptr && QGuiApplication::applicationState() == Qt::ApplicationActive &&
           frame->isActiveWindow() && frame->isVisible() && !frame->isMinimized() &&
           handle->isExposed() && isVisible();
}

void ContentViewController::markPresentedRevisionIfVisible() {
    if (!presentedRevision_ || !channelManager_ || window()->windowHandle() == nullptr) {
        return;
    }
    if (isVisibleToReader()) {
        // A copy, so the arguments stay intact if the call leads to a new presentation that resets
        // the member.
        const PresentedRevision shown = *presentedRevision_;
        channelManager_->markRevisionPresented(shown.channelID, shown.revision, shown.viewID);
    }
}

// ---- Remembered state

void ContentViewController::pruneInterfaceState() {
    // Without a manager the set stays empty, which tells the interfaces that no Channel is listed.
    // The vector beside it keeps the manager's order for the snapshot pass, which a QSet would
    // lose.
    QSet<QUuid> listed;
    std::vector<QUuid> order;
    if (channelManager_) {
        for (const Channel& channel : channelManager_->channels()) {
            listed.insert(channel.id);
            order.push_back(channel.id);
        }
    }
    std::vector<ContentInterface*> viewPruners;
    for (auto& [kind, entry] : interfaces_) {
        if (entry.interface) {
            entry.interface->pruneState(listed);
            if (entry.interface->prunesViewState()) {
                viewPruners.push_back(entry.interface.get());
            }
        }
    }
    // Reading every Channel's snapshot costs; only an interface that asks for it pays.
    if (viewPruners.empty() || !channelManager_) {
        return;
    }
    for (const QUuid& channelID : order) {
        // The try block sits inside the loop, so one unreadable Channel does not stop the rest
        // from being pruned.
        try {
            const std::shared_ptr<ChannelInstallationLibrary> library =
                channelManager_->openLibrary();
            const ChannelSnapshotPtr snapshot = library->displayedSnapshot(channelID);
            for (ContentInterface* interface : viewPruners) {
                interface->pruneViewState(*snapshot);
            }
        } catch (...) {
            // A Channel whose library or snapshot cannot be read keeps its state this time.
        }
    }
}

} // namespace orrisweave
