// The engine's run loop: making it, the timing that starts work, one operation at a time with
// its session, and the delivery of events and state. Everything here runs on the main thread.

#include "app/management/sync/webdav_sync_engine.h"

#include "app/management/sync/application_activation_watcher.h"
#include "app/management/sync/sync_log.h"
#include "app/management/sync/webdav_sync_container.h"
#include "core/model/task_cancelled_error.h"

#include <algorithm>
#include <utility>

namespace orrisweave {

namespace {

// Decides what deliver() counts as a failure, and so whether perform() may call a sync complete. A
// zone fetch fails by its error, a sent batch by at least one failed save; other events never
// count.
bool tellsOfFailure(const SyncEvent& event) {
    if (const auto* zone = std::get_if<SyncDidFetchRecordZoneChangesEvent>(&event)) {
        return zone->error.has_value();
    }
    if (const auto* zones = std::get_if<SyncSentDatabaseChangesEvent>(&event)) {
        return !zones->failedZoneSaves.empty();
    }
    if (const auto* records = std::get_if<SyncSentRecordZoneChangesEvent>(&event)) {
        return !records->failedRecordSaves.empty();
    }
    return false;
}

} // namespace

std::shared_ptr<WebDAVSyncEngine>
WebDAVSyncEngine::create(std::shared_ptr<WebDAVSyncContainer> container,
                         std::optional<SyncEngineStateSerialization> stateSerialization,
                         std::weak_ptr<SyncEngineDelegate> delegate) {
    std::shared_ptr<WebDAVSyncEngine> engine(new WebDAVSyncEngine(
        std::move(container), std::move(stateSerialization), std::move(delegate)));
    // Not done in the constructor, where weak_from_this() is still empty: the timers' lambdas
    // would then never reach the engine.
    engine->startTiming();
    return engine;
}

WebDAVSyncEngine::WebDAVSyncEngine(std::shared_ptr<WebDAVSyncContainer> container,
                                   std::optional<SyncEngineStateSerialization> stateSerialization,
                                   std::weak_ptr<SyncEngineDelegate> delegate)
    : container_(std::move(container)), delegate_(std::move(delegate)),
      cancellation_(TaskCancellation::create()) {
    if (stateSerialization) {
        try {
            state_ = SyncEngineState::decode(*stateSerialization);
        } catch (const SyncError& error) {
            // Starting afresh costs one full fetch; refusing to start would stop sync for good.
            qCWarning(syncLog) << "The stored sync state is dropped; every record is fetched "
                                  "again:"
                               << error.errorDescription();
            // Only marks the empty state as changed; it goes to the delegate with the next
            // delivery of state.
            stateDirty_ = true;
        }
    }
    // Set after decoding, so that loading the stored state is not itself taken for a change.
    state_.setChangeHandler([this] { stateDidChange(); });
    pollTimer_.setInterval(container_->timing().pollInterval);
    sendTimer_.setSingleShot(true);
    fetchRetryTimer_.setSingleShot(true);
    fetchRetryTimer_.setTimerType(Qt::PreciseTimer);
}

WebDAVSyncEngine::~WebDAVSyncEngine() = default;

// The lambdas hold the engine weakly, so a timer or signal does not keep it alive, and context_
// ends the connections together with the engine. The timers are connected even when automatic work
// is off; startAutomatically() then turns them away.
void WebDAVSyncEngine::startTiming() {
    const std::weak_ptr<WebDAVSyncEngine> weak = weak_from_this();
    QObject::connect(&pollTimer_, &QTimer::timeout, &context_, [weak] {
        if (const std::shared_ptr<WebDAVSyncEngine> engine = weak.lock()) {
            engine->startAutomatically(Work::fetchAndSend);
        }
    });
    QObject::connect(&fetchRetryTimer_, &QTimer::timeout, &context_, [weak] {
        if (const std::shared_ptr<WebDAVSyncEngine> engine = weak.lock()) {
            engine->retryFetch();
        }
    });
    QObject::connect(&sendTimer_, &QTimer::timeout, &context_, [weak] {
        if (const std::shared_ptr<WebDAVSyncEngine> engine = weak.lock()) {
            engine->startAutomatically(Work::send);
        }
    });
    if (!container_->timing().automatic) {
        return;
    }
    activation_ = new ApplicationActivationWatcher(container_->activationSource(), &context_);
    const auto fetchNow = [weak] {
        if (const std::shared_ptr<WebDAVSyncEngine> engine = weak.lock()) {
            engine->startAutomatically(Work::fetchAndSend);
        }
    };
    QObject::connect(activation_, &ApplicationActivationWatcher::activated, &context_, fetchNow);
    QObject::connect(container_->account().get(), &SyncAccount::changed, &context_, fetchNow);
    pollTimer_.start();
    // Queued, so the first fetch starts from the event loop, after create() has returned the
    // engine to its caller.
    QMetaObject::invokeMethod(&context_, fetchNow, Qt::QueuedConnection);
}

QCoro::Task<void> WebDAVSyncEngine::fetchChanges() {
    const std::shared_ptr<WebDAVSyncEngine> self = shared_from_this();
    co_await perform(self, Work::fetch, true);
}

QCoro::Task<void> WebDAVSyncEngine::sendChanges() {
    const std::shared_ptr<WebDAVSyncEngine> self = shared_from_this();
    co_await perform(self, Work::send, true);
}

// Stops running work through the cancellation handle and waiting work through the generation. An
// operation that queued under generation 4 finds 5 at its turn and throws operationCancelled. The
// new handle lets later explicit calls run, but timingStopped_ keeps the engine from starting work
// by itself.
QCoro::Task<void> WebDAVSyncEngine::cancelOperations() {
    const std::shared_ptr<WebDAVSyncEngine> self = shared_from_this();
    ++generation_;
    timingStopped_ = true;
    pollTimer_.stop();
    sendTimer_.stop();
    fetchRetryTimer_.stop();
    cancellation_->cancel();
    cancellation_ = TaskCancellation::create();
    // Every operation that began or waited before has ended once this turn comes.
    AsyncTurnQueue::Turn turn = co_await operations_.next();
}

bool WebDAVSyncEngine::honoursConditions() const {
    return state_.conditionsHonoured().value_or(true);
}

bool WebDAVSyncEngine::mayWorkAutomatically() const {
    return container_->timing().automatic && !timingStopped_;
}

// Starts work unless a pause is on or a waiting operation covers it. With only a fetch waiting, a
// request for fetchAndSend still starts, because nobody has promised the send; a second request
// for fetch alone would be dropped.
void WebDAVSyncEngine::startAutomatically(Work work) {
    if (!mayWorkAutomatically()) {
        return;
    }
    const bool fetches = work != Work::send;
    const bool sends = work != Work::fetch;
    if (std::chrono::steady_clock::now() < quietUntil_) {
        // During a pause a send is put off until the pause is over, while a fetch is not queued
        // here: retryFetch() or the next poll brings it.
        if (sends) {
            scheduleSend(container_->timing().sendDelay);
        }
        return;
    }
    if ((!fetches || fetchWaiting_) && (!sends || sendWaiting_)) {
        return; // one that is waiting does it already
    }
    // These stay set until perform() gets its turn, so further timer ticks and signals do not pile
    // up behind a long operation.
    fetchWaiting_ = fetchWaiting_ || fetches;
    sendWaiting_ = sendWaiting_ || sends;
    runAutomatically(weak_from_this(), work);
}

// Static and given a weak pointer, as no caller waits for it: `alive` holds the engine from the
// first line until the end.
QCoro::Task<void> WebDAVSyncEngine::runAutomatically(std::weak_ptr<WebDAVSyncEngine> engine,
                                                     Work work) {
    const std::shared_ptr<WebDAVSyncEngine> alive = engine.lock();
    if (!alive) {
        co_return;
    }
    SyncScheduledSyncEndedEvent ended;
    try {
        ended.complete = co_await perform(alive, work, false);
    } catch (const SyncError& error) {
        qCInfo(syncLog) << "Sync did not finish:" << error.errorDescription();
        // A wrong password waits for the account to change.
        if (work != Work::send && error.isRetryable() &&
            error.code() != SyncError::Code::operationCancelled &&
            error.code() != SyncError::Code::notAuthenticated) {
            alive->resumeFetchAfterPause(error);
        }
        ended.error = error;
    } catch (const std::exception& error) {
        qCWarning(syncLog) << "Sync failed:" << error.what();
        co_return;
    }
    // A cancelled sync was ended on purpose; one that did not reach the server tells nothing.
    if (ended.error ? ended.error->code() == SyncError::Code::operationCancelled
                    : !ended.complete) {
        co_return;
    }
    SyncEvent event = std::move(ended);
    co_await alive->deliver(std::move(event));
}

// Runs one operation at a time; `turn` is held until the coroutine ends. The generation is read
// before waiting for the turn, as a cancellation during the wait would otherwise go unnoticed.
QCoro::Task<bool> WebDAVSyncEngine::perform(std::shared_ptr<WebDAVSyncEngine> engine, Work work,
                                            bool isExplicit) {
    const quint64 generation = engine->generation_;
    AsyncTurnQueue::Turn turn = co_await engine->operations_.next();
    if (!isExplicit) {
        // Clears only the flags of the work that now starts: a send leaves fetchWaiting_ as it
        // was, and fetchAndSend clears both. Work asked for from here on queues anew, because this
        // run may already have passed the changes it is meant for.
        engine->fetchWaiting_ = engine->fetchWaiting_ && work == Work::send;
        engine->sendWaiting_ = engine->sendWaiting_ && work == Work::fetch;
    }
    if (generation != engine->generation_) {
        throw SyncError(SyncError::Code::operationCancelled);
    }
    TaskCancellationHandle cancellation = engine->cancellation_;
    // Zone and record failures arrive as events, not exceptions. If the count goes from 3 to 4
    // during the run, the sync is not complete although nothing was thrown.
    const quint64 failuresBefore = engine->failuresDelivered_;
    bool cancelled = false;
    bool synced = false;
    try {
        synced = co_await engine->run(work, isExplicit, std::move(cancellation));
    } catch (const TaskCancelledError&) {
        cancelled = true;
    }
    if (cancelled) {
        throw SyncError(SyncError::Code::operationCancelled);
    }
    // Only a sync that fetched has seen the server answer; a send may have had nothing to send.
    co_return synced&& work != Work::send && engine->failuresDelivered_ == failuresBefore;
}

QCoro::Task<bool> WebDAVSyncEngine::run(Work work, bool isExplicit,
                                        TaskCancellationHandle cancellation) {
    const std::optional<WebDAVSession> session = co_await openSession(std::move(cancellation));
    if (!session) {
        co_return false;
    }
    // Fetching comes first. If it throws, the send is skipped as well, and retryFetch() later asks
    // for both.
    if (work != Work::send) {
        co_await fetchAll(*session);
    }
    if (work != Work::fetch) {
        co_await sendAll(*session, isExplicit);
    }
    co_return true;
}

// Brings the state in line with the account before anything is fetched or sent. None before and A
// now is signIn; A before and B now resets the state and is switchAccounts; A both times sends no
// event.
QCoro::Task<std::optional<WebDAVSession>>
WebDAVSyncEngine::openSession(TaskCancellationHandle cancellation) {
    WebDAVSyncContainer::Access access = co_await container_->access(std::move(cancellation));
    if (access.status == SyncAccountStatus::noAccount) {
        // Without an earlier identity nobody was signed in, so there is no sign-out to report.
        if (const std::optional<QString> previous = state_.accountID()) {
            state_.reset();
            SyncEvent event =
                SyncAccountChangeEvent{SyncAccountChangeEvent::Kind::signOut, previous, {}};
            co_await deliver(std::move(event));
            co_await deliverStateIfChanged();
        }
        co_return std::nullopt;
    }
    if (access.status != SyncAccountStatus::available) {
        // The state is left alone here: a locked keyring must not cost a full fetch once it opens
        // again.
        throw SyncError(SyncError::Code::accountTemporarilyUnavailable);
    }
    WebDAVSession session = std::move(*access.session);
    const QString accountID = co_await container_->accountID(session);
    const std::optional<QString> previous = state_.accountID();
    if (previous != accountID) {
        SyncAccountChangeEvent change{SyncAccountChangeEvent::Kind::signIn, {}, accountID};
        if (previous) {
            // The state belonged to the other account.
            state_.reset();
            change.kind = SyncAccountChangeEvent::Kind::switchAccounts;
            change.previousUser = previous;
        }
        // Must follow the reset, which would otherwise drop the new identity too. The delegate
        // hears of the account change before it gets the state that belongs to it.
        state_.setAccountID(accountID);
        SyncEvent event = change;
        co_await deliver(std::move(event));
        co_await deliverStateIfChanged();
    }
    if (!state_.conditionsHonoured()) {
        co_await learnConditions(session);
    }
    container_->account()->setServerChecksConcurrentChanges(state_.conditionsHonoured());
    co_return session;
}

// Events and timing.

QCoro::Task<void> WebDAVSyncEngine::deliver(SyncEvent event) {
    // Counted before the wait and even without a delegate, as perform() relies on the number.
    if (tellsOfFailure(event)) {
        ++failuresDelivered_;
    }
    // Events have a queue of their own because an operation delivers them while it holds its turn
    // in operations_. For the same reason a delegate must not wait inside handleEvent() for
    // fetchChanges(), sendChanges() or cancelOperations().
    AsyncTurnQueue::Turn turn = co_await events_.next();
    std::shared_ptr<SyncEngineDelegate> delegate = delegate_.lock();
    if (!delegate) {
        co_return;
    }
    // An exception from the delegate ends here, so it does not abort the sync that delivered the
    // event.
    try {
        co_await delegate->handleEvent(std::move(event), *this);
    } catch (const std::exception& error) {
        qCWarning(syncLog) << "The sync delegate failed on an event:" << error.what();
    }
}

QCoro::Task<void> WebDAVSyncEngine::deliverStateIfChanged() {
    if (!stateDirty_) {
        co_return;
    }
    // Cleared before the wait, so that a change made while the delegate handles this event marks
    // the state again and is not lost.
    stateDirty_ = false;
    SyncEvent event = SyncStateUpdateEvent{state_.serialization()};
    co_await deliver(std::move(event));
}

QCoro::Task<void> WebDAVSyncEngine::flushState(std::weak_ptr<WebDAVSyncEngine> engine) {
    const std::shared_ptr<WebDAVSyncEngine> alive = engine.lock();
    if (!alive) {
        co_return;
    }
    alive->flushQueued_ = false;
    co_await alive->deliverStateIfChanged();
}

// Gathers changes: ten in a row queue one flush, which runs from the event loop and delivers the
// state as it is by then. If an operation has delivered it in between, the flush finds nothing to
// do.
void WebDAVSyncEngine::stateDidChange() {
    stateDirty_ = true;
    if (!flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(
            &context_, [weak = weak_from_this()] { flushState(weak); }, Qt::QueuedConnection);
    }
    if (!state_.pendingDatabaseChanges().empty() || !state_.pendingRecordZoneChanges().empty()) {
        scheduleSend(container_->timing().sendDelay);
    }
}

// Sets the send timer for the delay or the end of the pause, whichever is later. The cast drops
// fractions, so one millisecond is added to avoid firing too soon: 1500.7 ms becomes 1501.
void WebDAVSyncEngine::scheduleSend(std::chrono::milliseconds delay) {
    if (!mayWorkAutomatically()) {
        return;
    }
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    const steady_clock::time_point due = std::max(now + delay, quietUntil_);
    const milliseconds wait = duration_cast<milliseconds>(due - now) + milliseconds(1);
    // An earlier deadline stays. With a delay of 2 s, changes at 0 s and 1 s are sent together at
    // about 2 s, and steady editing cannot push the send back for ever.
    if (sendTimer_.isActive() && sendTimer_.remainingTimeAsDuration() <= wait) {
        return;
    }
    sendTimer_.start(wait);
}

void WebDAVSyncEngine::resumeFetchAfterPause(const SyncError& error) {
    using namespace std::chrono;
    milliseconds wait = container_->timing().failureDelay;
    if (error.retryAfterSeconds()) {
        // The server can lengthen the pause but not shorten it: with a failureDelay of 60 s, a
        // request for 10 s waits 60 s and one for 90.5 s waits 90500 ms.
        wait = std::max(wait, milliseconds(static_cast<qint64>(*error.retryAfterSeconds() * 1000)));
    }
    // Taking the later time keeps a short pause from cutting off a longer one that already runs.
    quietUntil_ = std::max(quietUntil_, steady_clock::now() + wait);
    const milliseconds due =
        duration_cast<milliseconds>(quietUntil_ - steady_clock::now()) + milliseconds(1);
    // A timer that is due sooner may stay, as retryFetch() sets it again for whatever is left of
    // the pause.
    if (!fetchRetryTimer_.isActive() || fetchRetryTimer_.remainingTimeAsDuration() > due) {
        fetchRetryTimer_.start(due);
    }
}

void WebDAVSyncEngine::retryFetch() {
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    if (now < quietUntil_) { // a timer may fire a little early
        fetchRetryTimer_.start(duration_cast<milliseconds>(quietUntil_ - now) + milliseconds(1));
        return;
    }
    // Asks for the send too, since the failed operation may have been a fetchAndSend that never
    // reached its send.
    startAutomatically(Work::fetchAndSend);
}

// Starts the same kind of pause as a failed fetch, but sets the send timer in place of the fetch
// timer. quietUntil_ has to be moved first, because scheduleSend() with no delay takes its time
// from it.
void WebDAVSyncEngine::noteSendFailure(const SyncError& error) {
    using namespace std::chrono;
    milliseconds wait = container_->timing().failureDelay;
    if (error.retryAfterSeconds()) {
        wait = std::max(wait, milliseconds(static_cast<qint64>(*error.retryAfterSeconds() * 1000)));
    }
    quietUntil_ = std::max(quietUntil_, steady_clock::now() + wait);
    // What stays pending is tried again once the pause is over.
    scheduleSend(milliseconds(0));
}

} // namespace orrisweave
