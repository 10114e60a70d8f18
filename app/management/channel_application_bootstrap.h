#pragma once

#include "app/management/channel_manager.h"
#include "app/management/channel_manager_alert_presenting.h"
#include "core/library/installation_library.h"
#include "core/model/channel_url.h"
#include "core/network/transfer_configuration.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave {

// The one-shot start-up of the Channels: loads the installation library through the manager
// (installing the starter Channels on a first run), shows a load failure, re-adds the addresses
// an older storage file kept as a bare list, and starts membership sync unless the environment
// turns it off. The application makes one when launching finishes (not in a test run), calls
// start() and then startMembershipSync(), and calls startMembershipSync() again whenever the
// application becomes active. Main thread only; releasing it does not stop its tasks.
class ChannelApplicationBootstrap final : public QObject {
public:
    // The process environment: variable name to value, an empty value counting as set.
    using Environment = std::map<QString, QString>;
    using StarterLoader = ChannelManager::StarterLoader;

    // Any value turns membership sync off: a test run, and a redirected storage folder.
    static constexpr QLatin1StringView testRunVariable{"XCTestConfigurationFilePath"};
    static constexpr QLatin1StringView storageDirectoryVariable{"ORRISWEAVE_STORAGE_DIRECTORY"};
    // Only the value "1" turns membership sync off.
    static constexpr QLatin1StringView disableCloudSyncVariable{"ORRISWEAVE_DISABLE_CLOUD_SYNC"};

    // `manager` must outlive the bootstrap. `window` is the main window's side of the alerts:
    // none, or one whose hasWindow() is false, stands for a closed window; when it is a QObject
    // it is held weakly, otherwise it must outlive the bootstrap's tasks.
    ChannelApplicationBootstrap(ChannelManager& manager, ChannelManagerAlertPresenting* window,
                                Environment environment, StarterLoader loadStarterChannels,
                                QObject* parent = nullptr);

    // The environment of this process, for the application's bootstrap.
    static Environment processEnvironment();
    // The starter loader of the application: the catalog compiled into it.
    static StarterLoader bundledStarterLoader();
    // The one factory of the installation library (the storage folder, "Channels.plist", a
    // cookie-less client); see makeInstallationLibrary in installation_library_factory.h.
    static std::shared_ptr<ChannelInstallationLibrary>
    makeInstallationLibrary(const ChannelTransferConfiguration& transfer = {});
    // Whether the environment turns membership sync off.
    static bool isMembershipSyncDisabled(const Environment& environment);

    // Loads the library once (a second call does nothing, also after a failed first one). A
    // failure is shown as an alert on the window, or logged as "Channel installation error: …"
    // without one; otherwise the saved addresses, if any, are re-added one after another.
    void start();
    // Starts membership sync through the manager, unless the environment turns it off or a start
    // is still running; a finished or failed start may be started again.
    void startMembershipSync();

    bool hasStarted() const { return hasStarted_; }
    // The loading that start() began (the starters are written off the main thread), until it
    // has ended.
    bool isLoading() const { return loadingTask_ && !loadingTask_->isReady(); }
    // The re-adding of saved addresses that start() began, until it has ended.
    bool isMigrating() const { return migrationTask_ && !migrationTask_->isReady(); }
    bool hasMigrationTask() const { return migrationTask_.has_value(); }
    bool isStartingMembershipSync() const { return membershipSyncTask_.has_value(); }

private:
    // Re-adds the addresses in order through the library's installation, announcing the list
    // after each success; then one alert lists the failures, when the window still exists.
    static QCoro::Task<void> migrateSavedAddresses(QPointer<ChannelManager> manager,
                                                   ChannelManagerAlertPresenting* window,
                                                   QPointer<QObject> windowObject,
                                                   std::vector<ChannelURL> addresses);
    static QCoro::Task<void> runMembershipSyncStart(QPointer<ChannelApplicationBootstrap> self);
    // The body of start(): loads the library, shows a failure, and begins the re-adding.
    static QCoro::Task<void> load(QPointer<ChannelApplicationBootstrap> self);

    QPointer<ChannelManager> channelManager_;
    ChannelManagerAlertPresenting* window_;
    // Set when the window is a QObject: it is gone once this is null.
    QPointer<QObject> windowObject_;
    Environment environment_;
    StarterLoader loadStarterChannels_;
    bool hasStarted_ = false;
    std::optional<QCoro::Task<void>> loadingTask_;
    std::optional<QCoro::Task<void>> migrationTask_;
    std::optional<QCoro::Task<void>> membershipSyncTask_;
};

} // namespace orrisweave
