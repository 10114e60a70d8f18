/*
 * Matches zones against a scope and builds upload batches, asking for each record only when the
 * batch is made, so it carries the record as it is then.
 */
#include "app/management/sync/sync_engine.h"

#include <algorithm>

namespace orrisweave {

bool SyncChangesScope::contains(const SyncZoneID& zoneID) const {
    // An empty list, unlike none, covers no zone.
    return !zoneIDs || std::find(zoneIDs->begin(), zoneIDs->end(), zoneID) != zoneIDs->end();
}

SyncRecordZoneChangeBatch::SyncRecordZoneChangeBatch(
    const std::vector<SyncPendingRecordSave>& pendingChanges,
    const RecordProvider& recordProvider) {
    for (const SyncPendingRecordSave& change : pendingChanges) {
        if (std::optional<SyncRecord> record = recordProvider(change.recordID)) {
            recordsToSave_.push_back(std::move(*record));
        }
    }
}

} // namespace orrisweave
