/*
 * Refreshes a list of Channels one after another and gathers the failures instead of stopping at
 * the first. startRefreshAll claims the run by setting isRefreshingAll_ and suspending the
 * scheduler, and runRefreshAll releases both at the end. Each Channel goes through the ordinary
 * foreground refresh, so its status changes as usual. The outcome either appears in an alert that
 * offers a retry, or is thrown to a caller that awaits refreshAllChannelsReportingFailures.
 */
#include "app/management/channel_manager.h"
#include "app/management/error_description.h"
#include "app/management/foreground_refresh_error.h"

#include <QStringList>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

std::vector<QUuid> idsOf(const std::vector<Channel>& channels) {
    std::vector<QUuid> ids;
    ids.reserve(channels.size());
    for (const Channel& channel : channels) {
        ids.push_back(channel.id);
    }
    return ids;
}

} // namespace

bool ChannelManager::canRefreshAllChannels() const {
    if (isRefreshingAll_ || foregroundRefreshCount_ > 0) {
        return false;
    }
    const std::vector<Channel> listed = channels();
    // An empty list needs its own test: all_of is true for an empty range, which would enable a
    // command with nothing to refresh.
    if (listed.empty()) {
        return false;
    }
    // One Channel that the scheduler will not refresh now is enough to disable the command for the
    // whole list.
    return !backgroundScheduler_ || std::ranges::all_of(listed, [&](const Channel& channel) {
        return backgroundScheduler_->canRefreshNow(channel.id);
    });
}

void ChannelManager::refreshAllChannels() {
    if (canRefreshAllChannels()) {
        refreshChannelsAndReport(idsOf(channels()));
    }
}

std::optional<QCoro::Task<std::vector<ChannelRefreshFailure>>>
ChannelManager::startRefreshAll(std::vector<QUuid> channelIDs) {
    // An empty optional means that another foreground refresh is running and nothing was started.
    // The callers differ: refreshChannelsAndReport lets it pass silently, while
    // refreshAllChannelsReportingFailures throws.
    if (isRefreshingAll_ || foregroundRefreshCount_ != 0) {
        return std::nullopt;
    }
    // Set before the coroutine is created, so a second call made before the first Channel starts
    // already finds the run claimed.
    isRefreshingAll_ = true;
    if (backgroundScheduler_) {
        backgroundScheduler_->setSuspended(ChannelRefreshScheduler::Suspension::foregroundRefresh,
                                           true);
    }
    post(refreshStateDidChangeNotification);
    return runRefreshAll(QPointer<ChannelManager>(this), std::move(channelIDs));
}

QCoro::Task<std::vector<ChannelRefreshFailure>>
ChannelManager::runRefreshAll(QPointer<ChannelManager> manager, std::vector<QUuid> channelIDs) {
    std::vector<ChannelRefreshFailure> failures;
    // Yields to the event loop once, so that the first refresh does not start inside the caller's
    // own call.
    QCoro::Task<void> turn = nextEventLoopTurn(TaskCancellationHandle());
    co_await std::move(turn);
    for (const QUuid& channelID : channelIDs) {
        if (!manager) {
            co_return std::vector<ChannelRefreshFailure>();
        }
        // The list was fixed when the run began, so a Channel removed since then is skipped rather
        // than reported as failed.
        if (!manager->listedName(channelID)) {
            continue;
        }
        std::optional<QString> failure;
        try {
            QCoro::Task<ChannelRefreshResult> refresh =
                manager->refreshChannelInForeground(channelID);
            const ChannelRefreshResult result = co_await std::move(refresh);
            // Superseded means that this request refreshed nothing, for example because the
            // scheduler does not allow it now, so it is listed as a failure.
            if (result == ChannelRefreshResult::superseded) {
                failure = ForegroundChannelRefreshError::unavailable().errorDescription();
            }
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (!manager) {
            co_return std::vector<ChannelRefreshFailure>();
        }
        if (failure) {
            // The name is looked up again after the await: a renamed Channel appears under its
            // current name, and one removed meanwhile drops out. A Channel named News that fails
            // with Timed out gives the line "News: Timed out".
            if (const std::optional<QString> name = manager->listedName(channelID)) {
                failures.push_back({channelID, *name + u": "_s + *failure});
            }
        }
    }
    if (!manager) {
        co_return std::vector<ChannelRefreshFailure>();
    }
    // The flag is cleared before the notification is posted, so listeners that call
    // canRefreshAllChannels see the run as finished.
    manager->isRefreshingAll_ = false;
    if (manager->backgroundScheduler_) {
        manager->backgroundScheduler_->setSuspended(
            ChannelRefreshScheduler::Suspension::foregroundRefresh, false);
    }
    manager->post(refreshStateDidChangeNotification);
    co_return failures;
}

void ChannelManager::refreshChannelsAndReport(const std::vector<QUuid>& channelIDs) {
    std::optional<QCoro::Task<std::vector<ChannelRefreshFailure>>> run =
        startRefreshAll(channelIDs);
    if (run) {
        reportRefreshAll(QPointer<ChannelManager>(this), std::move(*run));
    }
}

QCoro::Task<void>
ChannelManager::reportRefreshAll(QPointer<ChannelManager> manager,
                                 QCoro::Task<std::vector<ChannelRefreshFailure>> run) {
    const std::vector<ChannelRefreshFailure> failures = co_await std::move(run);
    if (manager) {
        manager->showRefreshFailures(failures);
    }
}

void ChannelManager::showRefreshFailures(const std::vector<ChannelRefreshFailure>& failures) {
    // Without a window to attach to, the failures are not shown here; each Channel's own status
    // still holds its error.
    if (failures.empty() || !alerts_ || !alerts_->hasWindow()) {
        return;
    }
    QStringList lines;
    std::vector<QUuid> failedIDs;
    for (const ChannelRefreshFailure& failure : failures) {
        lines.append(failure.line);
        failedIDs.push_back(failure.channelID);
    }
    ChannelManagerAlert alert{u"Some Channels Could Not Be Refreshed"_s,
                              lines.join(u"\n\n"_s) +
                                  u"\n\nTheir saved content is still available."_s,
                              {u"Retry Failed Channels"_s, u"Done"_s}};
    const QPointer<ChannelManager> manager(this);
    // The answer may come long after this method returns, so the handler keeps its own copy of the
    // IDs and a QPointer to the manager. Button 0 is the retry, which runs just the failed
    // Channels and can lead to another alert with those that fail again.
    alerts_->presentAlert(alert, [manager, failedIDs](int buttonIndex) {
        if (manager && buttonIndex == 0) {
            manager->refreshChannelsAndReport(failedIDs);
        }
    });
}

QCoro::Task<void> ChannelManager::refreshAllChannelsReportingFailures() {
    // A library that cannot be loaded lists nothing, which is no refresh of everything.
    openLibrary();
    const std::vector<QUuid> channelIDs = idsOf(channels());
    // An empty but loaded library completes without an error.
    if (channelIDs.empty()) {
        co_return;
    }
    std::optional<QCoro::Task<std::vector<ChannelRefreshFailure>>> run =
        startRefreshAll(channelIDs);
    if (!run) {
        throw ForegroundChannelRefreshError::unavailable();
    }
    const std::vector<ChannelRefreshFailure> failures = co_await std::move(*run);
    // From here on only local values are used, so the manager need not have outlived the await.
    if (!failures.empty()) {
        QStringList lines;
        for (const ChannelRefreshFailure& failure : failures) {
            lines.append(failure.line);
        }
        throw ForegroundChannelRefreshError::incomplete(std::move(lines));
    }
}

} // namespace orrisweave
