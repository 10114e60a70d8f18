#pragma once

#include "core/model/channel_snapshot.h"
#include "core/model/channel_snapshot_index.h"
#include "core/reading/event_time_zone.h"
#include "core/reading/placed_record.h"

#include <QHash>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orrisweave {

// The records a collection places, each once, in the order of their first placement.
struct ChannelPlacedRecords {
    struct Entry {
        ChannelPlacedRecord placed;
        // Positions in the snapshot's lists.
        std::size_t record;
        std::size_t objectType;
    };
    // Stops before the first placement that is no record placement or whose record or object type
    // is missing: these are the records placed before it.
    std::vector<Entry> records;
    // Whether such a placement ends the list.
    bool endsUnresolved = false;
};

// Marks, one per element of a snapshot's list, of a check that has passed for that element.
class ChannelCheckMarks {
public:
    explicit ChannelCheckMarks(std::size_t count) : marks_(count, false) {}
    bool passed(std::size_t position) const { return marks_[position]; }
    void markPassed(std::size_t position) { marks_[position] = true; }

private:
    std::vector<bool> marks_;
};

// What the interface contract checks have established about one snapshot, shared by the checks
// of all its views: its index, the zones its events name, the records each collection places and
// which checks have passed for which records, object types and collections. A view then reads
// only what no earlier view has checked, so checking every view stays linear in the snapshot
// however many views open the same collection.
//
// The checks are pure, so a check that passed once passes again: skipping it changes no result
// and no message. Only passes are kept; the first failure ends the validation anyway. One
// validation makes one context and drops it at the end. Single-threaded.
class ChannelContractCheckContext final {
public:
    // What a mark says has passed, and what it is kept by.
    enum class Check : std::uint8_t {
        // By record: the record resolves as an Event, a published post, a Map Pin.
        eventRecord,
        postRecord,
        pinRecord,
        // By object type: the Map Pin schema holds.
        pinSchema,
        // Once (position 0): every "post" object type keeps the Publication contract.
        postSchemas,
        // By object type and by record, per binding role and field key (a variant): the bound
        // field fits the role, the bound value fits the role.
        downloadField,
        downloadValue,
        // By collection (per bindings for Downloads): a view of the kind over it passes.
        eventsView,
        publicationView,
        mapView,
        downloadsView,
    };

    // The snapshot must outlive the context.
    explicit ChannelContractCheckContext(const ChannelSnapshot& snapshot);

    const ChannelSnapshot& snapshot() const { return snapshot_; }
    // Built on first use, once.
    const ChannelSnapshotIndex& index();
    ChannelTimeZoneCache& timeZones() { return timeZones_; }

    // The position of the view's start collection; absent without one or when no collection has
    // its id.
    std::optional<std::size_t> startCollectionOf(const ChannelView& view);

    // The collection's records, found once per collection.
    const ChannelPlacedRecords& placedRecords(std::size_t collection);

    // The marks of one check; `variant` (from variantOf) tells apart checks that depend on a
    // binding as well. The reference stays valid as long as the context.
    ChannelCheckMarks& marks(Check check, std::size_t variant = 0);

    // A small number for a binding text, the same for equal texts.
    std::size_t variantOf(const QString& binding);

private:
    std::size_t countFor(Check check) const;

    const ChannelSnapshot& snapshot_;
    std::optional<ChannelSnapshotIndex> index_;
    ChannelTimeZoneCache timeZones_;
    std::unordered_map<std::size_t, ChannelPlacedRecords> placedRecords_;
    std::unordered_map<std::uint64_t, ChannelCheckMarks> marks_;
    QHash<QString, std::size_t> variants_;
    // By record position, all false between calls of placedRecords.
    std::vector<bool> seen_;
};

} // namespace orrisweave
