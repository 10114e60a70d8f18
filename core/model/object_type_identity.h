#pragma once

#include <QHashFunctions>
#include <QUuid>
#include <cstddef>
#include <cstdint>

namespace orrisweave {

// The key of an object type inside one snapshot. One id may carry several versions, so a record
// names its type by both.
struct ObjectTypeIdentity {
    QUuid id;
    std::int64_t version = 0;

    friend bool operator==(const ObjectTypeIdentity&, const ObjectTypeIdentity&) = default;
};

// For std::unordered_map and std::unordered_set keyed by ObjectTypeIdentity.
struct ObjectTypeIdentityHash {
    std::size_t operator()(const ObjectTypeIdentity& identity) const noexcept {
        return qHashMulti(0, identity.id, identity.version);
    }
};

} // namespace orrisweave
