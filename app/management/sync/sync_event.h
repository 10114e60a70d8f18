#pragma once

#include "app/management/sync/sync_engine_state.h"
#include "app/management/sync/sync_error.h"
#include "app/management/sync/sync_record.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace orrisweave {

// What a sync engine tells its delegate, one event at a time, in the order things happened.

// The engine's state changed; the delegate keeps the serialisation for the next engine.
struct SyncStateUpdateEvent {
    SyncEngineStateSerialization stateSerialization;
};

// The account whose data the engine syncs changed.
struct SyncAccountChangeEvent {
    enum class Kind {
        signIn,         // an account appeared where there was none: currentUser
        signOut,        // the account went away: previousUser
        switchAccounts, // another account replaced it: previousUser, currentUser
    };
    Kind kind;
    std::optional<QString> previousUser;
    std::optional<QString> currentUser;
};

// Zones that appeared on the server. Zones are never reported as deleted: a zone that is missing
// on the server is not read as the user erasing their data (its fetch fails with zoneNotFound).
struct SyncFetchedDatabaseChangesEvent {
    std::vector<SyncZoneID> modifications;
    std::vector<SyncZoneID> deletions;
};

// Records of one zone that are new or changed on the server, and records that were deleted
// there since the last fetch.
struct SyncFetchedRecordZoneChangesEvent {
    std::vector<SyncRecord> modifications;
    std::vector<SyncRecordID> deletions;
};

struct SyncFailedZoneSave {
    SyncZoneID zoneID;
    SyncError error;
};

struct SyncSentDatabaseChangesEvent {
    std::vector<SyncZoneID> savedZones;
    std::vector<SyncFailedZoneSave> failedZoneSaves;
};

struct SyncFailedRecordSave {
    SyncRecord record;
    SyncError error;
};

// The records the server took (with their new server fields) and those it refused.
struct SyncSentRecordZoneChangesEvent {
    std::vector<SyncRecord> savedRecords;
    std::vector<SyncFailedRecordSave> failedRecordSaves;
};

struct SyncWillFetchChangesEvent {};

struct SyncWillFetchRecordZoneChangesEvent {
    SyncZoneID zoneID;
};

// The fetch of one zone ended, with the error that ended it early.
struct SyncDidFetchRecordZoneChangesEvent {
    SyncZoneID zoneID;
    std::optional<SyncError> error;
};

struct SyncDidFetchChangesEvent {};
struct SyncWillSendChangesEvent {};
struct SyncDidSendChangesEvent {};

// A sync that the engine began by itself (at start, on activation, after a sign-in, by its poll,
// or to send queued changes) ended. Nobody awaits such a sync, so this is where a failure that no
// zone or record event carried is told: `error` is what stopped it. Without one, `complete` says
// that it fetched every zone and sent every change, and that no zone or record of it failed.
struct SyncScheduledSyncEndedEvent {
    std::optional<SyncError> error;
    bool complete = false;
};

using SyncEvent =
    std::variant<SyncStateUpdateEvent, SyncAccountChangeEvent, SyncFetchedDatabaseChangesEvent,
                 SyncFetchedRecordZoneChangesEvent, SyncSentDatabaseChangesEvent,
                 SyncSentRecordZoneChangesEvent, SyncWillFetchChangesEvent,
                 SyncWillFetchRecordZoneChangesEvent, SyncDidFetchRecordZoneChangesEvent,
                 SyncDidFetchChangesEvent, SyncWillSendChangesEvent, SyncDidSendChangesEvent,
                 SyncScheduledSyncEndedEvent>;

} // namespace orrisweave
