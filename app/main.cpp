// The reader's entry point: one reader per user session and per library, the manager, the
// management controller, the window and the application delegate that builds the window when
// launching has finished.

#include "app/application/reader_window_parts.h"
#include "app/application/startup_marks.h"
#include "app/interface-views/reader_download_service.h"
#include "app/interface-views/save_panel_download_destination.h"
#include "app/management/channel_manager.h"
#include "app/management/installation_library_factory.h"
#include "app/management/library_lock.h"
#include "app/management/sync/sync_account.h"
#include "app/reading-views/article_page_scheme.h"
#include "app/reading-views/publication_article_cache_pruning.h"
#include "app/reading-views/web_page_accessibility.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/content_view_controller.h"
#include "app/shell/reader_application_delegate.h"
#include "app/shell/reader_instance_channel.h"
#include "app/shell/reader_main_menu.h"
#include "app/shell/reader_preferences.h"
#include "app/shell/reader_scripting.h"
#include "app/shell/reader_sheets.h"
#include "app/shell/reader_window.h"
#include "app/shell/reader_window_alert_presenter.h"
#include "app/shell/sync_account_dialog.h"
#include "app/shell/termination_request_watcher.h"
#include "core/library/load_abandonment.h"
#include "core/network/file_downloader.h"
#include "core/network/transfer_configuration_environment.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <optional>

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

// Sets an allocator option, unless the user set it in the environment.
void setMallocOption(const char* environmentName, int option, int value) {
    if (std::getenv(environmentName) == nullptr) {
        ::mallopt(option, value);
    }
}

// Manifests are decoded on pool threads, and glibc gives each thread an arena of its own: what a
// removed large Channel leaves spread over many arenas stays with the process even after
// malloc_trim. Two arenas keep that memory returnable.
// malloc_trim gives back the free top only of the main arena; the pool threads' arena gives its
// top back on a free beyond the trim threshold, which glibc raises to twice the largest mapped
// block freed (64 MiB once a large manifest's buffer is freed), so what decoding left there
// stayed. A fixed threshold keeps it returning; blocks from 128 KiB up stay mapped of their own.
void tuneMalloc() {
    setMallocOption("MALLOC_ARENA_MAX", M_ARENA_MAX, 2);
    setMallocOption("MALLOC_TRIM_THRESHOLD_", M_TRIM_THRESHOLD, 1024 * 1024);
}

// Says why the reader does not start: on standard error, and in a message box when there is a
// display to show it on.
void reportStartRefusal(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    const QString platform = QGuiApplication::platformName();
    if (platform != u"offscreen"_s && platform != u"minimal"_s) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
    }
}

} // namespace

int main(int argc, char** argv) {
    tuneMalloc();
    // The web engine reads its custom schemes, and whether screen readers may see its pages,
    // once, before the application exists.
    registerArticlePageScheme();
    enableWebPageAccessibility();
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
    // A library file linked to a disk that is not there is not replaced by a new library.
    if (const std::optional<LibraryAccessError> dangling = danglingStorageFile()) {
        reportStartRefusal(dangling->errorDescription());
        return EXIT_FAILURE;
    }
    // One reader per library, also across session buses and with a reader that does not answer:
    // the lock is held until the process ends, and a start that cannot take it reads nothing.
    // A lock that cannot be taken for any other reason excludes nobody: such a start touches
    // nothing either. Only a folder nothing can be written to is read without writing it.
    static const std::unique_ptr<LibraryLock> libraryLock = lockLibrary();
    if (libraryLock->state() == StorageFolderLock::State::heldElsewhere) {
        reportStartRefusal(libraryLock->alreadyRunningMessage());
        return EXIT_FAILURE;
    }
    if (libraryLock->state() == StorageFolderLock::State::refused) {
        reportStartRefusal(libraryLock->refusalMessage());
        return EXIT_FAILURE;
    }
    // Said of a folder that cannot even be read in the words that fit it.
    std::optional<QString> storageNotice;
    if (libraryLock->isFolderUnreadable()) {
        storageNotice = libraryLock->unreadableFolderMessage();
    } else if (libraryLock->isFolderReadOnly()) {
        storageNotice = StorageFolderLock::readOnlyFolderMessage();
    }
    if (storageNotice) {
        std::fprintf(stderr, "%s\n", qPrintable(*storageNotice));
    }

    // The end of the session (SIGTERM, SIGINT, SIGHUP) is taken on the event loop, once the
    // delegate exists to write what waits; until then the request waits in the watcher. The
    // loading of the storage file, which nothing waits to write, is given up at once: a huge file
    // would otherwise be read to its end first.
    // The watcher is never destroyed: a second Ctrl+C while the reader writes what waits and
    // winds down is the same request, not the default action that would cut its exit short.
    const LoadAbandonment loading;
    static TerminationRequestWatcher* const termination = new TerminationRequestWatcher(loading);
    abandonInstallationLoadingWhen(loading.readAbandonment());

    // The storage file is read while the window is built.
    prefetchInstallationFile();

    // Tests may add their own certificate authority; nothing else changes how transfers start.
    const ChannelTransferConfiguration transfer = transferConfigurationFromEnvironment();
    ChannelManager::Configuration configuration;
    configuration.transfer = transfer;
    ChannelManager manager(std::move(configuration));
    if (storageNotice) {
        manager.setStorageNotice(storageNotice);
    }
    // The manager deletes the saved articles no listed Channel can show any more.
    manager.setArticleCache(std::make_shared<PublicationArticleCachePruning>());
    // The interfaces' shared services outlive the window that shows them.
    const std::shared_ptr<QSettings> preferences = readerPreferences();
    ReaderDownloadService downloadService(
        std::make_shared<SavePanelDownloadDestination>(),
        std::make_shared<URLSessionChannelFileDownloader>(transfer));
    ReaderWindow window;
    ReaderWindowAlertPresenter alerts(&window);
    manager.setAlertPresenter(&alerts);
    ChannelManagementController managementController(&window);
    buildReaderMainMenu(*window.menuBar(), managementController,
                        [&window] { showSyncAccountDialog(&window); });

    // Scripts reach the reader on the bus whose name this instance owns.
    ReaderScripting scripting(&manager, &window);
    scripting.publish(instance);

    ReaderWindowServices services;
    services.preferences = preferences;
    services.downloadService = &downloadService;
    services.alerts = &alerts;
    services.transfer = transfer;
    ReaderApplicationParts parts = makeReaderWindowParts(services);
    ReaderApplicationDelegate delegate(window, manager, managementController, std::move(parts));
    // A quitting signal (logout, shutdown, Ctrl+C, a closed terminal) ends the reader at once,
    // even while an alert waits.
    delegate.watchTermination(*termination);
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

    delegate.applicationDidFinishLaunching();
    // The window's minimum is known once its parts are built.
    window.fitToScreen();
    std::unique_ptr<StartupMarks> startupMarks;
    if (StartupMarks::isRequested()) {
        startupMarks =
            std::make_unique<StartupMarks>(window, window.findChild<ContentViewController*>());
    }
    window.show();
    scheduleScreenshot(window);
    const int status = QApplication::exec();
    manager.setAlertPresenter(nullptr);
    // A change that could not be written ends the reader with a failure.
    return status != 0 ? status : delegate.exitStatus();
}
