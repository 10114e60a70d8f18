#pragma once

#include "core/model/channel_snapshot_index.h"

#include <optional>

namespace orrisweave {

// A record placement together with its record and that record's object type, as the interface
// models read them. The pointers point into the indexed snapshot.
struct ChannelPlacedRecord {
    const ChannelRecordPlacement* placement;
    const ChannelRecord* record;
    const ChannelObjectType* objectType;
};

// Absent when the placement is not a record placement, when its record is missing, or when no
// object type has the record's type id and version.
std::optional<ChannelPlacedRecord> placedRecord(const ChannelPlacement& placement,
                                                const ChannelSnapshotIndex& index);

} // namespace orrisweave
