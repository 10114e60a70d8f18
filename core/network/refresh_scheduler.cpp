/*
 * Decides when each Channel is next refreshed in the background and runs those refreshes one at a
 * time. Reconciling loads stored schedules into memory and arms a single wake for the earliest due
 * Channel; the wake starts a request, whose outcome plans the next attempt and arms the next wake.
 * Plans live on a timeline driven by elapsed time, so setting the wall clock does not move them;
 * they are converted to and from wall time when stored or loaded. Waits asked for by a server are
 * shared by the Channels on its host. Fresh tokens make outdated wakes and requests harmless, and
 * any active suspension keeps new wakes from being armed.
 */
#include "core/network/refresh_scheduler.h"

#include "core/model/task_cancelled_error.h"

#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace orrisweave {

namespace {

// 4001-01-01: a Channel without a schedule is never due.
constexpr Instant distantFuture{64'092'211'200.0};

// The longest consecutive failure count a schedule keeps.
constexpr qint64 maximumFailureCount = 20;

Instant later(Instant a, Instant b) {
    return b > a ? b : a;
}

} // namespace

// The request task as the scheduler holds it: its cancellation and those waiting for its end.
struct ChannelRefreshScheduler::RequestTask {
    TaskCancellationHandle cancellation = TaskCancellation::create();
    std::vector<TaskWakeup> endWaiters;
    bool hasEnded = false;

    // Wakes the waiters on a later turn of the event loop, never inside the ending task.
    void end() {
        hasEnded = true;
        // The waiters are moved into the callback, so it does not depend on this task still
        // existing when it runs.
        QTimer::singleShot(0, [waiters = std::exchange(endWaiters, {})]() mutable {
            for (TaskWakeup& waiter : waiters) {
                waiter.wake();
            }
        });
    }
};

// An unacceptable policy ends the process here, so the delay arithmetic below can rely on its
// ranges. The object must be owned by a shared_ptr, because wakes and requests take their
// reference through weak_from_this.
std::shared_ptr<ChannelRefreshScheduler> ChannelRefreshScheduler::create(
    std::shared_ptr<ChannelRefreshLibrary> library, std::shared_ptr<ChannelRefreshClock> clock,
    ChannelRefreshPolicy policy, Jitter jitter, RefreshOperation refresh,
    PersistenceError persistenceError, PersistenceSucceeded persistenceSucceeded) {
    if (!policy.isAcceptable()) {
        qFatal("ChannelRefreshScheduler: the refresh policy is not acceptable");
    }
    return std::shared_ptr<ChannelRefreshScheduler>(new ChannelRefreshScheduler(
        std::move(library), std::move(clock), policy, std::move(jitter), std::move(refresh),
        std::move(persistenceError), std::move(persistenceSucceeded)));
}

// The wall time and elapsed time read here are the fixed origin of the plan timeline. They are
// read through `clock_`, so that member has to be initialized before them.
ChannelRefreshScheduler::ChannelRefreshScheduler(std::shared_ptr<ChannelRefreshLibrary> library,
                                                 std::shared_ptr<ChannelRefreshClock> clock,
                                                 ChannelRefreshPolicy policy, Jitter jitter,
                                                 RefreshOperation refresh,
                                                 PersistenceError persistenceError,
                                                 PersistenceSucceeded persistenceSucceeded)
    : library_(std::move(library)), clock_(std::move(clock)), policy_(policy),
      jitter_(std::move(jitter)), refresh_(std::move(refresh)),
      persistenceError_(std::move(persistenceError)),
      persistenceSucceeded_(std::move(persistenceSucceeded)), wallAtStart_(clock_->now()),
      elapsedAtStart_(clock_->elapsed()), wakeToken_(QUuid::createUuid()),
      requestToken_(QUuid::createUuid()) {}

// A sleeping wake holds only a weak reference, so the scheduler can go away under it; cancelling
// tells it to give up. A request past its first turn holds the scheduler alive, so one still found
// here has not yet begun its refresh.
ChannelRefreshScheduler::~ChannelRefreshScheduler() {
    if (wakeTask_) {
        wakeTask_->cancel();
    }
    if (requestTask_) {
        requestTask_->cancellation->cancel();
    }
}

// Entries are built before the suspension is lifted, so the first wake is chosen from complete
// schedules.
void ChannelRefreshScheduler::start() {
    reconcile();
    setSuspended(Suspension::stopped, false);
}

// Cancels the running request but does not wait for its end; waitForInFlightRequest does that.
void ChannelRefreshScheduler::stop() {
    setSuspended(Suspension::stopped, true);
}

// Brings the in-memory entries in line with the library's members. Channels already known keep
// their entries untouched, whatever the library has stored, so repeated calls do not postpone
// them. New ones take their stored schedule or a fresh one, and those that left are dropped.
void ChannelRefreshScheduler::reconcile() {
    // Stored schedules are dated by the wall clock, plans by the timeline. If the wall clock has
    // since been set 600 seconds ahead, loaded instants are shifted by -600, so an attempt 300
    // seconds away stays 300 seconds away.
    const Instant now = planNow();
    const Instant wallNow = clock_->now();
    hostRetryDeadlines_.removeIf(
        [now](const auto& deadline) { return !(deadline.value().until > now); });

    // One pass over the library, and keyed lookups after it: a first reconcile of a large
    // library costs no more per Channel than a later one.
    const std::vector<ChannelRefreshMember> members = library_->refreshMembers();
    std::vector<std::optional<ChannelRefreshScheduleState>> stored;
    std::vector<QString> hosts;
    std::unordered_set<QUuid, UUIDHash> memberSet;
    stored.reserve(members.size());
    hosts.reserve(members.size());
    for (const ChannelRefreshMember& member : members) {
        memberSet.insert(member.id);
        // Judged under the wall clock, then taken onto the timeline of the plans.
        stored.push_back(
            member.schedule
                ? std::optional(member.schedule->judgedAt(wallNow, maximumRetryAfterWait)
                                    .shifted(now.secondsSince(wallNow)))
                : std::nullopt);
        // An empty host means there is no install URL or it names no host; such Channels share no
        // deadline with each other.
        hosts.push_back(member.installURL ? member.installURL->hostLowercased().value_or(QString())
                                          : QString());
        // A Channel already taken on stored its host's wait from the deadline held here.
        const std::optional<ChannelRefreshScheduleState>& schedule = stored.back();
        if (schedule && schedule->hostRetryAt && !hosts.back().isEmpty() &&
            !entries_.contains(member.id)) {
            // Host waits of all new members are gathered before any entry is made, so a Channel
            // early in the list is also held back by a wait stored with a later one.
            holdBackHost(hosts.back(),
                         {*schedule->hostRetryAt, schedule->hostRetryAskedAt.value_or(now)});
        }
    }

    hostKeys_.clear();
    for (std::size_t position = 0; position < members.size(); ++position) {
        hostKeys_.insert_or_assign(members[position].id, hosts[position]);
    }
    std::erase_if(entries_,
                  [&memberSet](const auto& entry) { return !memberSet.contains(entry.first); });
    // The cancelled task stays registered until it ends, so armWake below does nothing and
    // finishRequest arms the wake instead.
    if (inFlightChannelID_ && !memberSet.contains(*inFlightChannelID_)) {
        cancelRequest();
    }

    for (std::size_t position = 0; position < members.size(); ++position) {
        const QUuid& channelID = members[position].id;
        if (entries_.contains(channelID)) {
            continue;
        }
        ChannelRefreshScheduleState state =
            stored[position].value_or(ChannelRefreshScheduleState{now, 0});
        const double firstWait = firstAttemptWait(channelID, position, wallNow);
        // A stored attempt later than the first wait stands; an earlier or overdue one is pushed
        // out to it. With the default policy the Channel at position 3 waits at least 15 + 3 * 5 =
        // 30 seconds, and up to 15 more by jitter.
        if (now.addingSeconds(firstWait) > state.nextAttemptAt) {
            state.planNextAttempt(now, firstWait);
        }
        // The deadline is compared with `now` again because the first loop may have added a stored
        // wait that is already over.
        const auto deadline = hostRetryDeadlines_.constFind(hosts[position]);
        if (!hosts[position].isEmpty() && deadline != hostRetryDeadlines_.cend() &&
            deadline->until > now) {
            // Written back so that a new Channel on a held host is still held after a restart. It
            // follows no attempt, so success is not announced.
            state.holdBackUntil(deadline->until, deadline->askedAt);
            store({{channelID, state}}, channelID, false);
        }
        entries_.insert_or_assign(channelID, state);
    }
    armWake();
}

// Suspensions are kept as a set of reasons, and wakes resume when the last one is lifted. Adding a
// reason already present, or lifting one that is absent, changes nothing.
void ChannelRefreshScheduler::setSuspended(Suspension suspension, bool isSuspended) {
    if (isSuspended) {
        if (suspensions_.insert(suspension).second) {
            cancelWake();
            cancelRequest();
        }
        return;
    }
    if (suspensions_.erase(suspension) == 0) {
        return;
    }
    // Overdue Channels are spread out even if another suspension remains; armWake checks for that
    // itself.
    if (suspension == Suspension::systemSleep) {
        restaggerOverdueChannels();
    }
    armWake();
}

// Looks only at membership and the host's deadline. Back-off, the planned next attempt and
// suspensions do not count.
bool ChannelRefreshScheduler::canRefreshNow(const QUuid& channelID) const {
    const std::vector<QUuid> members = memberIDs();
    if (std::find(members.begin(), members.end(), channelID) == members.end()) {
        return false;
    }
    const auto deadline = hostRetryDeadlines_.constFind(hostKey(channelID));
    return deadline == hostRetryDeadlines_.cend() || !(deadline->until > planNow());
}

QCoro::Task<void> ChannelRefreshScheduler::waitForInFlightRequest() {
    if (!requestTask_ || requestTask_->hasEnded) {
        co_return;
    }
    TaskWakeup ended;
    requestTask_->endWaiters.push_back(ended);
    // Nothing of the scheduler is touched after the wait: it may be gone by then.
    co_await ended.wait(nullptr);
}

// Feeds the outcome of a refresh run elsewhere into the same planning. While a background request
// is in flight armWake returns at once, and the end of that request arms the wake.
void ChannelRefreshScheduler::recordForegroundRefresh(const QUuid& channelID, bool succeeded) {
    scheduleAfterAttempt(channelID, succeeded);
    armWake();
}

std::optional<ChannelRefreshScheduleState>
ChannelRefreshScheduler::entry(const QUuid& channelID) const {
    const auto found = entries_.find(channelID);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<Instant> ChannelRefreshScheduler::hostRetryDeadline(const QString& hostKey) const {
    const auto found = hostRetryDeadlines_.constFind(hostKey);
    if (found == hostRetryDeadlines_.cend()) {
        return std::nullopt;
    }
    return found->until;
}

// Takes the clock as a shared pointer and the scheduler as a weak one, so that a long sleep does
// not keep the scheduler alive.
QCoro::Task<void> ChannelRefreshScheduler::runWake(std::weak_ptr<ChannelRefreshScheduler> scheduler,
                                                   std::shared_ptr<ChannelRefreshClock> clock,
                                                   double elapsedDue, QUuid token,
                                                   TaskCancellationHandle cancellation) {
    try {
        // Gives control back to armWake first, so that a wake already due does not start a request
        // from inside it.
        co_await nextEventLoopTurn(cancellation);
        co_await clock->sleepUntilElapsed(elapsedDue, cancellation);
    } catch (const TaskCancelledError&) {
        co_return;
    }
    // Cancellation may arrive once the sleep is over, when it no longer throws.
    if (cancellation->isCancelled()) {
        co_return;
    }
    if (const std::shared_ptr<ChannelRefreshScheduler> alive = scheduler.lock()) {
        alive->wakeUp(token);
    }
}

void ChannelRefreshScheduler::wakeUp(const QUuid& token) {
    if (token != wakeToken_ || !suspensions_.empty()) {
        return;
    }
    // Cleared before anything else is decided: armWake keeps a wake it finds armed for the same
    // instant, and would otherwise take this spent one for it and leave nothing armed.
    wakeTask_.reset();
    nextWakeAt_.reset();
    const std::vector<QUuid> members = memberIDs();
    if (members.empty()) {
        armWake();
        return;
    }
    // Chosen afresh: memberships and schedules may have changed during the sleep.
    const DueChannel next = nextDueChannel(members);
    // A host deadline extended during the sleep can put the next due time back into the future;
    // then the scheduler sleeps again.
    if (hasCome(next.due)) {
        startRequest(next.channelID);
    } else {
        armWake();
    }
}

// requestTask_ is set before the coroutine starts. As long as it is set armWake arms nothing,
// which keeps background requests to one at a time.
void ChannelRefreshScheduler::startRequest(const QUuid& channelID) {
    requestToken_ = QUuid::createUuid();
    inFlightChannelID_ = channelID;
    requestTask_ = std::make_shared<RequestTask>();
    runRequest(weak_from_this(), channelID, requestToken_, requestTask_);
}

// Ends in one of three ways: with a result, with `failed` set, or with neither when it was
// cancelled. The task is passed as a shared pointer because finishRequest may drop the scheduler's
// own reference before end() is called on it.
QCoro::Task<void>
ChannelRefreshScheduler::runRequest(std::weak_ptr<ChannelRefreshScheduler> scheduler,
                                    QUuid channelID, QUuid token,
                                    std::shared_ptr<RequestTask> task) {
    // Not cancellable: a request cancelled before it began still ends as any other does.
    co_await nextEventLoopTurn(nullptr);
    // Held from here to the end, so that the outcome can be applied.
    const std::shared_ptr<ChannelRefreshScheduler> alive = scheduler.lock();
    if (!alive) {
        task->end();
        co_return;
    }
    std::optional<ChannelRefreshResult> result;
    bool failed = false;
    if (!task->cancellation->isCancelled()) {
        try {
            result = co_await alive->refresh_(channelID, task->cancellation);
        } catch (const TaskCancelledError&) {
            // A cancelled refresh is no attempt.
        } catch (...) {
            failed = true;
        }
    }
    // Called after a cancellation as well, since this is where the request slot is freed. The
    // waiters are released afterwards, so they find the outcome already applied.
    alive->finishRequest(channelID, token, *task, result, failed);
    task->end();
}

void ChannelRefreshScheduler::finishRequest(const QUuid& channelID, const QUuid& token,
                                            const RequestTask& task,
                                            std::optional<ChannelRefreshResult> result,
                                            bool failed) {
    // A result that arrives after cancellation is discarded along with the rest.
    if (!task.cancellation->isCancelled()) {
        if (result == ChannelRefreshResult::superseded) {
            // No outcome of its own: try again soon, remembering nothing.
            const auto found = entries_.find(channelID);
            // The failure count stays as it was, and the new plan is not written to the library.
            if (found != entries_.end()) {
                found->second.planNextAttempt(planNow(), policy_.initialDelay);
            }
        } else if (result || failed) {
            // Any result other than superseded counts as a success; an exception leaves no result
            // and counts as a failure.
            scheduleAfterAttempt(channelID, result.has_value());
        }
    }
    // Only the current request may free the slot.
    if (requestToken_ == token) {
        requestTask_.reset();
        inFlightChannelID_.reset();
        armWake();
    }
}

// Makes sure one wake is pending for the earliest due Channel, and can be called after any change
// to the schedules. It does nothing while suspended or while a request runs; lifting the
// suspension or ending the request calls it again.
void ChannelRefreshScheduler::armWake() {
    if (!suspensions_.empty() || requestTask_) {
        return;
    }
    const std::vector<QUuid> members = memberIDs();
    if (members.empty()) {
        cancelWake();
        return;
    }
    const Instant due = nextDueChannel(members).due;
    // An unchanged due time keeps the sleeping wake instead of replacing it.
    if (wakeTask_ && nextWakeAt_ == due) {
        return;
    }
    cancelWake();
    wakeToken_ = QUuid::createUuid();
    nextWakeAt_ = due;
    wakeTask_ = TaskCancellation::create();
    runWake(weak_from_this(), clock_, elapsedAt(due), wakeToken_, wakeTask_);
}

void ChannelRefreshScheduler::cancelWake() {
    // A new token makes wakeUp ignore any wake started earlier.
    wakeToken_ = QUuid::createUuid();
    if (wakeTask_) {
        wakeTask_->cancel();
    }
    wakeTask_.reset();
    nextWakeAt_.reset();
}

void ChannelRefreshScheduler::cancelRequest() {
    // The handle stays until the task itself ends.
    if (requestTask_) {
        requestTask_->cancellation->cancel();
    }
}

// Plans the next attempt from the failure count, the jitter and the last response's guidance, then
// spreads a Retry-After to the other members on the same host. Memory is updated before the
// library, so a failed write does not lose the plan.
void ChannelRefreshScheduler::scheduleAfterAttempt(const QUuid& channelID, bool succeeded) {
    const std::vector<QUuid> members = memberIDs();
    if (std::find(members.begin(), members.end(), channelID) == members.end()) {
        return;
    }
    const Instant now = planNow();
    // What a response says is dated by the wall clock; what is planned from it is a wait.
    const Instant wallNow = clock_->now();
    const std::optional<ChannelRefreshScheduleState> previous = entry(channelID);

    qint64 failureCount = 0;
    if (!succeeded) {
        // A Channel without an entry starts at one failure. With the default policy the back-off
        // is at its maximum from the tenth failure on, well before the count stops at 20.
        failureCount =
            std::min(previous ? previous->failureCount + 1 : qint64(1), maximumFailureCount);
    }
    const double base = policy_.baseDelay(failureCount);
    const ChannelRefreshGuidance guidance =
        library_->responseGuidance(channelID).value_or(ChannelRefreshGuidance{});
    // A server may ask for centuries; one response must not silence a host beyond the cap.
    const double retryAfter =
        cappedRetryAfterWait(ChannelRefreshGuidance::retryAfterDelay(guidance.retryAfter, wallNow));
    // Freshness is ignored after a failure, or a max-age of a day would delay the retry by a day
    // instead of by the back-off.
    const double freshness =
        succeeded ? cappedFreshnessWait(guidance.remainingFreshness(wallNow)) : 0.0;

    // A third failure under the default policy has a base of 60 * 4 = 240 seconds and gains up to
    // 24; a success has a base of 900 and gains up to 90.
    double delay = base + std::min(0.1 * base, policy_.intervalJitter) * jitterUnit();
    if (!succeeded) {
        // Jitter must not lift a back-off already at its maximum above it.
        delay = std::min(delay, policy_.maximumBackoff);
    }
    // Taken after the cap, so a Retry-After of 43200 seconds outlasts the default maximum back-off
    // of 21600.
    delay = std::max({delay, freshness, retryAfter});

    ChannelRefreshScheduleState attempted{now, failureCount};
    attempted.planNextAttempt(now, delay);
    if (retryAfter > 0) {
        attempted.holdBackUntil(now.addingSeconds(retryAfter), now);
    }
    ChannelRefreshScheduleMap updates;
    updates.insert_or_assign(channelID, attempted);

    const QString key = hostKey(channelID);
    if (retryAfter > 0 && !key.isEmpty()) {
        // The result may be an earlier, longer wait: with 3600 seconds still to run, a new request
        // for 600 leaves the host held for 3600.
        const HostWait deadline = holdBackHost(key, {now.addingSeconds(retryAfter), now});
        // Only the attempted Channel's next attempt moves; the deadline holds the others back.
        for (const QUuid& member : members) {
            if (hostKey(member) != key) {
                continue;
            }
            std::optional<ChannelRefreshScheduleState> state;
            // The attempted Channel is in the list too, so its new plan is read from `updates`;
            // its old entry would overwrite what was just planned.
            if (const auto pending = updates.find(member); pending != updates.end()) {
                state = pending->second;
            } else {
                state = entry(member);
            }
            // A member not yet reconciled has no entry to extend; dueTime still applies the host's
            // deadline to it.
            if (!state) {
                continue;
            }
            state->holdBackUntil(deadline.until, deadline.askedAt);
            updates.insert_or_assign(member, *state);
        }
    }
    for (const auto& [member, state] : updates) {
        entries_.insert_or_assign(member, state);
    }
    store(updates, channelID, true);
}

// Channels that fell due during the sleep would otherwise be refreshed back to back on waking. By
// default position 0 waits 15 to 30 seconds and position 2 waits 25 to 40; attempts still ahead
// keep their time.
void ChannelRefreshScheduler::restaggerOverdueChannels() {
    const Instant now = planNow();
    const std::vector<QUuid> members = memberIDs();
    for (std::size_t position = 0; position < members.size(); ++position) {
        const auto found = entries_.find(members[position]);
        if (found == entries_.end() || found->second.nextAttemptAt > now) {
            continue;
        }
        // By the position in the whole membership list, kept in memory only.
        found->second.planNextAttempt(now, staggeredDelay(position));
    }
}

double ChannelRefreshScheduler::staggeredDelay(std::size_t position) const {
    return policy_.initialDelay + static_cast<double>(position) * policy_.channelStagger +
           jitterUnit() * policy_.initialJitter;
}

// The wait never drops below the staggered delay, and grows to the freshness left in the last
// known response. That is judged by the wall clock because the headers carry calendar dates.
double ChannelRefreshScheduler::firstAttemptWait(const QUuid& channelID, std::size_t position,
                                                 Instant wallNow) const {
    double wait = staggeredDelay(position);
    if (const std::optional<ChannelRefreshGuidance> guidance =
            library_->responseGuidance(channelID)) {
        wait = std::max(wait, cappedFreshnessWait(guidance->remainingFreshness(wallNow)));
    }
    return wait;
}

ChannelRefreshScheduler::HostWait ChannelRefreshScheduler::holdBackHost(const QString& hostKey,
                                                                        HostWait wait) {
    const auto present = hostRetryDeadlines_.constFind(hostKey);
    // A shorter or equal wait leaves the present one in force, so a host's deadline is never
    // brought forward here.
    if (present != hostRetryDeadlines_.cend() && !(wait.until > present->until)) {
        return *present;
    }
    hostRetryDeadlines_.insert(hostKey, wait);
    return wait;
}

// Started at wall time 1000 with elapsed 50, the timeline reads 1030 once elapsed is 80, whatever
// the wall clock says by then.
Instant ChannelRefreshScheduler::planNow() const {
    return wallAtStart_.addingSeconds(clock_->elapsed() - elapsedAtStart_);
}

// The inverse of planNow: with the same origin, a plan for 1090 comes due at elapsed 140.
double ChannelRefreshScheduler::elapsedAt(Instant planned) const {
    return elapsedAtStart_ + planned.secondsSince(wallAtStart_);
}

// Compares in elapsed time with the same conversion that set the wake's sleep, so rounding cannot
// make a wake that slept its full time look early.
bool ChannelRefreshScheduler::hasCome(Instant planned) const {
    return !(elapsedAt(planned) > clock_->elapsed());
}

// Undoes the shift made when loading: with the wall clock 600 seconds ahead of the timeline,
// instants are stored 600 later. A DescribedError is reported for `channelID` alone, while success
// is announced for each schedule written; other exceptions pass through.
void ChannelRefreshScheduler::store(const ChannelRefreshScheduleMap& schedules,
                                    const QUuid& channelID, bool announceSuccess) {
    // Stored under the wall clock, which dates them for the next start.
    const double toWall = clock_->now().secondsSince(planNow());
    ChannelRefreshScheduleMap stored;
    for (const auto& [member, state] : schedules) {
        stored.insert_or_assign(member, state.shifted(toWall));
    }
    try {
        library_->updateRefreshSchedules(stored);
    } catch (const DescribedError& error) {
        // The schedules stay in use in memory; the library has kept its file unchanged.
        if (persistenceError_) {
            persistenceError_(channelID, error);
        }
        return;
    }
    if (announceSuccess && persistenceSucceeded_) {
        for (const auto& stored : schedules) {
            persistenceSucceeded_(stored.first);
        }
    }
}

std::vector<QUuid> ChannelRefreshScheduler::memberIDs() const {
    std::vector<QUuid> ids;
    for (const ChannelMembership& membership : library_->memberships()) {
        ids.push_back(membership.id);
    }
    return ids;
}

// Uses the host seen at the last reconcile and asks the library only for Channels unknown then. An
// empty key never has a deadline, since both callers of holdBackHost leave empty hosts out.
QString ChannelRefreshScheduler::hostKey(const QUuid& channelID) const {
    if (const auto known = hostKeys_.find(channelID); known != hostKeys_.end()) {
        return known->second;
    }
    const std::optional<ChannelURL> url = library_->installURL(channelID);
    if (!url) {
        return {};
    }
    return url->hostLowercased().value_or(QString());
}

// A Channel may start once both its own plan and its host's deadline have passed; a deadline
// already over has no effect, because the later of the two counts.
Instant ChannelRefreshScheduler::dueTime(const QUuid& channelID) const {
    const auto found = entries_.find(channelID);
    const Instant nextAttempt =
        found == entries_.end() ? distantFuture : found->second.nextAttemptAt;
    const auto deadline = hostRetryDeadlines_.constFind(hostKey(channelID));
    return deadline == hostRetryDeadlines_.cend() ? nextAttempt
                                                  : later(deadline->until, nextAttempt);
}

ChannelRefreshScheduler::DueChannel
ChannelRefreshScheduler::nextDueChannel(const std::vector<QUuid>& members) const {
    // `members` must not be empty, which both callers check. On a tie the earlier member goes
    // first.
    DueChannel next{members.front(), dueTime(members.front())};
    for (auto member = members.begin() + 1; member != members.end(); ++member) {
        const Instant due = dueTime(*member);
        if (due < next.due) {
            next = {*member, due};
        }
    }
    return next;
}

double ChannelRefreshScheduler::jitterUnit() const {
    const double value = jitter_ ? jitter_() : 0.0;
    // Anything the jitter source returns is brought into 0 to 1, and a missing source gives 0, so
    // jitter can neither shorten a delay nor make it endless.
    if (!std::isfinite(value) || value < 0) {
        return 0;
    }
    return std::min(value, 1.0);
}

} // namespace orrisweave
