#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/uuid_hash_table.h"
#include "core/model/uuid_text.h"

#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace orrisweave {

// Hash tables over one snapshot for callers that look up many elements. Gives exactly the answers
// of the snapshot's own lookups: when two elements share an id, the first in list order wins.
// Built in one pass; immutable afterwards.
class ChannelSnapshotIndex {
public:
    // Keeps the snapshot alive for as long as the index lives.
    explicit ChannelSnapshotIndex(ChannelSnapshotPtr snapshot);
    // The snapshot must outlive the index (for a snapshot that is not yet shared, as the
    // validator has it).
    explicit ChannelSnapshotIndex(const ChannelSnapshot& snapshot);

    const ChannelSnapshot& snapshot() const { return *snapshot_; }

    const ChannelView* viewWithID(const std::optional<QUuid>& id) const;
    const ChannelCollection* collectionWithID(const std::optional<QUuid>& id) const;
    const ChannelObjectType* objectTypeWithIdentity(const QUuid& id, std::int64_t version) const;
    const ChannelRecord* recordWithID(const QUuid& id) const;

    // Positions in the snapshot's lists, for callers that keep their own tables in step.
    std::optional<std::size_t> viewPosition(const QUuid& id) const;
    std::optional<std::size_t> collectionPosition(const QUuid& id) const;
    std::optional<std::size_t> objectTypePosition(const QUuid& id, std::int64_t version) const;
    std::optional<std::size_t> recordPosition(const QUuid& id) const;

private:
    struct ObjectTypeIdentity {
        QUuid id;
        std::int64_t version;
        friend bool operator==(const ObjectTypeIdentity&, const ObjectTypeIdentity&) = default;
    };
    struct ObjectTypeIdentityHash {
        std::size_t operator()(const ObjectTypeIdentity& identity) const noexcept;
    };
    // Flat: a node per entry made building the index of a large snapshot cost more than reading
    // its records.
    using Positions = UUIDHashTable<std::size_t>;

    void build();

    ChannelSnapshotPtr owner_;
    const ChannelSnapshot* snapshot_;
    Positions views_;
    Positions collections_;
    Positions records_;
    std::unordered_map<ObjectTypeIdentity, std::size_t, ObjectTypeIdentityHash> objectTypes_;
};

} // namespace orrisweave
