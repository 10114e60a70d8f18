#pragma once

#include "app/management/channel_article_cache_pruning.h"
#include "app/management/channel_manager_alert_presenting.h"
#include "app/management/channel_manager_values.h"
#include "app/management/showable_article_index.h"
#include "app/management/sync/channel_membership_sync_coordinator.h"
#include "core/library/installation_library.h"
#include "core/library/starter_channel.h"
#include "core/model/channel_refresh_result.h"
#include "core/network/cancellation.h"
#include "core/network/refresh_clock.h"
#include "core/network/refresh_policy.h"
#include "core/network/refresh_scheduler.h"
#include "core/network/search_client.h"
#include "core/network/search_session.h"
#include "core/network/transfer_configuration.h"
#include "core/reading/navigation_coordinator.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orrisweave {

// The application's one coordinator of the followed Channels. The sidebar, the toolbar, the
// menus, scripting and the interfaces learn everything about Channels here: the list, the
// sidebar selection, the reading context, installing, selecting, removing and refreshing
// Channels, and the search sessions of Search views. It owns the installation library (opened
// on first use and never replaced: every part of the application uses this one), the navigation
// coordinator, the background refresh scheduler, the membership sync coordinator and the search
// client, and announces changes
// with four notifications on the default notification centre, with the manager as sender and
// no payload; observers re-read the manager when they arrive.
//
// Main thread only. Every task it starts holds it weakly (QPointer) and does nothing, or ends
// with TaskCancelledError, once it is gone.
class ChannelManager final : public QObject {
    Q_OBJECT

public:
    static constexpr QLatin1StringView channelsDidChangeNotification{
        "ChannelManager.channelsDidChange"};
    static constexpr QLatin1StringView channelSelectionDidChangeNotification{
        "ChannelManager.channelSelectionDidChange"};
    static constexpr QLatin1StringView refreshStateDidChangeNotification{
        "ChannelManager.refreshStateDidChange"};
    static constexpr QLatin1StringView readingStateDidChangeNotification{
        "ChannelManager.readingStateDidChange"};
    // In the payload of readingStateDidChange, true when the reading state is announced at the
    // end of a foreground refresh of the Channel shown: one the user asked for (a menu item,
    // Retry, a script), or one a view asked for when its content had gone. What shows the
    // Channel checks its own content again then; a background refresh or a new selection
    // carries no such key and leaves it alone.
    static constexpr QLatin1StringView answersRequestedRefreshKey{"answersRequestedRefresh"};

    using ChannelIDSet = QSet<QUuid>;
    using ChannelMessages = QHash<QUuid, QString>;
    using SearchSessions = std::map<ChannelSearchIdentity, std::shared_ptr<ChannelSearchSession>>;
    using LibraryFactory = std::function<std::shared_ptr<ChannelInstallationLibrary>()>;
    using NavigationOperation = std::function<bool(ChannelNavigationCoordinator&)>;
    using SyncContainerFactory = std::function<std::shared_ptr<SyncContainer>()>;
    // Reads the Channels shipped for a first start; may throw.
    using StarterLoader = std::function<std::vector<StarterChannel>()>;

    // How the manager reaches the network and its storage. The application uses the default.
    struct Configuration {
        // The starting point of every transfer (tests trust their own authority here).
        ChannelTransferConfiguration transfer;
        // Builds the installation library; none uses makeInstallationLibrary with `transfer`.
        LibraryFactory makeLibrary;
        // The sync service membership sync runs over; none uses the application's WebDAV
        // account (WebDAVSyncContainer::application).
        SyncContainerFactory makeSyncContainer;
        // Hands the memory that the allocator keeps after a removal back to the system; none
        // uses malloc_trim.
        std::function<void()> releaseFreedMemory;
    };

    // The items of the Navigate and refresh menus the manager validates.
    enum class MenuAction {
        goBack,
        goForward,
        goToEnclosingCollection,
        refreshChannel,
        refreshAllChannels,
        other,
    };

    // Reads nothing from disk.
    explicit ChannelManager(Configuration configuration = {}, QObject* parent = nullptr);
    ~ChannelManager() override;

    // ---- Collaborators ----

    // The main window's alerts; none logs errors instead. The presenter must outlive the
    // manager or be unset first.
    void setAlertPresenter(ChannelManagerAlertPresenting* presenter) { alerts_ = presenter; }
    ChannelManagerAlertPresenting* alertPresenter() const { return alerts_; }
    // The article cache the reading-state upkeep prunes; none prunes nothing.
    void setArticleCache(std::shared_ptr<ChannelArticleCachePruning> cache);
    const std::shared_ptr<ChannelArticleCachePruning>& articleCache() const {
        return articleCache_;
    }
    const std::shared_ptr<ChannelSearchClient>& searchClient() const { return searchClient_; }

    // ---- State ----

    // Absent until openLibrary first succeeds.
    const std::shared_ptr<ChannelInstallationLibrary>& library() const { return library_; }
    ChannelNavigationCoordinator* navigation() const { return navigation_.get(); }
    const std::shared_ptr<ChannelRefreshScheduler>& backgroundScheduler() const {
        return backgroundScheduler_;
    }
    const std::optional<ChannelSidebarSelection>& sidebarSelection() const {
        return sidebarSelection_;
    }
    // Counts the selections made: every request to select (selectChannel, setSidebarSelection,
    // also of what is already selected) and every change the manager makes to the selection
    // itself. An announcement of an unchanged selection (after a refresh, say) leaves it, so that
    // a list can tell a selection made elsewhere from a selection told again.
    quint64 selectionGeneration() const { return selectionGeneration_; }
    const SearchSessions& searchSessions() const { return searchSessions_; }
    const ChannelIDSet& knownMembershipIDs() const { return knownMembershipIDs_; }
    const std::optional<QString>& membershipSyncError() const { return membershipSyncError_; }
    // Made by the first startMembershipSync that finds a library, then kept.
    const std::shared_ptr<ChannelMembershipSyncCoordinator>& membershipSync() const {
        return membershipSync_;
    }
    // Channels whose refresh runs now, foreground or background.
    const ChannelIDSet& refreshingChannelIDs() const { return refreshingChannelIDs_; }
    // The description of each Channel's last failed refresh.
    const ChannelMessages& refreshErrors() const { return refreshErrors_; }
    bool isRefreshingAll() const { return isRefreshingAll_; }
    const ChannelIDSet& backgroundRefreshingChannelIDs() const {
        return backgroundRefreshingChannelIDs_;
    }
    // Channels whose refresh error the content area shows too.
    const ChannelIDSet& foregroundErrorChannelIDs() const { return foregroundErrorChannelIDs_; }
    // The last failure to store each Channel's refresh schedule.
    const ChannelMessages& scheduleErrors() const { return scheduleErrors_; }
    // The last failure to record that a revision was presented.
    const ChannelMessages& viewingErrors() const { return viewingErrors_; }
    int foregroundRefreshCount() const { return foregroundRefreshCount_; }

    // ---- The library, the list and the sidebar ----

    // The library, built on first use; builds the navigation coordinator with it and selects the
    // saved location (posting nothing). A failure is thrown and nothing kept, so the next call
    // tries again. A library whose manifests are still to be checked finishes loading in the
    // background: the Channel being read first, whose saved location is then selected again and
    // presented (the list, the selection and the reading state are announced), then the others.
    // When that fails, the library is given up as if it had failed to open: the error is
    // presented, the list empties, and every later call throws that error.
    std::shared_ptr<ChannelInstallationLibrary> openLibrary();
    // Folds the reading state into the storage file and returns once it is on disk; called
    // before quitting and before the computer sleeps. When some change is on disk nowhere, the
    // failure is logged and its description returned (the change is lost unless a later save
    // stores it). Nothing happens without a library.
    std::optional<QString> flushLibrary();
    // Finishes once the reading state changed so far is on disk, with null or the error of the
    // write that failed to store it; at once without a library.
    QFuture<std::exception_ptr> whenReadingStateWritten();
    // Why the last write of the library behind the reader's back failed, for the content area's
    // status bar; none once a write succeeded or after dismissStorageWriteError.
    const std::optional<QString>& storageWriteError() const { return storageWriteError_; }
    // Writes what failed to be written at once.
    void retryStorageWrite();
    void dismissStorageWriteError();
    // What the status bar says about the storage folder itself until it is dismissed (that the
    // folder is read-only, say); none by default. Setting it announces a refresh-state change.
    void setStorageNotice(std::optional<QString> notice);
    const std::optional<QString>& storageNotice() const { return storageNotice_; }
    // One Channel per followed membership, in sidebar order; empty without a library.
    std::vector<Channel> channels() const;
    // Whether the library holds an installed copy (a membership alone does not count).
    bool isChannelInstalled(const QUuid& channelID) const;
    bool isShowingWelcomeOrDirectory() const;
    bool isShowingWelcome() const {
        return sidebarSelectionIs(ChannelSidebarSelection::Kind::welcome);
    }
    bool isShowingDirectory() const {
        return sidebarSelectionIs(ChannelSidebarSelection::Kind::directory);
    }
    bool sidebarSelectionIs(ChannelSidebarSelection::Kind kind) const;
    // Stores a different selection, posts channelSelectionDidChange and runs
    // noteReadingStateChanged; an equal one changes and posts nothing.
    void setSidebarSelection(const ChannelSidebarSelection& selection);
    // Records the listed ids as known, reconciles the scheduler, posts channelsDidChange.
    void noteChannelsChanged();
    // Drops the search sessions of vanished Search views, deletes the saved articles that no
    // listed Channel can show (only when that set or the cache's content changed since the
    // last time), and posts readingStateDidChange, saying in its payload when it answers a
    // refresh the user asked for of the Channel shown (answersRequestedRefreshKey).
    void noteReadingStateChanged(bool answersRequestedRefresh = false);
    void pruneSearchSessions();
    // The displayed snapshot's views, then the newest snapshot's views the displayed one lacks.
    // Throws the library's errors.
    std::vector<ChannelView> sidebarViews(const QUuid& channelID);
    // True when there is no library or no installed Channel with that id.
    bool isChannelExpanded(const QUuid& channelID) const;
    // Stores a changed flag of an installed Channel; a failure is presented. Posts nothing.
    void setChannelExpanded(bool isExpanded, const QUuid& channelID);
    // Installed Channels with a view whose content was not seen; computed once per change.
    ChannelIDSet channelsWithUnviewedUpdates() const;
    bool hasUnviewedUpdate(const QUuid& viewID, const QUuid& channelID) const;
    // Shows the error as an alert on the main window; without one, logs
    // "Channel installation error: <description>".
    void presentError(const std::exception_ptr& error);
    void presentError(const DescribedError& error);
    // The window's dismissal of the sync status: clears the message, posts refreshStateDidChange.
    void dismissMembershipSyncError();

    // ---- Loading the library and membership changes ----

    // Opens the library (restoring the selection), installs the starter Channels from `loader`
    // while the library asks for them and then selects the saved location's Channel (posting
    // nothing for it), announces the list, and returns the addresses of a legacy storage file
    // that still have to be re-added, in stored order. The starters are written off the main
    // thread and listed once they are stored. Throws the errors of opening, of the loader and of
    // the starter installation; the list is then not announced.
    QCoro::Task<std::vector<ChannelURL>> loadLibrary(StarterLoader loader);
    // Makes the sync coordinator over the library on first use and awaits its start. A library
    // that cannot be opened becomes the sync error. Never throws.
    QCoro::Task<void> startMembershipSync();
    // The Retry of the window's sync status: a sync now, or a start when there is no
    // coordinator yet. Never throws.
    QCoro::Task<void> retryMembershipSync();
    // Brings errors, navigation history, selection and background refresh in line after sync
    // changed the followed Channels; after an account switch the manager is as after a launch
    // on the other account's file. Announces the list, the selection and the reading state.
    void membershipDidChange(bool accountSwitched);
    // Shows the sync error, or clears it when given none; posts refreshStateDidChange.
    void membershipSyncDidFail(std::optional<QString> message);

    // ---- Reading context and navigation ----

    // The displayed snapshot and saved location of the shown view; none on the welcome page or
    // the directory, without a library, saved location or view, or when the snapshot cannot be
    // read or is still being checked in the background. Never opens the library.
    std::optional<ChannelReadingContext> readingContext() const;
    // The displayed snapshot of the shown Channel when the Channel itself is selected.
    ChannelSnapshotPtr channelHomeSnapshot() const;
    // Whether the shown Channel's content is still being checked in the background.
    bool isShownChannelLoading() const;
    // Records that the content area showed `revision`, when the saved location still names this
    // Channel and view; keeps the Channel's viewing error up to date.
    void markRevisionPresented(const QUuid& channelID, const QUuid& revision,
                               const std::optional<QUuid>& viewID);
    // The navigation moves; each returns whether the location changed (then the reading state
    // is announced). Errors are presented and report no change.
    bool selectPlacementInColumn(const std::optional<QUuid>& placementID,
                                 const std::vector<QUuid>& columnPath);
    bool descendIntoCollection(const QUuid& placementID);
    bool setPlacementSelection(const std::optional<QUuid>& placementID);
    bool setSelectedPlacement(const std::optional<QUuid>& placementID) {
        return setPlacementSelection(placementID);
    }
    bool selectPlacement(const std::optional<QUuid>& placementID) {
        return setPlacementSelection(placementID);
    }
    void navigateBack();
    void navigateForward();
    void navigateToEnclosingCollection();
    // The shared body of the moves.
    bool updateNavigation(const NavigationOperation& operation);
    void performNavigation(const NavigationOperation& operation) {
        static_cast<void>(updateNavigation(operation));
    }
    // Whether the menu item for `action` is enabled.
    bool validateMenuAction(MenuAction action) const;

    // ---- Selecting, installing and removing ----

    // Makes the Channel, or the view of it, the selection. A Channel known only from its
    // membership is selected alone and its content fetched by a foreground refresh started on
    // the next event-loop turn. Throws the library's and the coordinator's errors, leaving the
    // selection as it was.
    void selectChannel(const QUuid& channelID, const std::optional<QUuid>& viewID);
    // The view to ask for: none for a view the displayed snapshot has and the newest lacks.
    static std::optional<QUuid> resolveRequestedViewID(const QUuid& viewID,
                                                       const ChannelSnapshotPtr& displayed,
                                                       const ChannelSnapshot& newest);
    // Installs the Channel at the address, announces the list and selects it unless the
    // directory shows (a selection error is presented). Throws the library's errors, and
    // TaskCancelledError when `cancellation` ends it before the Channel is stored.
    QCoro::Task<ChannelInstallationResult> installChannel(ChannelURL url,
                                                          TaskCancellationHandle cancellation = {});
    // Removes the Channel and everything kept about it once the library has stored its removal;
    // until then it stays listed. Throws the library's errors, changing nothing. A moment later,
    // once the views have let go of its content, the freed memory is handed back to the system
    // (`Configuration::releaseFreedMemory`).
    QCoro::Task<void> removeChannel(QUuid channelID);
    // The followed Channel the address belongs to, by its install, cached or displayed address.
    std::optional<QUuid> channelIDForInstallURL(const ChannelURL& url) const;
    // Scheme and host in lower case, port 443 dropped, an empty path made "/"; the rest exactly
    // as written.
    static std::optional<ChannelURL> normalizedInstallURL(const ChannelURL& url);
    bool membershipMatchesInstallURL(const ChannelMembership& membership,
                                     const ChannelURL& normalizedURL) const;

    // ---- Refreshing ----

    // Creates the scheduler over the library (or reconciles the existing one) and lets it run.
    // A library that cannot be opened is presented. `clock` none uses the system clock. The
    // scheduler made again after an account switch keeps the clock and jitter given here.
    void startBackgroundRefresh(ChannelRefreshPolicy policy, ChannelRefreshScheduler::Jitter jitter,
                                std::shared_ptr<ChannelRefreshClock> clock = {});
    // One refresh of a Channel with its status upkeep; `superseded` at once while the Channel
    // is already refreshing.
    QCoro::Task<ChannelRefreshResult>
    performChannelRefresh(QUuid channelID, bool foreground,
                          TaskCancellationHandle cancellation = {});
    QCoro::Task<ChannelRefreshResult>
    refreshChannelInBackground(QUuid channelID, TaskCancellationHandle cancellation = {});
    // With the scheduler paused; `superseded` without doing anything when the scheduler does
    // not allow the Channel now.
    QCoro::Task<ChannelRefreshResult> refreshChannelInForeground(QUuid channelID);
    // The menu action: refreshes the shown Channel in a task when that is allowed.
    void refreshChannel();
    bool canRefreshSelectedChannel() const;
    // The Channel's refresh error when the content area should show it.
    std::optional<QString> foregroundRefreshError(const QUuid& channelID) const;
    void dismissRefreshError();
    void schedulePersistenceFailed(const QUuid& channelID, const DescribedError& error);
    void schedulePersistenceSucceeded(const QUuid& channelID);

    // ---- Refreshing all Channels ----

    // The menu action.
    void refreshAllChannels();
    bool canRefreshAllChannels() const;
    // Runs the refresh of the Channels and shows the failures in an alert with a retry button.
    void refreshChannelsAndReport(const std::vector<QUuid>& channelIDs);
    // Starts a run over the Channels, one after the other; none when a run or a foreground
    // refresh is going on.
    std::optional<QCoro::Task<std::vector<ChannelRefreshFailure>>>
    startRefreshAll(std::vector<QUuid> channelIDs);
    void showRefreshFailures(const std::vector<ChannelRefreshFailure>& failures);
    // The scripting command: throws why the library cannot be opened, or
    // ForegroundChannelRefreshError.
    QCoro::Task<void> refreshAllChannelsReportingFailures();

    // ---- Search sessions ----

    // The session of the context's Search view, made on first use and kept while its endpoint
    // is unchanged; none for a view without a search binding or a Channel without a manifest
    // address, or an endpoint the rules refuse.
    std::shared_ptr<ChannelSearchSession> searchSession(const ChannelReadingContext& context);

private:
    static QCoro::Task<ChannelRefreshResult> runChannelRefresh(QPointer<ChannelManager> manager,
                                                               QUuid channelID, bool foreground,
                                                               TaskCancellationHandle cancellation);
    static QCoro::Task<ChannelRefreshResult> runForegroundRefresh(QPointer<ChannelManager> manager,
                                                                  QUuid channelID);
    static QCoro::Task<ChannelRefreshResult>
    runBackgroundRefresh(QPointer<ChannelManager> manager, QUuid channelID,
                         TaskCancellationHandle cancellation);
    // Refreshes the Channel on the next event-loop turn unless a run over all Channels or a
    // foreground refresh is going on then; the outcome shows through the status fields.
    static QCoro::Task<void> refreshWhenIdle(QPointer<ChannelManager> manager, QUuid channelID);
    static QCoro::Task<std::vector<ChannelRefreshFailure>>
    runRefreshAll(QPointer<ChannelManager> manager, std::vector<QUuid> channelIDs);
    static QCoro::Task<void> reportRefreshAll(QPointer<ChannelManager> manager,
                                              QCoro::Task<std::vector<ChannelRefreshFailure>> run);
    static QCoro::Task<ChannelInstallationResult>
    runInstallation(QPointer<ChannelManager> manager, ChannelURL url,
                    TaskCancellationHandle cancellation);
    static QCoro::Task<void> runRemoval(QPointer<ChannelManager> manager, QUuid channelID);
    // What the manager keeps about a Channel the library has removed: navigation, status, the
    // scheduler's plan, the selection.
    void forgetRemovedChannel(const QUuid& channelID, const ChannelInstallationLibrary& library);

    void post(QLatin1StringView name, QVariantMap payload = {});
    ChannelNavigationCoordinator& ensureNavigation();
    // The saved location, taken as absent on the welcome page or the directory or without a
    // library.
    std::optional<ChannelNavigationLocation> shownLocation() const;
    ChannelSnapshotPtr displayedSnapshotOrNull(const QUuid& channelID) const;
    std::optional<std::vector<ChannelView>> sidebarViewsOrNone(const QUuid& channelID);
    void selectSavedLocation();
    void repairSelection(const QUuid& channelID);
    // Sets the selection, counting it when it differs.
    void changeSidebarSelection(std::optional<ChannelSidebarSelection> selection);
    void finishForegroundCompletion(const QUuid& channelID);
    void finishBackgroundCompletion(const QUuid& channelID,
                                    const std::optional<std::vector<ChannelView>>& remembered);
    void recordRefreshFailure(const QUuid& channelID, const std::exception_ptr& error,
                              bool foreground, bool installed,
                              const TaskCancellationHandle& cancellation);
    void endChannelRefresh(const QUuid& channelID);
    void endForegroundRefresh();
    void forgetChannelStatus(const QUuid& channelID);
    // Runs `releaseFreedMemory` (malloc_trim without one) a moment later, on the main thread.
    void releaseFreedMemorySoon();
    bool isChannelListed(const QUuid& channelID) const;
    std::optional<QString> listedName(const QUuid& channelID) const;
    // The listed Channels with keyed lookups, made once per change of the library's file, so
    // that no query copies or searches the whole list.
    struct ChannelList {
        std::vector<Channel> channels;
        std::unordered_map<QUuid, std::size_t, UUIDHash> positions;
        std::unordered_set<QUuid, UUIDHash> installed;
    };
    const ChannelList& channelList() const;
    void updateUnviewedState() const;
    void takeOverSwitchedAccount();
    static QCoro::Task<void>
    finishLoadingLibrary(QPointer<ChannelManager> manager,
                         std::shared_ptr<ChannelInstallationLibrary> library);
    // Presents the saved location once the check of its Channel in the background is done.
    void presentCheckedActiveChannel();
    void giveUpLibrary(const std::exception_ptr& error);
    // Takes the library's write status into the status bar and the Channels' viewing and
    // schedule entries.
    void noteWriteStatus();
    // After the library took up a file another program put in place of its own: the manager is
    // as after a start on that file, and the status bar and standard error name where this
    // reader's view was set aside. When the file could not be taken up, the library is given up.
    void takeUpReplacedLibraryFile(const ReplacedLibraryFileError& replacement,
                                   const std::exception_ptr& failure);

    Configuration configuration_;
    ChannelManagerAlertPresenting* alerts_ = nullptr;
    SearchSessions searchSessions_;
    std::shared_ptr<ChannelSearchClient> searchClient_;
    std::shared_ptr<ChannelArticleCachePruning> articleCache_;
    std::shared_ptr<ChannelInstallationLibrary> library_;
    std::unique_ptr<ChannelNavigationCoordinator> navigation_;
    // The library's background loading, while it runs.
    std::optional<QCoro::Task<void>> libraryLoading_;
    // Why the library was given up when its background loading failed.
    std::exception_ptr libraryFailure_;
    ChannelIDSet knownMembershipIDs_;
    std::optional<QString> membershipSyncError_;
    ChannelIDSet refreshingChannelIDs_;
    ChannelMessages refreshErrors_;
    bool isRefreshingAll_ = false;
    ChannelIDSet backgroundRefreshingChannelIDs_;
    ChannelIDSet foregroundErrorChannelIDs_;
    ChannelMessages scheduleErrors_;
    ChannelMessages viewingErrors_;
    std::optional<QString> storageWriteError_;
    std::optional<QString> storageNotice_;
    // The Channels whose viewing state and schedules the last failed write did not store; their
    // entries stay until a write succeeds.
    ChannelIDSet unwrittenViewingState_;
    ChannelIDSet unwrittenSchedules_;
    int foregroundRefreshCount_ = 0;
    std::shared_ptr<ChannelRefreshScheduler> backgroundScheduler_;
    std::shared_ptr<ChannelRefreshClock> backgroundClock_;
    ChannelRefreshScheduler::Jitter backgroundJitter_;
    std::shared_ptr<ChannelMembershipSyncCoordinator> membershipSync_;
    std::optional<ChannelSidebarSelection> sidebarSelection_;
    quint64 selectionGeneration_ = 0;

    // What the reading-state upkeep last handed the article cache.
    ShowableArticleIndex showableArticles_;
    // Per installed Channel, the views with content not seen; rebuilt after each announcement.
    mutable std::optional<QHash<QUuid, QSet<QUuid>>> unviewedViews_;
    // channelList() as last made, and of which library file (0: none).
    mutable ChannelList channelList_;
    mutable quint64 channelListRevision_ = 0;
};

} // namespace orrisweave
