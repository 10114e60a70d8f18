#pragma once

#include "app/management/sync/sync_engine_state.h"
#include "app/management/sync/sync_event.h"
#include "app/management/sync/sync_record.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave {

// The sync service as membership sync uses it: an account, and engines that keep the records of
// that account's zones in step with the server. The delegate decides what is uploaded and what
// a received change means; the engine only moves records and reports what happened.

enum class SyncAccountStatus {
    couldNotDetermine,      // the account could not be looked at (no secret service)
    available,              // an account is configured and may be used
    restricted,             // an account is configured that may not be used (an unsafe address)
    noAccount,              // no account is configured
    temporarilyUnavailable, // the account's secret cannot be read at the moment
};

// The zones an operation covers; none listed means all of them.
struct SyncChangesScope {
    std::optional<std::vector<SyncZoneID>> zoneIDs;

    bool contains(const SyncZoneID& zoneID) const;
    bool contains(const SyncRecordID& recordID) const { return contains(recordID.zoneID); }
};

// Why records are being sent, and which.
struct SyncSendChangesContext {
    enum class Reason {
        scheduled, // the engine's own timing
        explicitly // sendChanges was called
    };
    Reason reason = Reason::scheduled;
    SyncChangesScope scope;
};

// The records the delegate hands the engine to upload in one go.
class SyncRecordZoneChangeBatch {
public:
    using RecordProvider = std::function<std::optional<SyncRecord>(const SyncRecordID&)>;

    // Asks `recordProvider` for the record of each save, in order; a save it has no record for
    // is left out.
    SyncRecordZoneChangeBatch(const std::vector<SyncPendingRecordSave>& pendingChanges,
                              const RecordProvider& recordProvider);

    const std::vector<SyncRecord>& recordsToSave() const { return recordsToSave_; }

private:
    std::vector<SyncRecord> recordsToSave_;
};

class SyncEngine;

// Receives an engine's events and supplies its uploads. Called on the main thread, one call at a
// time; an engine holds its delegate weakly and calls nothing once the delegate is gone. A
// delegate that replaced an engine tells the old one's calls apart by the engine passed in.
class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;

    virtual QCoro::Task<void> handleEvent(SyncEvent event, SyncEngine& engine) = 0;
    // The next records to upload; none when there is nothing (more) to send.
    virtual QCoro::Task<std::optional<SyncRecordZoneChangeBatch>>
    nextRecordZoneChangeBatch(SyncSendChangesContext context, SyncEngine& engine) = 0;

protected:
    SyncEngineDelegate() = default;
    SyncEngineDelegate(const SyncEngineDelegate&) = default;
    SyncEngineDelegate& operator=(const SyncEngineDelegate&) = default;
};

// Keeps the records of one account in step with the server, by itself (at start, when the
// application becomes active, every few minutes, and shortly after changes are added to its
// state) and when asked. Operations of one engine run one after another.
class SyncEngine {
public:
    virtual ~SyncEngine() = default;

    // The pending changes (and the change tokens) of this engine.
    virtual SyncEngineState& state() = 0;
    // Fetches what changed on the server in every zone and reports it as events. Throws
    // SyncError when the fetch could not be made at all (the zones' own failures are events).
    virtual QCoro::Task<void> fetchChanges() = 0;
    // Sends the pending zone saves, then asks the delegate for records and sends them, and
    // reports the outcome of each as events. Throws SyncError operationCancelled when cancelled.
    virtual QCoro::Task<void> sendChanges() = 0;
    // Ends the running and waiting operations (they fail with operationCancelled) and the
    // engine's own timing; returns once they have ended.
    virtual QCoro::Task<void> cancelOperations() = 0;

protected:
    SyncEngine() = default;
    SyncEngine(const SyncEngine&) = default;
    SyncEngine& operator=(const SyncEngine&) = default;
};

// The sync service of the signed-in account: its status and identity, and engines over it.
class SyncContainer {
public:
    virtual ~SyncContainer() = default;

    virtual QCoro::Task<SyncAccountStatus> accountStatus() = 0;
    // The account's identity, the same on every computer using the account. Throws SyncError.
    virtual QCoro::Task<QString> userRecordName() = 0;
    // A new engine with the state a former engine left (none: a fresh start), reporting to
    // `delegate`. A serialisation that cannot be read is dropped with a log line; the engine
    // then starts afresh and fetches everything.
    virtual std::shared_ptr<SyncEngine>
    makeEngine(std::optional<SyncEngineStateSerialization> stateSerialization,
               std::weak_ptr<SyncEngineDelegate> delegate) = 0;

protected:
    SyncContainer() = default;
    SyncContainer(const SyncContainer&) = default;
    SyncContainer& operator=(const SyncContainer&) = default;
};

} // namespace orrisweave
