#include "app/shell/reader_application_delegate.h"

#include "app/management/channel_manager.h"
#include "app/shell/application_updater.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/reader_contrast.h"
#include "app/shell/reader_main_menu.h"
#include "app/shell/reader_window.h"
#include "app/shell/system_sleep_monitor.h"
#include "app/shell/termination_request_watcher.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRandomGenerator>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif
#include <cstdio>
#include <utility>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

QWidget* placeholder(const QString& name) {
    auto* widget = new QWidget();
    widget->setObjectName(name);
    return widget;
}

QString unsavedChangesMessage() {
    return u"Your latest changes couldn\u2019t be saved and will be lost when Orrisweave quits."_s;
}

// The names of the listed Channels that `messages` holds, quoted, in sidebar order.
QStringList quotedNames(const std::vector<Channel>& channels,
                        const ChannelManager::ChannelMessages& messages) {
    QStringList names;
    for (const Channel& channel : channels) {
        if (messages.contains(channel.id)) {
            names.append(u"\u201C"_s + channel.name + u"\u201D"_s);
        }
    }
    return names;
}

// What a reader that ends with the session writes on standard error when its last write
// failed: the alert's sentence with the reason, then what is lost. Only reading state can be:
// a change of membership or content is kept only once written.
QString unsavedChangesReport(const ChannelManager& manager, const QString& failure) {
    const std::vector<Channel> channels = manager.channels();
    QString lost = u"what was read and where reading stopped"_s;
    if (const QStringList names = quotedNames(channels, manager.viewingErrors());
        !names.isEmpty()) {
        lost += u" (in "_s + names.join(u", "_s) + u')';
    }
    if (const QStringList names = quotedNames(channels, manager.scheduleErrors());
        !names.isEmpty()) {
        lost += u"; when "_s + names.join(u", "_s) + u" will be refreshed next"_s;
    }
    return unsavedChangesMessage() + u' ' + failure + u"\nNot saved: "_s + lost + u'.';
}

} // namespace

ReaderApplicationDelegate::ReaderApplicationDelegate(
    ReaderWindow& window, ChannelManager& channelManager,
    ChannelManagementController& managementController, ReaderApplicationParts parts,
    QObject* parent)
    : QObject(parent), window_(window), channelManager_(channelManager),
      managementController_(&managementController), parts_(std::move(parts)) {
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive) {
                        applicationDidBecomeActive();
                    }
                });
    }
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ReaderApplicationDelegate::applicationWillTerminate);
    }
#if QT_CONFIG(sessionmanager)
    // The session manager asks for the data before a logout or shutdown, and also for a mere
    // checkpoint (which it may ask for at any time): it is written then, without an alert. The
    // session has not ended for that: the manager ends it by quitting the application, a quit
    // not chosen in the window, which asks nothing either.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this] { writeWhatWaits(false); });
    }
#endif
    // Quitting closes the window first, while messages can still be shown.
    window_.installEventFilter(this);
}

bool ReaderApplicationDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Close) {
        // Closed from its title bar (the window system's close) or by the Quit item; any other
        // close comes from a quit of the application that nobody chose in the window.
        const bool chosenInWindow = event->spontaneous() || std::exchange(quitChosen_, false);
        writeWhatWaits(chosenInWindow);
        // Once the close has gone through, the run ends, whether or not Qt still counts some
        // other top-level widget as shown (an interface's off-screen helper keeps its own count
        // of windows from ever reaching zero).
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!window_.isVisible()) {
                    QCoreApplication::quit();
                }
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void ReaderApplicationDelegate::watchQuitItem() {
    if (auto* quit = window_.findChild<QAction*>(u"quit"_s)) {
        connect(quit, &QAction::triggered, this, &ReaderApplicationDelegate::noteQuitChosen,
                Qt::UniqueConnection);
    }
}

void ReaderApplicationDelegate::noteQuitChosen() {
    quitChosen_ = true;
}

bool ReaderApplicationDelegate::writeWhatWaits(bool tell) {
    const std::optional<QString> failure = channelManager_.flushLibrary();
    changesLostAtEnd_ = failure.has_value();
    if (!failure) {
        return true;
    }
    if (!tell || sessionEnding_ || !canAsk()) {
        qWarning("%s %s", qUtf8Printable(unsavedChangesMessage()), qUtf8Printable(*failure));
        return false;
    }
    QMessageBox alert(QMessageBox::Warning, u"Orrisweave"_s, unsavedChangesMessage(),
                      QMessageBox::Ok, &window_);
    alert.setObjectName(u"unsaved-changes-alert"_s);
    alert.setInformativeText(*failure);
    unsavedChangesAlert_ = &alert;
    alert.exec();
    return false;
}

bool ReaderApplicationDelegate::canAsk() const {
    const QString platform = QGuiApplication::platformName();
    return parts_.asksWithoutDisplay || (platform != u"offscreen"_s && platform != u"minimal"_s);
}

void ReaderApplicationDelegate::sessionDidEnd() {
    sessionEnding_ = true;
    if (unsavedChangesAlert_) {
        // Its event loop ends once control returns to it.
        unsavedChangesAlert_->done(QMessageBox::Ok);
    }
    if (!sessionEnded_) {
        sessionEnded_ = true;
        if (const auto& scheduler = channelManager_.backgroundScheduler()) {
            scheduler->stop();
        }
        const std::optional<QString> failure = channelManager_.flushLibrary();
        changesLostAtEnd_ = failure.has_value();
        if (failure) {
            std::fprintf(stderr, "%s\n",
                         qUtf8Printable(unsavedChangesReport(channelManager_, *failure)));
            std::fflush(stderr);
        }
    }
    // Ends every event loop, the alert's and other dialogs' too.
    QCoreApplication::exit(exitStatus());
}

void ReaderApplicationDelegate::watchTermination(TerminationRequestWatcher& watcher) {
    connect(&watcher, &TerminationRequestWatcher::terminationRequested, this,
            &ReaderApplicationDelegate::sessionDidEnd, Qt::UniqueConnection);
    // A request that came while the reader was being built is taken once the run begins.
    if (watcher.wasRequested()) {
        QMetaObject::invokeMethod(this, &ReaderApplicationDelegate::sessionDidEnd,
                                  Qt::QueuedConnection);
    }
}

ReaderApplicationDelegate::~ReaderApplicationDelegate() = default;

ApplicationUpdater& ReaderApplicationDelegate::applicationUpdater() {
    if (!updater_) {
        updater_ = parts_.makeUpdater
                       ? parts_.makeUpdater(parts_.environment)
                       : std::make_unique<ApplicationUpdater>(
                             parts_.environment, ApplicationUpdateSettings::builtIn(),
                             QCoreApplication::applicationVersion());
    }
    return *updater_;
}

bool ReaderApplicationDelegate::isTestRun() const {
    return parts_.environment.contains(testRunVariable);
}

void ReaderApplicationDelegate::applicationDidFinishLaunching() {
    // Every text the window draws reads at 4.5:1, also where the desktop's colours fall short.
    keepApplicationTextsReadable();
    managementController_->setChannelManager(&channelManager_);
    if (!isTestRun() && parts_.makeBootstrap) {
        bootstrap_ = parts_.makeBootstrap(
            ReaderBootstrapContext{&channelManager_, &window_, parts_.environment});
        if (bootstrap_) {
            bootstrap_->start();
        }
    }
    buildSplitView();
    configureMainWindow();
    buildToolbar(splitter_->content());
    splitter_->setMinimumSize(ReaderWindow::minimumContentWidth,
                              ReaderWindow::minimumContentHeight);
    // From now on the window's layout sets its minimum: the content area's plus the menu bar and
    // the toolbar, so nothing of the content is cut off at the smallest size.
    window_.setMinimumSize(0, 0);
    buildNavigateMenu();
    installUpdateMenuItem();
    if (bootstrap_) {
        channelManager_.startBackgroundRefresh(backgroundRefreshPolicy(), jitterSource());
        bootstrap_->startMembershipSync();
    }
    observeSleepAndWake();
    wireChannelsMenu();
    watchQuitItem();
    readyForChannelLinks_ = true;
    openPendingChannelLinks();
}

void ReaderApplicationDelegate::buildSplitView() {
    QWidget* sidebar = parts_.makeSidebar ? parts_.makeSidebar(channelManager_) : nullptr;
    if (!sidebar) {
        sidebar = placeholder(u"reader-sidebar-placeholder"_s);
    }
    const QPointer<ChannelManagementController> controller = managementController_;
    ReaderContentContext context;
    context.channelManager = &channelManager_;
    context.addChannel = [controller] {
        if (controller) {
            controller->addChannel();
        }
    };
    context.addDirectoryChannel = [controller](const ChannelURL& url) {
        if (controller) {
            controller->addChannelWithURL(url);
        }
    };
    QWidget* content = parts_.makeContent ? parts_.makeContent(context) : nullptr;
    if (!content) {
        content = placeholder(u"reader-content-placeholder"_s);
    }
    splitter_ = new ReaderMainSplitter(sidebar, content);
    window_.setCentralWidget(splitter_);
}

void ReaderApplicationDelegate::configureMainWindow() {
    window_.setChannelManager(&channelManager_);
    window_.setObjectName(u"reader-window"_s);
    window_.setUnifiedTitleAndToolBarOnMac(true);
}

void ReaderApplicationDelegate::buildToolbar(QWidget* content) {
    if (toolbar_.closePopovers) {
        toolbar_.closePopovers();
    }
    if (!parts_.makeToolbar) {
        return;
    }
    toolbar_ = parts_.makeToolbar(ReaderToolbarContext{&window_, splitter_, &channelManager_,
                                                       managementController_, content});
}

void ReaderApplicationDelegate::buildNavigateMenu() {
    orrisweave::buildNavigateMenu(*window_.menuBar(), channelManager_);
}

void ReaderApplicationDelegate::installUpdateMenuItem() {
    const QList<QAction*> menus = window_.menuBar()->actions();
    if (menus.isEmpty()) {
        return;
    }
    if (QMenu* application = menus.first()->menu()) {
        applicationUpdater().installUpdateMenuItem(application);
    }
}

void ReaderApplicationDelegate::observeSleepAndWake() {
    if (!parts_.sleepMonitor) {
        parts_.sleepMonitor = std::make_unique<LogindSleepMonitor>();
    }
    SystemSleepMonitor* monitor = parts_.sleepMonitor.get();
    disconnect(monitor, nullptr, this, nullptr);
    connect(monitor, &SystemSleepMonitor::willSleep, this,
            &ReaderApplicationDelegate::systemWillSleep);
    connect(monitor, &SystemSleepMonitor::didWake, this, &ReaderApplicationDelegate::systemDidWake);
}

void ReaderApplicationDelegate::wireChannelsMenu() {
    if (managementController_) {
        orrisweave::wireChannelsMenu(*window_.menuBar(), channelManager_, *managementController_);
    }
}

void ReaderApplicationDelegate::openURLs(const QStringList& links) {
    pendingOpenURLs_.append(links);
    openPendingChannelLinks();
}

void ReaderApplicationDelegate::openPendingChannelLinks() {
    if (!readyForChannelLinks_ || pendingOpenURLs_.isEmpty()) {
        return;
    }
    const QStringList links = std::exchange(pendingOpenURLs_, {});
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
    if (managementController_) {
        managementController_->openChannelLinks(links);
    }
}

void ReaderApplicationDelegate::applicationWillTerminate() {
    if (const auto& scheduler = channelManager_.backgroundScheduler()) {
        scheduler->stop();
    }
    // The last moments of reading may still wait to be written (the window was closed already),
    // unless the end of the session tried that already.
    if (!sessionEnded_) {
        writeWhatWaits(false);
    }
    if (parts_.sleepMonitor) {
        disconnect(parts_.sleepMonitor.get(), nullptr, this, nullptr);
    }
}

void ReaderApplicationDelegate::applicationDidBecomeActive() {
    if (bootstrap_) {
        bootstrap_->startMembershipSync();
    }
}

void ReaderApplicationDelegate::systemWillSleep() {
    if (const auto& scheduler = channelManager_.backgroundScheduler()) {
        scheduler->setSuspended(ChannelRefreshScheduler::Suspension::systemSleep, true);
    }
    // A computer that sleeps may never wake: what the reader did is written first.
    channelManager_.flushLibrary();
}

void ReaderApplicationDelegate::systemDidWake() {
    if (const auto& scheduler = channelManager_.backgroundScheduler()) {
        scheduler->setSuspended(ChannelRefreshScheduler::Suspension::systemSleep, false);
    }
}

std::function<double()> ReaderApplicationDelegate::jitterSource() const {
    if (parts_.jitter) {
        return parts_.jitter;
    }
    return [] { return QRandomGenerator::global()->generateDouble(); };
}

} // namespace orrisweave
