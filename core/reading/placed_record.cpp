/*
 * Follows a placement to its record and on to that record's object type through the index. Each
 * lookup runs only when the one before it found something, so the single null test on the type
 * covers all three failures.
 */
#include "core/reading/placed_record.h"

namespace orrisweave {

std::optional<ChannelPlacedRecord> placedRecord(const ChannelPlacement& placement,
                                                const ChannelSnapshotIndex& index) {
    const ChannelRecordPlacement* recordPlacement = placement.asRecord();
    const ChannelRecord* record =
        recordPlacement ? index.recordWithID(recordPlacement->recordID) : nullptr;
    const ChannelObjectType* type =
        record ? index.objectTypeWithIdentity(record->objectTypeID, record->objectTypeVersion)
               : nullptr;
    if (!type) {
        return std::nullopt;
    }
    return ChannelPlacedRecord{recordPlacement, record, type};
}

} // namespace orrisweave
