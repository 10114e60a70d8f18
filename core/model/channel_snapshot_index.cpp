/*
 * Maps ids to list positions so that repeated lookups need no scan. Both constructors set
 * snapshot_ and then call build(), which fills the tables; the other methods only read them. A
 * lookup turns an id into a position through positionIn and the position into an element through
 * elementAt. Positions stay right only while the snapshot's lists keep their order and length.
 */
#include "core/model/channel_snapshot_index.h"

#include <QHashFunctions>
#include <utility>

namespace orrisweave {

namespace {

template <typename T>
void indexByID(const std::vector<T>& elements, UUIDHashTable<std::size_t>& positions) {
    positions = UUIDHashTable<std::size_t>(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        positions.tryEmplace(elements[i].id, i); // an earlier element keeps its place
    }
}

// An exact non-template match beats a template, so UUIDHashTable arguments come here, where find()
// gives a pointer, and the object type map goes to the iterator version below.
std::optional<std::size_t> positionIn(const UUIDHashTable<std::size_t>& positions,
                                      const QUuid& key) {
    const std::size_t* found = positions.find(key);
    return found ? std::optional(*found) : std::nullopt;
}

template <typename Map, typename Key>
std::optional<std::size_t> positionIn(const Map& positions, const Key& key) {
    const auto found = positions.find(key);
    if (found == positions.end()) {
        return std::nullopt;
    }
    return found->second;
}

template <typename T>
const T* elementAt(const std::vector<T>& elements, std::optional<std::size_t> i) {
    // There is no bounds check, so the position must come from a table built over this same list.
    // Position 0 is a valid element, which is why absence is an empty optional.
    return i ? &elements[*i] : nullptr;
}

} // namespace

std::size_t ChannelSnapshotIndex::ObjectTypeIdentityHash::operator()(
    const ObjectTypeIdentity& identity) const noexcept {
    // The seed is fixed at 0, so equal identities hash alike, as the map requires.
    return qHashMulti(0, identity.id, identity.version);
}

// owner_ is declared before snapshot_ and so initialized first; snapshot_ must read from it
// because the parameter has been moved from by then. The pointer must not be null, since build()
// dereferences it.
ChannelSnapshotIndex::ChannelSnapshotIndex(ChannelSnapshotPtr snapshot)
    : owner_(std::move(snapshot)), snapshot_(owner_.get()) {
    build();
}

ChannelSnapshotIndex::ChannelSnapshotIndex(const ChannelSnapshot& snapshot) : snapshot_(&snapshot) {
    build();
}

void ChannelSnapshotIndex::build() {
    indexByID(snapshot_->views, views_);
    indexByID(snapshot_->collections, collections_);
    indexByID(snapshot_->records, records_);
    objectTypes_.reserve(snapshot_->objectTypes.size());
    for (std::size_t i = 0; i < snapshot_->objectTypes.size(); ++i) {
        const ChannelObjectType& type = snapshot_->objectTypes[i];
        // try_emplace leaves an existing entry alone: if positions 2 and 5 hold the same id and
        // version, the table keeps 2, as the snapshot's own scan would.
        objectTypes_.try_emplace(ObjectTypeIdentity{type.id, type.version}, i);
    }
}

std::optional<std::size_t> ChannelSnapshotIndex::viewPosition(const QUuid& id) const {
    return positionIn(views_, id);
}

std::optional<std::size_t> ChannelSnapshotIndex::collectionPosition(const QUuid& id) const {
    return positionIn(collections_, id);
}

std::optional<std::size_t> ChannelSnapshotIndex::objectTypePosition(const QUuid& id,
                                                                    std::int64_t version) const {
    return positionIn(objectTypes_, ObjectTypeIdentity{id, version});
}

std::optional<std::size_t> ChannelSnapshotIndex::recordPosition(const QUuid& id) const {
    return positionIn(records_, id);
}

const ChannelView* ChannelSnapshotIndex::viewWithID(const std::optional<QUuid>& id) const {
    // An absent id gives null before any table is consulted, and an unknown one gives null through
    // elementAt.
    return id ? elementAt(snapshot_->views, viewPosition(*id)) : nullptr;
}

const ChannelCollection*
ChannelSnapshotIndex::collectionWithID(const std::optional<QUuid>& id) const {
    return id ? elementAt(snapshot_->collections, collectionPosition(*id)) : nullptr;
}

const ChannelObjectType* ChannelSnapshotIndex::objectTypeWithIdentity(const QUuid& id,
                                                                      std::int64_t version) const {
    return elementAt(snapshot_->objectTypes, objectTypePosition(id, version));
}

const ChannelRecord* ChannelSnapshotIndex::recordWithID(const QUuid& id) const {
    return elementAt(snapshot_->records, recordPosition(id));
}

} // namespace orrisweave
