// The reader's entry point: one reader per user session, the manager, the management
// controller, the window and the application delegate that builds the window when launching
// has finished.

#include "app/management/channel_manager.h"
#include "app/management/sync/sync_account.h"
#include "app/management/transfer_configuration_environment.h"
#include "app/reading-views/article_page_scheme.h"
#include "app/shell/application_bootstrap_part.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/reader_application_delegate.h"
#include "app/shell/reader_instance_channel.h"
#include "app/shell/reader_main_menu.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/reader_scripting.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_toolbar_controller.h"
#include "app/shell/reader_window.h"
#include "app/shell/reader_window_alert_presenter.h"
#include "app/shell/sync_account_dialog.h"
#include "app/shell/welcome_view_controller.h"

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <cstdio>

using namespace orrisweave;
using namespace Qt::StringLiterals;

namespace {

// The links on the command line, as the desktop hands them over ("orrisweave %u").
QStringList commandLineLinks(const QStringList& arguments) {
    QStringList links;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        if (!arguments[index].startsWith(u'-')) {
            links.append(arguments[index]);
        }
    }
    return links;
}

void showSyncAccountDialog(QWidget* window) {
    if (hasAttachedSheet(window)) {
        return;
    }
    ReaderSheetTracker::forWindow(window).present(
        new SyncAccountDialog(SyncAccount::application(), window));
}

// With ORRISWEAVE_SCREENSHOT_PATH set, saves a picture of the window a moment after it is shown
// (so that the starter Channels are listed) and quits: how reviewers look at the window
// without a desktop.
void scheduleScreenshot(ReaderWindow& window) {
    const QString path = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_PATH");
    if (path.isEmpty()) {
        return;
    }
    QTimer::singleShot(3000, &window, [&window, path] {
        const bool saved = window.grab().save(path, "PNG");
        std::fprintf(stderr, "%s\n",
                     qPrintable(saved ? u"Saved the window to "_s + path
                                      : u"Could not save the window to "_s + path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace

int main(int argc, char** argv) {
    // The web engine reads its custom schemes once, before the application exists.
    registerArticlePageScheme();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(u"Orrisweave"_s);
    QCoreApplication::setApplicationName(u"Orrisweave"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORRISWEAVE_VERSION));
    QGuiApplication::setDesktopFileName(u"org.orrisweave.Reader"_s);

    const QStringList links = commandLineLinks(QCoreApplication::arguments());
    ReaderInstanceChannel instance;
    if (instance.claim() == ReaderInstanceChannel::Role::secondary && instance.handOver(links)) {
        return 0;
    }

    ChannelManager::Configuration configuration;
    configuration.transfer = transferConfigurationFromEnvironment();
    ChannelManager manager(std::move(configuration));
    ReaderWindow window;
    ReaderWindowAlertPresenter alerts(&window);
    manager.setAlertPresenter(&alerts);
    ChannelManagementController managementController(&window);
    buildReaderMainMenu(*window.menuBar(), managementController,
                        [&window] { showSyncAccountDialog(&window); });

    // Scripts reach the reader on the bus whose name this instance owns.
    ReaderScripting scripting(&manager, &window);
    scripting.publish(instance);

    // The window's parts: makeSidebar (the sidebar's widget), makeContent (the content area's
    // widget, given the manager and the add-Channel actions), makeToolbar (given the window, the
    // splitter, the manager, the management controller and the content widget) and
    // makeBootstrap (an adaptor over the application bootstrap). A part left empty shows a
    // placeholder or is skipped. Until the content area is plugged in here, the content side
    // shows the welcome page, and the toolbar has no content, downloads or activity sources.
    ReaderApplicationParts parts;
    parts.makeContent = [&manager](const ReaderContentContext& context) -> QWidget* {
        const QPointer<ChannelManager> target(&manager);
        return new WelcomeViewController(
            [target] {
                if (target) {
                    target->setSidebarSelection(ChannelSidebarSelection::directory());
                }
            },
            context.addChannel, readerPreferences());
    };
    parts.makeBootstrap = [&alerts](const ReaderBootstrapContext& context) {
        return makeApplicationBootstrapPart(context, &alerts);
    };
    parts.makeToolbar = [](const ReaderToolbarContext& context) {
        const QPointer<ChannelManagementController> controller = context.managementController;
        auto* toolbar = new ReaderToolbarController(
            context.window, context.splitter, *context.channelManager,
            [controller] {
                if (controller) {
                    controller->addChannel();
                }
            },
            nullptr, nullptr, nullptr, context.window);
        const QPointer<ReaderToolbarController> held(toolbar);
        return ReaderToolbarPart{toolbar, [held] {
                                     if (held) {
                                         held->closePopovers();
                                     }
                                 }};
    };
    ReaderApplicationDelegate delegate(window, manager, managementController, std::move(parts));
    // A later start without links only brings the reader forward.
    QObject::connect(&instance, &ReaderInstanceChannel::linksReceived, &delegate,
                     [&delegate, &window](const QStringList& received) {
                         if (received.isEmpty()) {
                             window.raise();
                             window.activateWindow();
                         } else {
                             delegate.openURLs(received);
                         }
                     });
    delegate.openURLs(links);

    window.resize(1100, 720);
    delegate.applicationDidFinishLaunching();
    window.show();
    scheduleScreenshot(window);
    const int status = QApplication::exec();
    manager.setAlertPresenter(nullptr);
    return status;
}
