#include "app/shell/reader_application_delegate.h"

#include "app/management/channel_manager.h"
#include "app/shell/application_updater.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/reader_main_menu.h"
#include "app/shell/reader_window.h"
#include "app/shell/system_sleep_monitor.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRandomGenerator>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

QWidget* placeholder(const QString& name) {
    auto* widget = new QWidget();
    widget->setObjectName(name);
    return widget;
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
    // Quitting closes the window first, while messages can still be shown.
    window_.installEventFilter(this);
}

bool ReaderApplicationDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Close) {
        writeWhatWaits(true);
    }
    return QObject::eventFilter(watched, event);
}

bool ReaderApplicationDelegate::writeWhatWaits(bool tell) {
    const std::optional<QString> failure = channelManager_.flushLibrary();
    changesLostAtEnd_ = failure.has_value();
    if (!failure) {
        return true;
    }
    const QString message = u"Your latest changes couldn\u2019t be saved and will be lost when "
                            u"Orrisweave quits."_s;
    const QString platform = QGuiApplication::platformName();
    if (!tell || platform == u"offscreen"_s || platform == u"minimal"_s) {
        qWarning("%s %s", qUtf8Printable(message), qUtf8Printable(*failure));
        return false;
    }
    QMessageBox alert(QMessageBox::Warning, u"Orrisweave"_s, message, QMessageBox::Ok, &window_);
    alert.setObjectName(u"unsaved-changes-alert"_s);
    alert.setInformativeText(*failure);
    alert.exec();
    return false;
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
    // The last moments of reading may still wait to be written (the window was closed already).
    writeWhatWaits(false);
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
