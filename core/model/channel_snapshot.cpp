/*
 * Looks up snapshot elements by scanning the lists and compares whole snapshots. The four lookups
 * share firstMatch and differ in their predicate; those for views and collections also accept an
 * absent id. The returned pointers hold only while the snapshot lives and its lists stay
 * unchanged.
 */
#include "core/model/channel_snapshot.h"

#include <algorithm>

namespace orrisweave {

namespace {

template <typename T, typename Matches>
const T* firstMatch(const std::vector<T>& elements, Matches matches) {
    const auto found = std::find_if(elements.begin(), elements.end(), matches);
    // Dereferencing the iterator and taking the address gives a pointer to the element itself, not
    // to a copy. An empty list gives null.
    return found == elements.end() ? nullptr : &*found;
}

} // namespace

const ChannelView* ChannelSnapshot::viewWithID(const std::optional<QUuid>& id) const {
    if (!id) {
        return nullptr;
    }
    return firstMatch(views, [&](const ChannelView& view) { return view.id == *id; });
}

const ChannelCollection* ChannelSnapshot::collectionWithID(const std::optional<QUuid>& id) const {
    if (!id) {
        return nullptr;
    }
    return firstMatch(collections,
                      [&](const ChannelCollection& collection) { return collection.id == *id; });
}

const ChannelObjectType* ChannelSnapshot::objectTypeWithIdentity(const QUuid& id,
                                                                 std::int64_t version) const {
    return firstMatch(objectTypes, [&](const ChannelObjectType& type) {
        // With versions 1 and 2 of one id in the list, asking for version 2 passes over the first
        // and returns the second.
        return type.id == id && type.version == version;
    });
}

const ChannelRecord* ChannelSnapshot::recordWithID(const QUuid& id) const {
    return firstMatch(records, [&](const ChannelRecord& record) { return record.id == id; });
}

bool operator==(const ChannelSnapshot& a, const ChannelSnapshot& b) {
    // Two holders of one shared snapshot get their answer here without a walk through its records.
    if (&a == &b) {
        return true;
    }
    // Cheap members first, so that most differing snapshots are told apart without a deep walk.
    return a.schemaVersion == b.schemaVersion && a.publication == b.publication &&
           a.views.size() == b.views.size() && a.objectTypes.size() == b.objectTypes.size() &&
           a.records.size() == b.records.size() && a.collections.size() == b.collections.size() &&
           a.channel == b.channel && a.views == b.views && a.objectTypes == b.objectTypes &&
           a.records == b.records && a.collections == b.collections;
}

bool sameSnapshotContent(const ChannelSnapshotPtr& a, const ChannelSnapshotPtr& b) {
    // With at least one pointer null the result is settled here, which keeps the dereferences
    // below off null.
    if (!a || !b) {
        return !a && !b;
    }
    return *a == *b;
}

} // namespace orrisweave
