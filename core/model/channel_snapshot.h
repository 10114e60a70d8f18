#pragma once

#include "core/model/channel_collection.h"
#include "core/model/channel_metadata.h"
#include "core/model/channel_object_type.h"
#include "core/model/channel_record.h"
#include "core/model/channel_view.h"

#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave {

// One decoded and validated Channel manifest. Large and read by many: it is built once, then
// handed around as ChannelSnapshotPtr and never changed. Copying is disabled so that a deep copy
// cannot happen by accident; build a new snapshot and move it into a pointer.
struct ChannelSnapshot {
    std::int64_t schemaVersion = 0;
    ChannelPublication publication;
    ChannelMetadata channel;
    std::vector<ChannelView> views;
    // One id may occur with several versions.
    std::vector<ChannelObjectType> objectTypes;
    std::vector<ChannelRecord> records;
    std::vector<ChannelCollection> collections;

    ChannelSnapshot() = default;
    ChannelSnapshot(const ChannelSnapshot&) = delete;
    ChannelSnapshot& operator=(const ChannelSnapshot&) = delete;
    ChannelSnapshot(ChannelSnapshot&&) noexcept = default;
    ChannelSnapshot& operator=(ChannelSnapshot&&) noexcept = default;

    // Linear scans that return the first element that matches (pointing into this snapshot), or
    // null. An absent id matches nothing. Callers that look up many elements use
    // ChannelSnapshotIndex, which gives the same answers.
    const ChannelView* viewWithID(const std::optional<QUuid>& id) const;
    const ChannelCollection* collectionWithID(const std::optional<QUuid>& id) const;
    const ChannelObjectType* objectTypeWithIdentity(const QUuid& id, std::int64_t version) const;
    const ChannelRecord* recordWithID(const QUuid& id) const;

    // Every member equal, lists element by element in order.
    friend bool operator==(const ChannelSnapshot& a, const ChannelSnapshot& b);
};

using ChannelSnapshotPtr = std::shared_ptr<const ChannelSnapshot>;

// Content equality of two held snapshots; two null pointers are equal, null and a snapshot not.
bool sameSnapshotContent(const ChannelSnapshotPtr& a, const ChannelSnapshotPtr& b);

} // namespace orrisweave
