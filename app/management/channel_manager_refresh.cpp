/*
 * Refreshes single Channels, on a schedule or on request, and keeps the status shown for them.
 * Both routes meet in runChannelRefresh, which allows one refresh per Channel at a time and picks
 * a navigation refresh, a library refresh or a first installation. A foreground refresh first
 * suspends the scheduler and waits for its request in flight, then reports the outcome back to it.
 * The coroutines hold the manager through a QPointer and must test it after each await before
 * touching it again. Sets of running Channels, a foreground counter and the error maps are the
 * shared state behind the status and the enabled commands.
 */
#include "app/management/channel_manager.h"
#include "app/management/error_description.h"

#include <utility>

namespace orrisweave {

void ChannelManager::startBackgroundRefresh(ChannelRefreshPolicy policy,
                                            ChannelRefreshScheduler::Jitter jitter,
                                            std::shared_ptr<ChannelRefreshClock> clock) {
    // A second start reuses the scheduler that exists: it is reconciled and its stopped suspension
    // lifted, while the policy, jitter and clock passed in are ignored.
    if (backgroundScheduler_) {
        backgroundScheduler_->reconcile();
        backgroundScheduler_->setSuspended(ChannelRefreshScheduler::Suspension::stopped, false);
        return;
    }
    std::shared_ptr<ChannelInstallationLibrary> library;
    try {
        library = openLibrary();
    } catch (...) {
        presentError(std::current_exception());
        return;
    }
    if (!clock) {
        clock = std::make_shared<SystemChannelRefreshClock>();
    }
    // The clock and the jitter are copied into members before the originals are moved into the
    // scheduler below.
    backgroundClock_ = clock;
    backgroundJitter_ = jitter;
    const QPointer<ChannelManager> manager(this);
    backgroundScheduler_ = ChannelRefreshScheduler::create(
        std::shared_ptr<ChannelRefreshLibrary>(library, library.get()), std::move(clock), policy,
        std::move(jitter),
        [manager](QUuid channelID, TaskCancellationHandle cancellation) {
            // The callbacks capture a QPointer, not this, because the scheduler may call them
            // after the manager is gone. runBackgroundRefresh makes the null check for this one
            // and answers with a cancellation.
            return runBackgroundRefresh(manager, channelID, std::move(cancellation));
        },
        [manager](const QUuid& channelID, const DescribedError& error) {
            if (manager) {
                manager->schedulePersistenceFailed(channelID, error);
            }
        },
        [manager](const QUuid& channelID) {
            if (manager) {
                manager->schedulePersistenceSucceeded(channelID);
            }
        });
    backgroundScheduler_->reconcile();
    backgroundScheduler_->setSuspended(ChannelRefreshScheduler::Suspension::stopped, false);
}

QCoro::Task<ChannelRefreshResult>
ChannelManager::performChannelRefresh(QUuid channelID, bool foreground,
                                      TaskCancellationHandle cancellation) {
    return runChannelRefresh(QPointer<ChannelManager>(this), channelID, foreground,
                             std::move(cancellation));
}

QCoro::Task<ChannelRefreshResult>
ChannelManager::runChannelRefresh(QPointer<ChannelManager> manager, QUuid channelID,
                                  bool foreground, TaskCancellationHandle cancellation) {
    // A duplicate request leaves before it changes anything, so the marks and errors belonging to
    // the refresh already running stay untouched.
    if (manager->refreshingChannelIDs_.contains(channelID)) {
        co_return ChannelRefreshResult::superseded;
    }
    manager->refreshingChannelIDs_.insert(channelID);
    if (!foreground) {
        manager->backgroundRefreshingChannelIDs_.insert(channelID);
    }
    // Clearing the old failure at the start means that a cancelled attempt, which stores no text,
    // leaves no stale message behind.
    manager->refreshErrors_.remove(channelID);
    manager->foregroundErrorChannelIDs_.remove(channelID);
    manager->post(refreshStateDidChangeNotification);

    // Sampled before any await, because the installation below can change the answer, and
    // recordRefreshFailure needs to know how things stood when the refresh began.
    const bool installed = manager->isChannelInstalled(channelID);
    std::optional<std::vector<ChannelView>> remembered;
    try {
        if (!foreground) {
            // A background refresh remembers the sidebar's views now, so that
            // finishBackgroundCompletion can compare them with the views afterwards.
            remembered = manager->sidebarViewsOrNone(channelID);
        }
        if (installed && foreground) {
            ChannelNavigationCoordinator& navigation = manager->ensureNavigation();
            QCoro::Task<ChannelRefreshResult> refresh = navigation.refreshChannel(channelID);
            const ChannelRefreshResult result = co_await std::move(refresh);
            // The manager may have been destroyed during the await. The exception then passes
            // through the catch below, which skips all bookkeeping for a null manager and
            // rethrows.
            if (!manager) {
                throw TaskCancelledError();
            }
            // Any result but superseded completes the foreground work, even when no new content
            // arrived, whereas the background branch below completes only on updated.
            if (result != ChannelRefreshResult::superseded) {
                manager->finishForegroundCompletion(channelID);
            }
            manager->endChannelRefresh(channelID);
            co_return result;
        }
        const std::shared_ptr<ChannelInstallationLibrary> library = manager->openLibrary();
        if (installed) {
            QCoro::Task<ChannelRefreshResult> refresh =
                library->refreshChannel(channelID, false, cancellation);
            const ChannelRefreshResult result = co_await std::move(refresh);
            if (!manager) {
                throw TaskCancelledError();
            }
            if (result == ChannelRefreshResult::updated) {
                manager->finishBackgroundCompletion(channelID, remembered);
            }
            manager->endChannelRefresh(channelID);
            co_return result;
        }
        // The Channel is listed but has no content yet, so this refresh is its first installation,
        // in the foreground or in the background.
        QCoro::Task<ChannelInstallationResult> installation =
            library->installMembershipContent(channelID, cancellation);
        co_await std::move(installation);
        if (!manager) {
            throw TaskCancelledError();
        }
        // If the reader is already on this Channel, its view is opened now that content exists.
        // The location is read after the await, so a reader who moved elsewhere in the meantime is
        // not pulled back.
        const std::optional<ChannelNavigationLocation> shown = manager->shownLocation();
        if (shown && shown->channelID == channelID) {
            manager->openLibrary()->openView(channelID, std::nullopt);
        }
        manager->noteChannelsChanged();
        manager->noteReadingStateChanged();
        if (foreground) {
            manager->finishForegroundCompletion(channelID);
        } else {
            manager->finishBackgroundCompletion(channelID, remembered);
        }
        manager->endChannelRefresh(channelID);
        co_return ChannelRefreshResult::updated;
    } catch (...) {
        if (manager) {
            // The failure is recorded before endChannelRefresh posts its notification, so
            // listeners that react to it find the error in place.
            manager->recordRefreshFailure(channelID, std::current_exception(), foreground,
                                          installed, cancellation);
            manager->endChannelRefresh(channelID);
        }
        throw;
    }
}

void ChannelManager::finishForegroundCompletion(const QUuid& channelID) {
    // The sidebar selection is repaired before the notifications go out, so listeners do not read
    // a selection that points at a view the refresh took away.
    repairSelection(channelID);
    noteChannelsChanged();
    post(channelSelectionDidChangeNotification);
    const std::optional<ChannelNavigationLocation> shown = shownLocation();
    // The flag tells whether the refreshed Channel is the one on show.
    noteReadingStateChanged(shown && shown->channelID == channelID);
}

void ChannelManager::finishBackgroundCompletion(
    const QUuid& channelID, const std::optional<std::vector<ChannelView>>& remembered) {
    // With nothing remembered there is nothing to compare, and no change is announced.
    if (!remembered) {
        return;
    }
    const std::optional<std::vector<ChannelView>> views = sidebarViewsOrNone(channelID);
    // Announces a change only if the sidebar's views differ. With A and B remembered, finding A
    // and B again stays quiet, while A, B and C, or no views at all, counts as a change.
    if (!views || *views != *remembered) {
        noteChannelsChanged();
    }
}

// Acts only when this Channel is on show and the sidebar has a view selected. The selection then
// follows the library's active location: to its view if it has one, otherwise to the Channel
// itself.
void ChannelManager::repairSelection(const QUuid& channelID) {
    const std::optional<ChannelNavigationLocation> shown = shownLocation();
    if (!shown || shown->channelID != channelID ||
        !sidebarSelectionIs(ChannelSidebarSelection::Kind::view)) {
        return;
    }
    const std::optional<ChannelNavigationLocation> location = library_->activeLocation();
    if (!location) {
        return;
    }
    if (location->viewID) {
        changeSidebarSelection(ChannelSidebarSelection::view(channelID, *location->viewID));
    } else {
        changeSidebarSelection(ChannelSidebarSelection::channel(channelID));
    }
}

void ChannelManager::recordRefreshFailure(const QUuid& channelID, const std::exception_ptr& error,
                                          bool foreground, bool installed,
                                          const TaskCancellationHandle& cancellation) {
    // A Channel removed while its refresh was running gets no error entry, which would otherwise
    // outlive the cleanup in forgetChannelStatus.
    if (!isChannelListed(channelID)) {
        return;
    }
    // Cancellation shows up as the kind of error or as a cancelled handle. Checking both keeps
    // some other error raised after a cancel from being shown as a failure.
    if (!isCancellation(error) && !(cancellation && cancellation->isCancelled())) {
        refreshErrors_.insert(channelID, errorDescription(error));
    }
    // A failed first installation counts as a foreground error even when the scheduler started it.
    // For an installed Channel, a background failure keeps its text but is not marked here.
    if (foreground || !installed) {
        foregroundErrorChannelIDs_.insert(channelID);
    }
}

void ChannelManager::endChannelRefresh(const QUuid& channelID) {
    refreshingChannelIDs_.remove(channelID);
    backgroundRefreshingChannelIDs_.remove(channelID);
    post(refreshStateDidChangeNotification);
}

QCoro::Task<ChannelRefreshResult>
ChannelManager::refreshChannelInBackground(QUuid channelID, TaskCancellationHandle cancellation) {
    return runBackgroundRefresh(QPointer<ChannelManager>(this), channelID, std::move(cancellation));
}

QCoro::Task<ChannelRefreshResult>
ChannelManager::runBackgroundRefresh(QPointer<ChannelManager> manager, QUuid channelID,
                                     TaskCancellationHandle cancellation) {
    if (!manager) {
        throw TaskCancelledError();
    }
    QCoro::Task<ChannelRefreshResult> refresh =
        manager->performChannelRefresh(channelID, false, std::move(cancellation));
    co_return co_await std::move(refresh);
}

QCoro::Task<ChannelRefreshResult> ChannelManager::refreshChannelInForeground(QUuid channelID) {
    return runForegroundRefresh(QPointer<ChannelManager>(this), channelID);
}

QCoro::Task<ChannelRefreshResult>
ChannelManager::runForegroundRefresh(QPointer<ChannelManager> manager, QUuid channelID) {
    // The caller has just passed in a live manager, so it is used without a check until the first
    // await.
    std::shared_ptr<ChannelRefreshScheduler> scheduler = manager->backgroundScheduler_;
    // Leaves before the counter is raised, so this exit needs no matching endForegroundRefresh.
    if (scheduler && !scheduler->canRefreshNow(channelID)) {
        co_return ChannelRefreshResult::superseded;
    }
    ++manager->foregroundRefreshCount_;
    try {
        if (scheduler) {
            // Suspending comes before waiting, so that no new background request starts while the
            // current one finishes. If that one were refreshing this Channel, running alongside it
            // would end as superseded in runChannelRefresh.
            scheduler->setSuspended(ChannelRefreshScheduler::Suspension::foregroundRefresh, true);
            QCoro::Task<void> wait = scheduler->waitForInFlightRequest();
            co_await std::move(wait);
            if (!manager) {
                throw TaskCancelledError();
            }
        }
        QCoro::Task<ChannelRefreshResult> refresh =
            manager->performChannelRefresh(channelID, true, TaskCancellationHandle());
        const ChannelRefreshResult result = co_await std::move(refresh);
        if (!manager) {
            co_return result;
        }
        // Read again after the await, since the manager's scheduler may have been set up or
        // replaced meanwhile. A superseded result is not recorded, as this call refreshed nothing.
        scheduler = manager->backgroundScheduler_;
        if (result != ChannelRefreshResult::superseded && scheduler) {
            scheduler->recordForegroundRefresh(channelID, true);
        }
        manager->endForegroundRefresh();
        co_return result;
    } catch (...) {
        if (manager) {
            scheduler = manager->backgroundScheduler_;
            // The scheduler hears of a real failure but not of a cancellation.
            if (scheduler && !isCancellation(std::current_exception())) {
                scheduler->recordForegroundRefresh(channelID, false);
            }
            manager->endForegroundRefresh();
        }
        throw;
    }
}

// Balances the increment in runForegroundRefresh. During a refresh of all Channels the suspension
// stays in place between Channels, and runRefreshAll lifts it at the end.
void ChannelManager::endForegroundRefresh() {
    --foregroundRefreshCount_;
    if (!isRefreshingAll_ && backgroundScheduler_) {
        backgroundScheduler_->setSuspended(ChannelRefreshScheduler::Suspension::foregroundRefresh,
                                           false);
    }
    post(refreshStateDidChangeNotification);
}

void ChannelManager::refreshChannel() {
    const std::optional<ChannelNavigationLocation> shown = shownLocation();
    if (!canRefreshSelectedChannel() || !shown) {
        return;
    }
    // The returned task can be dropped: a QCoro coroutine runs on without it, and refreshWhenIdle
    // swallows refresh failures, which are already kept in the status maps.
    refreshWhenIdle(QPointer<ChannelManager>(this), shown->channelID);
}

QCoro::Task<void> ChannelManager::refreshWhenIdle(QPointer<ChannelManager> manager,
                                                  QUuid channelID) {
    QCoro::Task<void> turn = nextEventLoopTurn(TaskCancellationHandle());
    co_await std::move(turn);
    // The checks made by the caller are a turn of the event loop old by now, so they are repeated
    // in case another refresh began or the manager went away.
    if (!manager || manager->isRefreshingAll_ || manager->foregroundRefreshCount_ > 0) {
        co_return;
    }
    try {
        QCoro::Task<ChannelRefreshResult> refresh = manager->refreshChannelInForeground(channelID);
        co_await std::move(refresh);
    } catch (...) {
        // The outcome shows through the Channel's status.
    }
}

bool ChannelManager::canRefreshSelectedChannel() const {
    const std::optional<ChannelNavigationLocation> shown = shownLocation();
    if (!shown || isRefreshingAll_ || foregroundRefreshCount_ > 0) {
        return false;
    }
    // With no scheduler there is no schedule to object, so the refresh is allowed.
    return !backgroundScheduler_ || backgroundScheduler_->canRefreshNow(shown->channelID);
}

std::optional<QString> ChannelManager::foregroundRefreshError(const QUuid& channelID) const {
    // Both entries are required. A background failure of an installed Channel has text but no
    // mark, and a cancelled foreground refresh has a mark but no text; neither is reported here.
    if (!foregroundErrorChannelIDs_.contains(channelID) || !refreshErrors_.contains(channelID)) {
        return std::nullopt;
    }
    return refreshErrors_.value(channelID);
}

void ChannelManager::dismissRefreshError() {
    const std::optional<ChannelNavigationLocation> shown = shownLocation();
    if (!shown) {
        return;
    }
    // Clears the refresh failure of the shown Channel only; viewing and schedule errors have
    // entries of their own and remain.
    refreshErrors_.remove(shown->channelID);
    foregroundErrorChannelIDs_.remove(shown->channelID);
    post(refreshStateDidChangeNotification);
}

void ChannelManager::schedulePersistenceFailed(const QUuid& channelID,
                                               const DescribedError& error) {
    scheduleErrors_.insert(channelID, error.errorDescription());
    post(refreshStateDidChangeNotification);
}

void ChannelManager::schedulePersistenceSucceeded(const QUuid& channelID) {
    // Stored in memory, but a failed write behind it keeps the entry until a write succeeds.
    if (!unwrittenSchedules_.contains(channelID) && scheduleErrors_.remove(channelID) > 0) {
        post(refreshStateDidChangeNotification);
    }
}

} // namespace orrisweave
