/*
 * Drives membership sync from one engine pointer and three flags. start() lets the library take
 * over the account's data, then makes an engine from the stored state; the engine calls back
 * through handleEvent and nextRecordZoneChangeBatch. What arrives is merged into the library,
 * while pending memberships are queued by id only and become records when the engine asks for a
 * batch. An error that escapes an event handler or the building of a batch sets failed_, and
 * engine calls are then ignored until a start succeeds. accountReady_ separately holds uploads
 * back until an account is taken over.
 */
#include "app/management/sync/channel_membership_sync_coordinator.h"

#include "app/management/sync/channel_membership_record.h"
#include "app/management/sync/main_thread_hop.h"
#include "app/management/sync/sync_error.h"
#include "app/management/sync/sync_log.h"
#include "core/library/installation_library.h"
#include "core/model/described_error.h"
#include "core/model/uuid_text.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace orrisweave {

namespace records = channel_membership_records;

namespace {

// Prefers the text of a DescribedError; another exception falls back to what(), read as UTF-8. The
// result goes both to the log and to the manager.
QString describe(const std::exception& error) {
    if (const auto* described = dynamic_cast<const DescribedError*>(&error)) {
        return described->errorDescription();
    }
    return QString::fromUtf8(error.what());
}

// Decides whether failStart arms the retry timer. A code not listed here leaves sync stopped until
// someone calls start() or syncNow().
bool isTransientStartError(const SyncError& error) {
    using Code = SyncError::Code;
    switch (error.code()) {
    case Code::networkUnavailable:
    case Code::networkFailure:
    case Code::serviceUnavailable:
    case Code::requestRateLimited:
    case Code::accountTemporarilyUnavailable:
        return true;
    default:
        return false;
    }
}

} // namespace

std::shared_ptr<ChannelMembershipSyncCoordinator>
ChannelMembershipSyncCoordinator::create(std::shared_ptr<ChannelInstallationLibrary> library,
                                         std::shared_ptr<SyncContainer> container,
                                         MembershipSyncManaging& manager) {
    std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator(
        new ChannelMembershipSyncCoordinator(std::move(library), std::move(container), manager));
    // Connected here and not in the constructor, because weak_from_this() is empty until a
    // shared_ptr owns the object. The weak pointer keeps a waiting retry from holding the
    // coordinator alive.
    QObject::connect(&coordinator->startupRetryTimer_, &QTimer::timeout,
                     &coordinator->startupRetryTimer_,
                     [weak = coordinator->weak_from_this()] { retryStart(weak); });
    return coordinator;
}

std::shared_ptr<ChannelMembershipSyncCoordinator>
ChannelMembershipSyncCoordinator::create(std::shared_ptr<ChannelInstallationLibrary> library,
                                         std::shared_ptr<SyncContainer> container,
                                         std::shared_ptr<MembershipSyncManaging> manager) {
    // The reference is taken before the pointer is moved away. Moving a shared_ptr leaves the
    // object where it is, so manager_ stays valid for as long as managerOwner_ holds it.
    MembershipSyncManaging& receiver = *manager;
    std::shared_ptr<ChannelMembershipSyncCoordinator> coordinator =
        create(std::move(library), std::move(container), receiver);
    coordinator->managerOwner_ = std::move(manager);
    return coordinator;
}

ChannelMembershipSyncCoordinator::ChannelMembershipSyncCoordinator(
    std::shared_ptr<ChannelInstallationLibrary> library, std::shared_ptr<SyncContainer> container,
    MembershipSyncManaging& manager)
    : library_(std::move(library)), container_(std::move(container)), manager_(manager) {
    startupRetryTimer_.setSingleShot(true);
}

ChannelMembershipSyncCoordinator::~ChannelMembershipSyncCoordinator() {
    startupRetryTimer_.stop();
}

// The full interval the timer was started with, not the time left; empty when no retry is waiting.
std::optional<std::chrono::milliseconds> ChannelMembershipSyncCoordinator::startRetryDelay() const {
    if (!startupRetryTimer_.isActive()) {
        return std::nullopt;
    }
    return startupRetryTimer_.intervalAsDuration();
}

QCoro::Task<void> ChannelMembershipSyncCoordinator::start() {
    // Keeps the coordinator alive while this coroutine is suspended, even if its last outside
    // owner lets go.
    const std::shared_ptr<ChannelMembershipSyncCoordinator> self = shared_from_this();
    // A second call during a start returns at once without waiting for the first. A failed engine
    // does not count as running, so it passes this check and is replaced below.
    if (isStarting_ || (engine_ && !failed_)) {
        co_return;
    }
    // Set before the first suspension, so that a call arriving while this one waits cannot make a
    // second engine.
    isStarting_ = true;
    if (engine_) {
        // Only a failed engine gets here. It is taken out of engine_ before the wait, so calls it
        // still makes while cancelling are turned away by acceptsCallsFrom.
        std::shared_ptr<SyncEngine> dropped = std::move(engine_);
        engine_.reset();
        co_await dropped->cancelOperations();
    }
    try {
        co_await takeOverAccount();
    } catch (const std::exception& error) {
        failStart(error);
        isStarting_ = false;
        co_return;
    }
    makeEngine();
    isStarting_ = false;
}

QCoro::Task<void> ChannelMembershipSyncCoordinator::takeOverAccount() {
    // Written off the main thread once loading has checked every Channel on the pool, and only
    // when the file lacks something memory holds. Named tasks throughout: g++ 12 destroys
    // temporaries built inside a co_await twice.
    QCoro::Task<void> saving = library_->saveFile();
    co_await std::move(saving);
    const SyncAccountStatus status = co_await container_->accountStatus();
    // Three outcomes: an available account is taken over; no account is no error, and the engine
    // is still made, so a later sign-in event can set accountReady_; any other status is thrown as
    // a transient error, which makes failStart try again later.
    switch (status) {
    case SyncAccountStatus::available: {
        QCoro::Task<QString> naming = container_->userRecordName();
        QString accountID;
        accountID = co_await std::move(naming);
        QCoro::Task<bool> switching = library_->switchAccountArchive(std::move(accountID));
        const bool switched = co_await std::move(switching);
        // Set only after the archive switch has succeeded, since this flag is what lets
        // schedulePendingChanges offer memberships for upload.
        accountReady_ = true;
        manager_.membershipDidChange(switched);
        break;
    }
    case SyncAccountStatus::noAccount:
        accountReady_ = false;
        break;
    default:
        throw SyncError(SyncError::Code::accountTemporarilyUnavailable);
    }
}

void ChannelMembershipSyncCoordinator::makeEngine() {
    std::optional<SyncEngineStateSerialization> state;
    // Without stored state, as after a sign-out, the engine gets an empty optional.
    if (const std::optional<QByteArray> stored = library_->membershipSyncMetadata().engineState) {
        state.emplace(*stored);
    }
    // The order matters: schedulePendingChanges does nothing while failed_ is set or engine_ is
    // empty, so both are put right before it is called.
    failed_ = false;
    engine_ = container_->makeEngine(std::move(state), weak_from_this());
    // The coordinator owns the library, so the callback holds it weakly; a shared pointer here
    // would form a cycle and neither would be destroyed.
    library_->setMembershipDidChange([weak = weak_from_this()] {
        if (const auto coordinator = weak.lock()) {
            coordinator->schedulePendingChanges();
        }
    });
    schedulePendingChanges();
    // A start by hand may succeed while a retry is waiting; that retry is no longer needed.
    startupRetryTimer_.stop();
    manager_.membershipSyncDidFail(std::nullopt);
}

// Called with engine_ empty, so the next start() passes its check without an engine to cancel. An
// error that is not a SyncError is shown but never retried by the timer, and a retry that is
// already waiting keeps its own delay.
void ChannelMembershipSyncCoordinator::failStart(const std::exception& error) {
    failed_ = true;
    qCWarning(syncLog) << "Membership sync could not start:" << describe(error);
    manager_.membershipSyncDidFail(describe(error));
    const auto* syncError = dynamic_cast<const SyncError*>(&error);
    if (syncError == nullptr || !isTransientStartError(*syncError) ||
        startupRetryTimer_.isActive()) {
        return;
    }
    // The server's wish in seconds becomes whole milliseconds, and the longer of it and the
    // minimum wins: 90.5 s gives 90500 ms, while 12 s or no wish gives the minimum of 60000 ms.
    const std::chrono::milliseconds asked(
        static_cast<qint64>(syncError->retryAfterSeconds().value_or(0) * 1000));
    const std::chrono::milliseconds delay = std::max<std::chrono::milliseconds>(
        asked, std::chrono::duration_cast<std::chrono::milliseconds>(minimumStartRetryDelay));
    startupRetryTimer_.start(delay);
}

// A static coroutine that takes the weak pointer by value, so its frame has its own copy. If the
// coordinator is gone when the timer fires, nothing happens; otherwise the locked pointer holds it
// until the start ends.
QCoro::Task<void>
ChannelMembershipSyncCoordinator::retryStart(std::weak_ptr<ChannelMembershipSyncCoordinator> weak) {
    if (const auto coordinator = weak.lock()) {
        co_await coordinator->start();
    }
}

QCoro::Task<void> ChannelMembershipSyncCoordinator::syncNow() {
    const std::shared_ptr<ChannelMembershipSyncCoordinator> self = shared_from_this();
    if (failed_ && engine_) {
        std::shared_ptr<SyncEngine> dropped = std::move(engine_);
        engine_.reset();
        co_await dropped->cancelOperations();
    }
    co_await start();
    // start() reports its errors through the manager and does not throw, so its result is read
    // from the members. This also ends the call when another start is still under way and has made
    // no engine yet.
    if (!engine_ || !accountReady_ || failed_) {
        co_return;
    }
    schedulePendingChanges();
    // A copy of its own, because a failure and a new start during the waits below may replace
    // engine_.
    const std::shared_ptr<SyncEngine> engine = engine_;
    try {
        // Fetching comes first, so that remote changes can be merged before local ones are sent.
        // If it fails, nothing is sent by this call.
        co_await engine->fetchChanges();
    } catch (const std::exception& error) {
        manager_.membershipSyncDidFail(describe(error));
        co_return;
    }
    try {
        co_await engine->sendChanges();
    } catch (const std::exception& error) {
        manager_.membershipSyncDidFail(describe(error));
        co_return;
    }
    // Events handled during the fetch or the send may have stopped sync without an exception
    // reaching this point; their message must then stay visible.
    if (!failed_) {
        manager_.membershipSyncDidFail(std::nullopt);
    }
}

// Safe to call at any time: without a running engine, an account or pending memberships it does
// nothing. Called after a start, after merges and uploads, and whenever the library reports a
// change.
void ChannelMembershipSyncCoordinator::schedulePendingChanges() {
    if (!engine_ || !accountReady_ || failed_) {
        return;
    }
    const std::vector<ChannelMembership> pending = library_->pendingMemberships();
    if (pending.empty()) {
        return;
    }
    // The zone is queued along with its records, since a record can only be saved into a zone that
    // exists.
    engine_->state().addPendingDatabaseChanges({SyncPendingZoneSave{records::zoneID()}});
    std::vector<SyncPendingRecordSave> saves;
    saves.reserve(pending.size());
    for (const ChannelMembership& membership : pending) {
        // Only the identity is queued. The content is read in nextRecordZoneChangeBatch, so an
        // edit made in between is what gets uploaded.
        saves.push_back({records::recordID(membership.id)});
    }
    engine_->state().addPendingRecordZoneChanges(saves);
}

// ---- Engine calls ----

bool ChannelMembershipSyncCoordinator::acceptsCallsFrom(const SyncEngine& engine) const {
    // Compares identity, not state: an engine replaced by a later start may still deliver events,
    // and they must not touch the library.
    return engine_ && engine_.get() == &engine && !failed_;
}

QCoro::Task<void> ChannelMembershipSyncCoordinator::handleEvent(SyncEvent event,
                                                                SyncEngine& engine) {
    // The checks and the handler read members without a lock, so they run only after the hop to
    // the main thread.
    co_await MainThreadHop{};
    if (!acceptsCallsFrom(engine)) {
        co_return;
    }
    const std::shared_ptr<ChannelMembershipSyncCoordinator> self = shared_from_this();
    try {
        // The event's type picks the handle overload, and types without one reach the empty
        // template in the class. The handlers take references into `event`, which lives in this
        // coroutine's frame until they are done.
        QCoro::Task<void> handling =
            std::visit([this](const auto& happened) { return handle(happened); }, event);
        co_await std::move(handling);
    } catch (const std::exception& error) {
        failEvent(error);
    }
}

// Leaves the failed engine in engine_: start() finds it there together with failed_ and replaces
// it. The cancellation is started but not awaited, so the caller returns without waiting for it.
void ChannelMembershipSyncCoordinator::failEvent(const std::exception& error) {
    failed_ = true;
    qCInfo(syncLog) << "Membership sync stopped:" << describe(error);
    manager_.membershipSyncDidFail(describe(error));
    cancel(engine_);
}

// Takes the pointer by value, so the engine lives until its cancellation ends even if engine_ is
// emptied meanwhile.
QCoro::Task<void> ChannelMembershipSyncCoordinator::cancel(std::shared_ptr<SyncEngine> engine) {
    if (engine) {
        co_await engine->cancelOperations();
    }
}

// Handlers call this before they merge or confirm anything. The exception ends in handleEvent,
// which stops sync, so no data is stored while no account is taken over.
void ChannelMembershipSyncCoordinator::requireAccount() const {
    if (!accountReady_) {
        throw SyncError(SyncError::Code::notAuthenticated);
    }
}

QCoro::Task<void> ChannelMembershipSyncCoordinator::handle(const SyncStateUpdateEvent& event) {
    // Read, change one field, store: the system fields in the same metadata have to survive each
    // update of the engine's state.
    ChannelMembershipSyncMetadata metadata = library_->membershipSyncMetadata();
    metadata.engineState = event.stateSerialization.jsonData();
    co_await library_->updateMembershipSyncMetadata(std::move(metadata));
}

QCoro::Task<void> ChannelMembershipSyncCoordinator::handle(const SyncAccountChangeEvent& event) {
    switch (event.kind) {
    case SyncAccountChangeEvent::Kind::signIn:
    case SyncAccountChangeEvent::Kind::switchAccounts: {
        QCoro::Task<void> takingOver = takeOverSignedInUser(event.currentUser);
        co_await std::move(takingOver);
        co_return;
    }
    case SyncAccountChangeEvent::Kind::signOut: {
        accountReady_ = false;
        // Without an account nothing syncs, so an earlier failure is no longer the window's news.
        manager_.membershipSyncDidFail(std::nullopt);
        ChannelMembershipSyncMetadata metadata = library_->membershipSyncMetadata();
        // The engine state belongs to the account that has left, so the next engine must not
        // resume from it. The system fields are left as they are here.
        metadata.engineState.reset();
        QCoro::Task<void> storing = library_->updateMembershipSyncMetadata(std::move(metadata));
        co_await std::move(storing);
        co_return;
    }
    }
    accountReady_ = false;
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::takeOverSignedInUser(std::optional<QString> userRecordName) {
    if (!userRecordName) {
        // A sign-in without a user name cannot be tied to an archive. The exception passes through
        // handleEvent and stops sync.
        throw SyncError(SyncError::Code::notAuthenticated);
    }
    QCoro::Task<bool> switching = library_->switchAccountArchive(std::move(*userRecordName));
    const bool switched = co_await std::move(switching);
    // As in takeOverAccount, uploads are allowed only once the library has switched to this user's
    // archive, so one account's memberships are not offered under another.
    accountReady_ = true;
    manager_.membershipDidChange(switched);
    schedulePendingChanges();
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::handle(const SyncFetchedDatabaseChangesEvent& event) {
    requireAccount();
    const SyncZoneID zone = records::zoneID();
    // Only the loss of the membership zone matters; deletions of other zones are ignored.
    if (std::find(event.deletions.begin(), event.deletions.end(), zone) == event.deletions.end()) {
        co_return;
    }
    // A copy taken before the loop, since each deletion below changes the library.
    const std::vector<ChannelMembership> followed = library_->memberships();
    for (const ChannelMembership& membership : followed) {
        QCoro::Task<void> deleting = applyRemoteDeletion(records::recordID(membership.id));
        co_await std::move(deleting);
    }
    // Read again after the loop, because every deletion may have stored new metadata; an older
    // copy would overwrite it. Clearing also covers entries of ids the loop did not visit: with
    // the zone gone, no known cloud version can be replaced.
    ChannelMembershipSyncMetadata metadata = library_->membershipSyncMetadata();
    metadata.systemFields.clear();
    QCoro::Task<void> storing = library_->updateMembershipSyncMetadata(std::move(metadata));
    co_await std::move(storing);
    manager_.membershipDidChange(false);
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::handle(const SyncFetchedRecordZoneChangesEvent& event) {
    requireAccount();
    // Modifications go first, so a deletion in the same event works on the merged record: if the
    // merge stored version 7, the removal marker gets version 8.
    QCoro::Task<void> merging = applyFetchedRecords(event.modifications);
    co_await std::move(merging);
    for (const SyncRecordID& deleted : event.deletions) {
        if (deleted.zoneID == records::zoneID()) {
            QCoro::Task<void> deleting = applyRemoteDeletion(deleted);
            co_await std::move(deleting);
        }
    }
    manager_.membershipDidChange(false);
    schedulePendingChanges();
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::handle(const SyncSentDatabaseChangesEvent& event) {
    // Shows the first failure only and throws nothing, so a refused zone save does not stop sync.
    if (!event.failedZoneSaves.empty()) {
        manager_.membershipSyncDidFail(event.failedZoneSaves.front().error.errorDescription());
    }
    co_return;
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::handle(const SyncSentRecordZoneChangesEvent& event) {
    requireAccount();
    // Confirmations are stored before failures are looked at, because handleFailedRecordSave may
    // throw and the uploads that succeeded must be kept. The new system fields are what the next
    // upload of the same record is built on.
    for (const SyncRecord& saved : event.savedRecords) {
        QCoro::Task<void> confirming = library_->confirmSentMembership(
            records::membershipFromRecord(saved), saved.encodeSystemFields());
        co_await std::move(confirming);
    }
    for (const SyncFailedRecordSave& failure : event.failedRecordSaves) {
        QCoro::Task<void> handling = handleFailedRecordSave(failure);
        co_await std::move(handling);
    }
    schedulePendingChanges();
    // With a refused save in the batch, the message it may have shown stays up.
    if (event.failedRecordSaves.empty()) {
        manager_.membershipSyncDidFail(std::nullopt);
    }
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::handle(const SyncDidFetchRecordZoneChangesEvent& event) {
    if (event.error) {
        manager_.membershipSyncDidFail(event.error->errorDescription());
        // A missing zone is repaired by sending everything again, but only for the membership zone
        // and with an account taken over. Other errors are just shown.
        if (event.error->code() == SyncError::Code::zoneNotFound &&
            event.zoneID == records::zoneID() && accountReady_) {
            QCoro::Task<void> resending = resendToNewZone();
            co_await std::move(resending);
        }
    } else {
        manager_.membershipSyncDidFail(std::nullopt);
    }
    co_return;
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::handle(const SyncScheduledSyncEndedEvent& event) {
    // Nobody else hears of a sync the engine began by itself: a sign-in refused, a full server or
    // one that is gone before any zone was fetched would otherwise only be logged.
    if (event.error) {
        manager_.membershipSyncDidFail(event.error->errorDescription());
    } else if (event.complete) {
        manager_.membershipSyncDidFail(std::nullopt);
    }
    co_return;
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::applyFetchedRecords(std::vector<SyncRecord> received) {
    std::vector<ChannelMembership> memberships;
    std::map<QUuid, QByteArray> systemFields;
    for (const SyncRecord& record : received) {
        if (record.recordType() != records::recordType ||
            record.recordID().zoneID != records::zoneID()) {
            continue;
        }
        // Throws for an invalid record before the library has been touched, so one bad record
        // rejects the whole group.
        memberships.push_back(records::membershipFromRecord(record));
        systemFields.insert_or_assign(memberships.back().id, record.encodeSystemFields());
    }
    QCoro::Task<void> merging =
        library_->applyRemoteMemberships(std::move(memberships), std::move(systemFields));
    co_await std::move(merging);
}

// Does nothing when the name is no UUID or the library has no record of that Channel.
QCoro::Task<void> ChannelMembershipSyncCoordinator::applyRemoteDeletion(SyncRecordID recordID) {
    const std::optional<QUuid> id = parseUUIDText(recordID.recordName);
    if (!id) {
        co_return;
    }
    const std::vector<ChannelMembership> stored = library_->membershipRecords();
    const auto found =
        std::find_if(stored.begin(), stored.end(),
                     [&](const ChannelMembership& record) { return record.id == *id; });
    if (found == stored.end()) {
        co_return;
    }
    // Built from shared values only, so that computers holding the same version make the same
    // marker: version 4 becomes version 5, with the Channel id as mutationID in place of a random
    // one.
    ChannelMembership marker = *found;
    marker.isRemoved = true;
    marker.version = found->version + 1;
    marker.mutationID = *id;
    QCoro::Task<void> merging = library_->applyRemoteMemberships({marker}, {});
    co_await std::move(merging);
    ChannelMembershipSyncMetadata metadata = library_->membershipSyncMetadata();
    // The cloud record is gone. With its system fields kept, a later upload would claim to replace
    // a version that no longer exists.
    metadata.systemFields.erase(*id);
    QCoro::Task<void> storing = library_->updateMembershipSyncMetadata(std::move(metadata));
    co_await std::move(storing);
}

QCoro::Task<void>
ChannelMembershipSyncCoordinator::handleFailedRecordSave(SyncFailedRecordSave failure) {
    const SyncError& error = failure.error;
    if (error.isRetryable()) {
        // The membership stays pending and is offered again with the next scheduled changes.
        manager_.membershipSyncDidFail(error.errorDescription());
        co_return;
    }
    switch (error.code()) {
    // The server does not know the record. Stored system fields prove that it was there once, so
    // this is a deletion made elsewhere and is applied as one; without them nothing is changed.
    case SyncError::Code::unknownItem: {
        const std::optional<QUuid> id = parseUUIDText(failure.record.recordID().recordName);
        if (id && library_->membershipSyncMetadata().systemFields.contains(*id)) {
            QCoro::Task<void> deleting = applyRemoteDeletion(failure.record.recordID());
            co_await std::move(deleting);
            manager_.membershipDidChange(false);
        }
        co_return;
    }
    case SyncError::Code::serverRecordChanged:
        // Another computer saved first. Its record is merged like a fetched one, and the caller's
        // schedulePendingChanges offers again whatever is still pending. Without the server's
        // record there is nothing to merge, and the error is thrown.
        if (error.serverRecord()) {
            QCoro::Task<void> merging = applyFetchedRecords({*error.serverRecord()});
            co_await std::move(merging);
            manager_.membershipDidChange(false);
            co_return;
        }
        break;
    case SyncError::Code::zoneNotFound: {
        QCoro::Task<void> resending = resendToNewZone();
        co_await std::move(resending);
        co_return;
    }
    default:
        break;
    }
    // Reaches handleEvent through the sent-changes handler and stops sync.
    throw error;
}

QCoro::Task<void> ChannelMembershipSyncCoordinator::resendToNewZone() {
    // Every record, not only the pending ones: the folder that held the others is gone.
    QCoro::Task<void> resending = library_->resendAllMemberships();
    co_await std::move(resending);
    // Checked after the wait, since a restart may have taken engine_ away in the meantime.
    if (!engine_) {
        co_return;
    }
    // Queued here as well, so the zone is made again even when no membership is pending.
    engine_->state().addPendingDatabaseChanges({SyncPendingZoneSave{records::zoneID()}});
    schedulePendingChanges();
}

QCoro::Task<std::optional<SyncRecordZoneChangeBatch>>
ChannelMembershipSyncCoordinator::nextRecordZoneChangeBatch(SyncSendChangesContext context,
                                                            SyncEngine& engine) {
    co_await MainThreadHop{};
    // An empty optional tells the engine that there is nothing to send from here.
    if (!acceptsCallsFrom(engine) || !accountReady_) {
        co_return std::nullopt;
    }
    const std::shared_ptr<ChannelMembershipSyncCoordinator> self = shared_from_this();
    std::vector<SyncPendingRecordSave> kept;
    // The scope limits which queued changes this send may take; the others stay queued in the
    // engine.
    for (const SyncPendingRecordSave& change : engine.state().pendingRecordZoneChanges()) {
        if (context.scope.contains(change.recordID)) {
            kept.push_back(change);
        }
    }
    // Nothing is awaited from here on, so the pending memberships and the metadata belong to the
    // same moment on the main thread.
    std::unordered_map<QUuid, ChannelMembership, UUIDHash> pending;
    for (const ChannelMembership& membership : library_->pendingMemberships()) {
        pending.insert_or_assign(membership.id, membership);
    }
    const ChannelMembershipSyncMetadata metadata = library_->membershipSyncMetadata();
    std::vector<SyncPendingRecordSave> sent;
    std::vector<SyncPendingRecordSave> dropped;
    // By record name: the batch looks up each of its saves.
    auto built = std::make_shared<std::map<QString, SyncRecord>>();
    try {
        for (const SyncPendingRecordSave& change : kept) {
            const std::optional<QUuid> id = parseUUIDText(change.recordID.recordName);
            auto membership = pending.end();
            if (id) {
                membership = pending.find(*id);
            }
            // The queue may name a membership that was confirmed or replaced by a merge since, or
            // a name that is no UUID. Such entries have no content to send and are removed from
            // the engine below.
            if (membership == pending.end()) {
                dropped.push_back(change);
                continue;
            }
            std::optional<QByteArray> systemFields;
            if (const auto stored = metadata.systemFields.find(*id);
                stored != metadata.systemFields.end()) {
                systemFields = stored->second;
            }
            SyncRecord record = records::recordFromMembership(membership->second, systemFields);
            QString recordName = record.recordID().recordName;
            built->insert_or_assign(std::move(recordName), std::move(record));
            sent.push_back(change);
        }
    } catch (const std::exception& error) {
        // Building happens inside the engine's call and not in handleEvent, so the error has to be
        // turned into a stop here. The queue is left untouched.
        failEvent(error);
        co_return std::nullopt;
    }
    if (!dropped.empty()) {
        engine.state().removePendingRecordZoneChanges(dropped);
    }
    // The batch may outlive this coroutine, so the lambda shares ownership of the records. The map
    // is keyed by name alone, hence the check of the full identity: the same name in another zone
    // yields nothing.
    SyncRecordZoneChangeBatch batch(sent, [built](const SyncRecordID& recordID) {
        const auto found = built->find(recordID.recordName);
        if (found == built->end() || found->second.recordID() != recordID) {
            return std::optional<SyncRecord>();
        }
        return std::optional<SyncRecord>(found->second);
    });
    co_return batch;
}

} // namespace orrisweave
