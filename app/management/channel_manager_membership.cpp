/*
 * Connects the manager to its library at start and to membership sync afterwards. Loading opens
 * the library, stores starter Channels where asked for and announces the list; starting sync then
 * builds one coordinator over that same library. The coordinator reports back through a receiver
 * that holds the manager weakly, and those reports end in membershipDidChange or
 * membershipSyncDidFail. The coroutines can outlive the manager, so after a wait they use only
 * local shared pointers or check the manager first.
 */
#include "app/management/application_refresh_policy.h"
#include "app/management/channel_manager.h"
#include "app/management/error_description.h"
#include "app/management/sync/webdav_sync_container.h"

#include <QPointer>
#include <utility>

namespace orrisweave {

namespace {

// What sync tells the manager, passed on while the manager exists. The coordinator keeps it
// alive, so a start still running when the manager goes away finds nobody to tell.
class ManagerSyncReceiver final : public MembershipSyncManaging {
public:
    explicit ManagerSyncReceiver(ChannelManager* manager) : manager_(manager) {}

    void membershipDidChange(bool accountSwitched) override {
        if (manager_) {
            manager_->membershipDidChange(accountSwitched);
        }
    }
    void membershipSyncDidFail(std::optional<QString> message) override {
        if (manager_) {
            manager_->membershipSyncDidFail(std::move(message));
        }
    }

private:
    // Turns null when the manager is destroyed, which the checks above rely on. Being no owner, it
    // also keeps the manager, its coordinator and this receiver from forming an ownership cycle.
    QPointer<ChannelManager> manager_;
};

} // namespace

QCoro::Task<std::vector<ChannelURL>> ChannelManager::loadLibrary(StarterLoader loader) {
    const QPointer<ChannelManager> manager(this);
    const std::shared_ptr<ChannelInstallationLibrary> library = openLibrary();
    bool selectsStarter = false;
    if (library->needsStarterChannels()) {
        std::vector<StarterChannel> starters;
        if (loader) {
            starters = loader();
        }
        QCoro::Task<bool> installing = library->installStarterChannels(std::move(starters));
        const bool installed = co_await std::move(installing);
        // The manager may have been destroyed during the wait, so no member may be touched before
        // this check. The library itself lives on through the local pointer.
        if (!manager) {
            co_return std::vector<ChannelURL>();
        }
        if (const std::optional<ChannelNavigationLocation> location = library->activeLocation();
            installed && location) {
            const ChannelSidebarSelection selection =
                ChannelSidebarSelection::channel(location->channelID);
            // Must be worked out before the selection is overwritten. With nothing selected and a
            // saved location in Channel A this is true, and the selection is announced after the
            // list; with A already selected it is false and only the list is announced.
            selectsStarter = !(manager->sidebarSelection_ == selection);
            manager->changeSidebarSelection(selection);
        }
    }
    manager->noteChannelsChanged();
    // The starters are stored while the window may already be up: it must hear of the selection.
    if (selectsStarter) {
        manager->post(channelSelectionDidChangeNotification);
        manager->noteReadingStateChanged();
    }
    co_return library->pendingLegacyChannelURLs();
}

QCoro::Task<void> ChannelManager::startMembershipSync() {
    if (!membershipSync_) {
        std::shared_ptr<ChannelInstallationLibrary> library;
        try {
            library = openLibrary();
        } catch (...) {
            // membershipSync_ stays null here, so a later retry comes back through this method and
            // tries to open the library again.
            membershipSyncError_ = errorDescription(std::current_exception());
            post(refreshStateDidChangeNotification);
            co_return;
        }
        std::shared_ptr<SyncContainer> container;
        if (configuration_.makeSyncContainer) {
            container = configuration_.makeSyncContainer();
        } else {
            // Sync starts from the same transfer settings as every other transfer.
            container = WebDAVSyncContainer::application(configuration_.transfer);
        }
        membershipSync_ = ChannelMembershipSyncCoordinator::create(
            std::move(library), std::move(container), std::make_shared<ManagerSyncReceiver>(this));
    }
    // Only the coordinator is touched after the wait: the manager may be gone by then.
    const std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator = membershipSync_;
    co_await coordinator->start();
}

QCoro::Task<void> ChannelManager::retryMembershipSync() {
    if (!membershipSync_) {
        co_await startMembershipSync();
        co_return;
    }
    // The local copy keeps the coordinator alive until the sync ends, even if the manager goes
    // away meanwhile.
    const std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator = membershipSync_;
    co_await coordinator->syncNow();
}

void ChannelManager::membershipSyncDidFail(std::optional<QString> message) {
    membershipSyncError_ = std::move(message);
    post(refreshStateDidChangeNotification);
}

void ChannelManager::membershipDidChange(bool accountSwitched) {
    ChannelIDSet current;
    for (const Channel& channel : channels()) {
        current.insert(channel.id);
    }
    // knownMembershipIDs_ still holds the list as last announced, so this has to run before
    // noteChannelsChanged replaces it. With A and B known and B and C listed now, A is forgotten
    // and C merely becomes known below.
    for (const QUuid& id : std::as_const(knownMembershipIDs_)) {
        if (current.contains(id)) {
            continue;
        }
        if (navigation_) {
            navigation_->forgetChannel(id);
        }
        forgetChannelStatus(id);
    }
    if (accountSwitched) {
        takeOverSwitchedAccount();
    } else {
        for (auto entry = refreshErrors_.begin(); entry != refreshErrors_.end();) {
            if (current.contains(entry.key())) {
                ++entry;
            } else {
                // Erasing yields the next entry, so the loop advances by itself only past entries
                // it keeps.
                entry = refreshErrors_.erase(entry);
            }
        }
        const std::optional<ChannelNavigationLocation> location =
            library_ ? library_->activeLocation() : std::nullopt;
        // The welcome page and the directory depend on no Channel and stay selected; otherwise the
        // selection goes when the saved location is absent or names a Channel no longer followed.
        if (!isShowingWelcomeOrDirectory() &&
            (!location || !current.contains(location->channelID))) {
            changeSidebarSelection(std::nullopt);
        }
    }
    noteChannelsChanged();
    post(channelSelectionDidChangeNotification);
    noteReadingStateChanged();
}

void ChannelManager::takeOverSwitchedAccount() {
    if (backgroundScheduler_) {
        backgroundScheduler_->stop();
        // Once the pointer is empty, startBackgroundRefresh below creates a new scheduler instead
        // of reconciling the old one with its plans.
        backgroundScheduler_.reset();
    }
    // The old history belongs to the other account's Channels.
    if (library_) {
        navigation_ = std::make_unique<ChannelNavigationCoordinator>(*library_);
    } else {
        navigation_.reset();
    }
    refreshErrors_.clear();
    foregroundErrorChannelIDs_.clear();
    viewingErrors_.clear();
    scheduleErrors_.clear();
    // Only the welcome page survives a switch; the directory, unlike after an ordinary membership
    // change, gives way to the saved location.
    if (!isShowingWelcome()) {
        changeSidebarSelection(std::nullopt);
        if (library_) {
            selectSavedLocation();
        }
    }
    ChannelRefreshScheduler::Jitter jitter = backgroundJitter_;
    // No jitter is stored if none was given earlier, so the system one steps in. A null clock
    // needs no such step, as startBackgroundRefresh accepts it.
    if (!jitter) {
        jitter = systemRefreshJitter;
    }
    startBackgroundRefresh(applicationRefreshPolicy(), std::move(jitter), backgroundClock_);
}

} // namespace orrisweave
