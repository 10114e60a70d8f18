#pragma once

#include "core/model/described_error.h"
#include "core/model/instant.h"
#include "core/model/uuid_text.h"
#include "core/network/cancellation.h"
#include "core/network/channel_refresh_library.h"
#include "core/network/refresh_clock.h"
#include "core/network/refresh_policy.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace orrisweave {

// Keeps the manifests of all followed Channels fresh without the user asking: one background
// refresh at a time, always of the Channel due first, at instants planned from the policy, the
// outcome of each attempt and the caching headers of the last response. It backs off after
// failures, holds back every Channel of a host that answered with "Retry-After", pauses while
// stopped, while the computer sleeps and while the user refreshes in the foreground, and stores
// each schedule in the library so that back-off and waiting survive a restart.
//
// Its plans are waits: they are made on a timeline of its own, which reads as the wall clock did
// when the scheduler was made and moves with the clock's elapsed time only, so that the wall clock
// set ahead or back while it runs changes no wait. Stored schedules are dated by the wall clock,
// each planned instant with the instant it was planned at, and are judged when they are taken on
// (ChannelRefreshScheduleState::judgedAt).
//
// It has no thread and no repeating timer: at most one wake task sleeps on the clock until the
// next due instant, and at most one request task awaits the refresh operation. Both run on the
// main thread, start on the next turn of its event loop, and do nothing once their token has
// been replaced. Every operation is called on the main thread.
class ChannelRefreshScheduler final : public std::enable_shared_from_this<ChannelRefreshScheduler> {
public:
    // Why background refresh is paused; none means it runs.
    enum class Suspension {
        stopped,           // not started, or stopped
        systemSleep,       // the computer is asleep
        foregroundRefresh, // a refresh the user started is running
    };

    // A value from 0 to 1, drawn uniformly; anything else is clamped into that range (not a
    // number counts as 0).
    using Jitter = std::function<double()>;
    // One background refresh of one Channel: `superseded` when it reached no outcome of its
    // own, TaskCancelledError once cancelled, any other error for a failed attempt. Before it
    // ends, the library's response guidance of the Channel must hold that of its last response.
    using RefreshOperation = std::function<QCoro::Task<ChannelRefreshResult>(
        QUuid channelID, TaskCancellationHandle cancellation)>;
    // Told, with the Channel whose attempt (or first schedule) was being stored, when storing
    // schedules in the library failed.
    using PersistenceError = std::function<void(const QUuid& channelID, const DescribedError&)>;
    // Told for each Channel whose schedule was stored after an attempt.
    using PersistenceSucceeded = std::function<void(const QUuid& channelID)>;

    // A stopped scheduler; nothing happens until start(). The policy must be acceptable
    // (ChannelRefreshPolicy::isAcceptable): any other is a programming error that ends the
    // program.
    static std::shared_ptr<ChannelRefreshScheduler>
    create(std::shared_ptr<ChannelRefreshLibrary> library,
           std::shared_ptr<ChannelRefreshClock> clock, ChannelRefreshPolicy policy, Jitter jitter,
           RefreshOperation refresh, PersistenceError persistenceError,
           PersistenceSucceeded persistenceSucceeded);
    // Cancels the wake and the request, if there are any.
    ~ChannelRefreshScheduler();

    ChannelRefreshScheduler(const ChannelRefreshScheduler&) = delete;
    ChannelRefreshScheduler& operator=(const ChannelRefreshScheduler&) = delete;

    // Takes on the followed Channels, then runs.
    void start();
    // Pauses until start(); cancels the wake and a running refresh (its outcome is dropped).
    void stop();
    // Brings the schedules and host deadlines in line with the followed Channels: new Channels
    // get a first, staggered attempt, removed ones are dropped (a refresh of one is cancelled),
    // passed host deadlines expire. Channels already known keep their schedule; a stored one is
    // judged under the wall clock as it is taken on, a host's wait counting for at most
    // maximumRetryAfterWait from when it was asked.
    void reconcile();
    // Adds or removes one reason for pausing. Adding one cancels the wake and a running refresh;
    // removing systemSleep re-staggers the Channels that fell due meanwhile.
    void setSuspended(Suspension suspension, bool isSuspended);
    // Whether a refresh of the Channel may be sent now: it is followed and its host has not
    // asked to wait beyond now.
    bool canRefreshNow(const QUuid& channelID) const;
    // Returns once the running background refresh, if any, has ended and been recorded.
    QCoro::Task<void> waitForInFlightRequest();
    // Records the outcome of a refresh run outside the scheduler, as for a background attempt.
    void recordForegroundRefresh(const QUuid& channelID, bool succeeded);

    // The Channel of the running background refresh.
    const std::optional<QUuid>& inFlightChannelID() const { return inFlightChannelID_; }
    // The due instant the wake waits for, on the scheduler's timeline.
    const std::optional<Instant>& nextWakeAt() const { return nextWakeAt_; }
    const std::set<Suspension>& suspensions() const { return suspensions_; }
    // The working schedule of a followed Channel, on the scheduler's timeline.
    std::optional<ChannelRefreshScheduleState> entry(const QUuid& channelID) const;
    // Before this instant (on the scheduler's timeline) no Channel of the host (lower-cased) is
    // contacted.
    std::optional<Instant> hostRetryDeadline(const QString& hostKey) const;
    bool hasWakeTask() const { return wakeTask_ != nullptr; }
    bool hasRequestTask() const { return requestTask_ != nullptr; }

private:
    struct RequestTask;
    struct DueChannel {
        QUuid channelID;
        Instant due;
    };
    // A host's deadline, with the instant its server asked for it.
    struct HostWait {
        Instant until;
        Instant askedAt;
    };

    ChannelRefreshScheduler(std::shared_ptr<ChannelRefreshLibrary> library,
                            std::shared_ptr<ChannelRefreshClock> clock, ChannelRefreshPolicy policy,
                            Jitter jitter, RefreshOperation refresh,
                            PersistenceError persistenceError,
                            PersistenceSucceeded persistenceSucceeded);

    static QCoro::Task<void> runWake(std::weak_ptr<ChannelRefreshScheduler> scheduler,
                                     std::shared_ptr<ChannelRefreshClock> clock, double elapsedDue,
                                     QUuid token, TaskCancellationHandle cancellation);
    static QCoro::Task<void> runRequest(std::weak_ptr<ChannelRefreshScheduler> scheduler,
                                        QUuid channelID, QUuid token,
                                        std::shared_ptr<RequestTask> task);

    void wakeUp(const QUuid& token);
    void finishRequest(const QUuid& channelID, const QUuid& token, const RequestTask& task,
                       std::optional<ChannelRefreshResult> result, bool failed);
    void armWake();
    void cancelWake();
    void cancelRequest();
    void startRequest(const QUuid& channelID);
    void scheduleAfterAttempt(const QUuid& channelID, bool succeeded);
    void restaggerOverdueChannels();
    // The delay of a first or re-staggered attempt at `position`, with one draw of the jitter.
    double staggeredDelay(std::size_t position) const;
    // The wait before a first attempt at `position`: the staggered delay, or the remaining
    // freshness of the last response when that is longer.
    double firstAttemptWait(const QUuid& channelID, std::size_t position, Instant wallNow) const;
    // Holds the host back until the wait's end, unless it is held back longer already; returns
    // the host's wait as it then stands.
    HostWait holdBackHost(const QString& hostKey, HostWait wait);
    // The present instant on the scheduler's timeline.
    Instant planNow() const;
    // The clock's elapsed time at which the timeline reaches `planned`.
    double elapsedAt(Instant planned) const;
    bool hasCome(Instant planned) const;
    // Stores the schedules, dated by the wall clock.
    void store(const ChannelRefreshScheduleMap& schedules, const QUuid& channelID,
               bool announceSuccess);

    std::vector<QUuid> memberIDs() const;
    QString hostKey(const QUuid& channelID) const;
    Instant dueTime(const QUuid& channelID) const;
    // The member due first; on a tie the earlier in membership order. `members` is not empty.
    DueChannel nextDueChannel(const std::vector<QUuid>& members) const;
    // One draw of the jitter source, clamped to 0...1.
    double jitterUnit() const;

    std::shared_ptr<ChannelRefreshLibrary> library_;
    std::shared_ptr<ChannelRefreshClock> clock_;
    ChannelRefreshPolicy policy_;
    Jitter jitter_;
    RefreshOperation refresh_;
    PersistenceError persistenceError_;
    PersistenceSucceeded persistenceSucceeded_;
    // Where the timeline began, on the wall clock and in the clock's elapsed time.
    Instant wallAtStart_;
    double elapsedAtStart_;

    ChannelRefreshScheduleMap entries_;
    // Each member's host as of the last reconcile: finding the next due Channel looks at every
    // member, and asking the library each time made that quadratic in the library's size.
    std::unordered_map<QUuid, QString, UUIDHash> hostKeys_;
    QHash<QString, HostWait> hostRetryDeadlines_;
    std::set<Suspension> suspensions_{Suspension::stopped};
    TaskCancellationHandle wakeTask_;
    QUuid wakeToken_;
    std::shared_ptr<RequestTask> requestTask_;
    QUuid requestToken_;
    std::optional<QUuid> inFlightChannelID_;
    std::optional<Instant> nextWakeAt_;
};

} // namespace orrisweave
