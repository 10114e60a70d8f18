#pragma once

#include "app/shell/reader_window.h"
#include "app/shell/system_sleep_monitor.h"
#include "core/model/channel_url.h"
#include "core/network/refresh_policy.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>
#include <memory>

class QMenu;
class QMenuBar;
class QMessageBox;
class QWidget;

namespace orrisweave {

class ApplicationUpdater;
class ChannelManagementController;
class ChannelManager;
class TerminationRequestWatcher;

// What the start-up of the application asks of the bootstrap (loading the library, installing
// the starter Channels on a first start, re-adding saved addresses, membership sync).
class ReaderApplicationBootstrapping {
public:
    virtual ~ReaderApplicationBootstrapping() = default;

    // Once; reports its own errors.
    virtual void start() = 0;
    // Starts membership sync unless it runs already or is switched off.
    virtual void startMembershipSync() = 0;

protected:
    ReaderApplicationBootstrapping() = default;
    ReaderApplicationBootstrapping(const ReaderApplicationBootstrapping&) = default;
    ReaderApplicationBootstrapping& operator=(const ReaderApplicationBootstrapping&) = default;
};

// What the content area is built with.
struct ReaderContentContext {
    ChannelManager* channelManager = nullptr;
    // Opens the add-Channel sheet.
    std::function<void()> addChannel;
    // Opens it with the address of a directory's Channel filled in.
    std::function<void(const ChannelURL&)> addDirectoryChannel;
};

// What the toolbar is built with.
struct ReaderToolbarContext {
    ReaderWindow* window = nullptr;
    ReaderMainSplitter* splitter = nullptr;
    ChannelManager* channelManager = nullptr;
    ChannelManagementController* managementController = nullptr;
    // The content area's widget, as the content part made it.
    QWidget* content = nullptr;
};

// The toolbar as the start-up keeps it.
struct ReaderToolbarPart {
    // Owned by the window (or by whoever made it).
    QPointer<QObject> controller;
    // Closes the toolbar's popovers; none when it has none.
    std::function<void()> closePopovers;
};

// What the bootstrap is built with.
struct ReaderBootstrapContext {
    ChannelManager* channelManager = nullptr;
    QWidget* window = nullptr;
    QProcessEnvironment environment;
};

// The parts of the window and of start-up that come from elsewhere. Each factory may be left
// empty: the window then shows a plain placeholder (sidebar, content area), has no toolbar, or
// starts without a bootstrap.
struct ReaderApplicationParts {
    // The sidebar's widget; the window takes ownership.
    std::function<QWidget*(ChannelManager& manager)> makeSidebar;
    // The content area's widget; the window takes ownership.
    std::function<QWidget*(const ReaderContentContext& context)> makeContent;
    std::function<ReaderToolbarPart(const ReaderToolbarContext& context)> makeToolbar;
    std::function<std::unique_ptr<ReaderApplicationBootstrapping>(
        const ReaderBootstrapContext& context)>
        makeBootstrap;
    // The updater behind the "Check for Updates…" item; none builds the application's own.
    std::function<std::unique_ptr<ApplicationUpdater>(const QProcessEnvironment& environment)>
        makeUpdater;
    // Sleep and wake; none listens to logind on the system bus.
    std::unique_ptr<SystemSleepMonitor> sleepMonitor;
    // The process environment as start-up reads it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Whether a quit the user chose asks about changes that could not be saved even without a
    // display (the offscreen platform), for tests of that alert. Otherwise it asks only on a
    // display, where someone can answer.
    bool asksWithoutDisplay = false;
    // A number from 0 to 1 for the refresh schedule's jitter; none draws a uniform random one.
    std::function<double()> jitter;
};

// Builds the reader window when launching has finished and runs the application's life cycle
// around it: links of the application's scheme (queued until the window is ready), the Navigate
// and Channels menus, the update item, background refresh and membership sync, sleep and wake,
// and the end of the run. Main thread only.
class ReaderApplicationDelegate final : public QObject {
    Q_OBJECT

public:
    // The variable whose presence marks a test run: no bootstrap, no refresh, no sync.
    static inline const QString testRunVariable = QStringLiteral("XCTestConfigurationFilePath");

    ReaderApplicationDelegate(ReaderWindow& window, ChannelManager& channelManager,
                              ChannelManagementController& managementController,
                              ReaderApplicationParts parts = {}, QObject* parent = nullptr);
    ~ReaderApplicationDelegate() override;

    // The refresh policy the application runs background refresh with.
    static ChannelRefreshPolicy backgroundRefreshPolicy() { return ChannelRefreshPolicy{}; }

    ReaderWindow& window() const { return window_; }
    ChannelManager& channelManager() const { return channelManager_; }
    ReaderApplicationBootstrapping* channelBootstrap() const { return bootstrap_.get(); }
    ReaderMainSplitter* splitter() const { return splitter_; }
    const QStringList& pendingOpenURLs() const { return pendingOpenURLs_; }
    bool isReadyForChannelLinks() const { return readyForChannelLinks_; }
    // Made on first use.
    ApplicationUpdater& applicationUpdater();

    // The launch sequence; call once the window and the menus exist.
    void applicationDidFinishLaunching();
    // Links handed to the application (the command line, a later start), in arrival order.
    void openURLs(const QStringList& links);
    void openPendingChannelLinks();
    void buildNavigateMenu();
    void configureMainWindow();
    void applicationWillTerminate();
    // The session ends (SIGTERM, logout, shutdown): nothing may wait for a click. Ends the
    // unsaved-changes alert if it is open, tries one last write, says on standard error what
    // could not be written, and ends the event loop at once with exitStatus().
    void sessionDidEnd();
    // From now on a termination request (SIGTERM) ends the session.
    void watchTermination(TerminationRequestWatcher& watcher);
    void applicationDidBecomeActive();
    void systemWillSleep();
    void systemDidWake();
    // What the reader ends with: 1 when the last attempt to write what waited, on closing the
    // window or quitting, left some change on disk nowhere; 0 otherwise.
    int exitStatus() const { return changesLostAtEnd_ ? 1 : 0; }

protected:
    // Closing the window ends the reader: what waits is written first, and a change that cannot
    // be written is told in the window when the close was chosen there (its title bar, the Quit
    // item); without a display, once the session ends, and for a quit nobody chose in the window
    // (the session manager's), in the log.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes what waits; false, after telling the user when `tell`, when it could not.
    bool writeWhatWaits(bool tell);
    // Notes a quit chosen from the Quit item, which asks about changes that could not be saved.
    void watchQuitItem();
    void noteQuitChosen();
    bool canAsk() const;
    bool isTestRun() const;
    void buildSplitView();
    void buildToolbar(QWidget* content);
    void installUpdateMenuItem();
    void observeSleepAndWake();
    void wireChannelsMenu();
    std::function<double()> jitterSource() const;

    ReaderWindow& window_;
    ChannelManager& channelManager_;
    QPointer<ChannelManagementController> managementController_;
    ReaderApplicationParts parts_;
    std::unique_ptr<ReaderApplicationBootstrapping> bootstrap_;
    std::unique_ptr<ApplicationUpdater> updater_;
    QPointer<ReaderMainSplitter> splitter_;
    ReaderToolbarPart toolbar_;
    QStringList pendingOpenURLs_;
    bool readyForChannelLinks_ = false;
    bool changesLostAtEnd_ = false;
    // Set once the session ends: no alert is shown any more, and the last write was tried.
    bool sessionEnding_ = false;
    // The Quit item was chosen; the close it brings asks as one from the title bar does.
    bool quitChosen_ = false;
    bool sessionEnded_ = false;
    QPointer<QMessageBox> unsavedChangesAlert_;
};

} // namespace orrisweave
