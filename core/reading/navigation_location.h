#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/channel_snapshot_index.h"
#include "core/model/keyed_value.h"
#include "core/model/keyed_value_forms.h"

#include <QUuid>
#include <optional>
#include <vector>

namespace orrisweave {

// The selected item of the collection being read: a placement of it (of any kind), or a record,
// which stored locations may carry and repair turns into the placement that shows it.
class ChannelNavigationSelection {
public:
    enum class Kind { placement, record };

    static ChannelNavigationSelection placement(const QUuid& id) { return {Kind::placement, id}; }
    static ChannelNavigationSelection record(const QUuid& id) { return {Kind::record, id}; }

    Kind kind() const { return kind_; }
    const QUuid& id() const { return id_; }

    // {"placement": {"_0": UUID}} or {"record": {"_0": UUID}}: one key naming the case.
    KeyedValue encode() const;
    // Exactly one of the two case keys, else a type mismatch "Invalid number of keys found,
    // expected one."; the inner "_0" is required.
    static ChannelNavigationSelection decode(const KeyedReader& reader);

    friend bool operator==(const ChannelNavigationSelection&,
                           const ChannelNavigationSelection&) = default;

private:
    ChannelNavigationSelection(Kind kind, const QUuid& id) : kind_(kind), id_(id) {}

    Kind kind_;
    QUuid id_;
};

// Where a reader stands inside one Channel: the view, the collections opened from the view's
// start collection (first) down to the one being read (last), and its selected item. A location
// without a view names the Channel alone.
struct ChannelNavigationLocation {
    QUuid channelID;
    std::optional<QUuid> viewID;
    std::vector<QUuid> collectionPath;
    std::optional<ChannelNavigationSelection> selection;

    // The location that names the snapshot's Channel alone.
    static ChannelNavigationLocation channelLocation(const ChannelSnapshot& snapshot);

    // `location` fitted to the snapshot and view: an invalid path is cut back to its longest
    // valid start (or to the view's root), and a selection that no longer names an item of the
    // current collection is dropped; a record selection becomes the first placement that shows
    // the record. Always carries the snapshot's Channel id and the view's id. A location equals
    // its repaired form exactly when it is valid. Collections are looked up through the index.
    static ChannelNavigationLocation
    repaired(const ChannelSnapshotIndex& snapshot, const ChannelView& view,
             const std::optional<ChannelNavigationLocation>& location);
    // The same with the snapshot's own linear lookups, for a single location of a snapshot that
    // has no index at hand; callers that repair many locations build an index once.
    static ChannelNavigationLocation
    repaired(const ChannelSnapshot& snapshot, const ChannelView& view,
             const std::optional<ChannelNavigationLocation>& location);

    // The payload of a placement selection; none for a record selection or no selection.
    std::optional<QUuid> selectedPlacementID() const;

    // "channelID", "viewID" (when present), "collectionPath" (always, possibly empty) and
    // "selection" (when present).
    KeyedValue encode() const;
    static ChannelNavigationLocation decode(const KeyedReader& reader);
    static ChannelNavigationLocation decode(const KeyedValue& value) {
        return decode(KeyedReader(value));
    }

    friend bool operator==(const ChannelNavigationLocation&,
                           const ChannelNavigationLocation&) = default;
};

} // namespace orrisweave
