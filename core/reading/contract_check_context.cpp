/*
 * Keeps what the checks of one snapshot share and computes each part when it is first asked for.
 * placedRecords resolves placements through index and stores the result by collection position.
 * marks keeps one table per check and variant, sized by countFor, and variantOf supplies the small
 * numbers that tell variants apart.
 */
#include "core/reading/contract_check_context.h"

#include "core/model/check_work_counters.h"

namespace orrisweave {

ChannelContractCheckContext::ChannelContractCheckContext(const ChannelSnapshot& snapshot)
    : snapshot_(snapshot) {}

const ChannelSnapshotIndex& ChannelContractCheckContext::index() {
    if (!index_) {
        index_.emplace(snapshot_);
    }
    return *index_;
}

std::optional<std::size_t> ChannelContractCheckContext::startCollectionOf(const ChannelView& view) {
    return view.startCollectionID ? index().collectionPosition(*view.startCollectionID)
                                  : std::nullopt;
}

const ChannelPlacedRecords& ChannelContractCheckContext::placedRecords(std::size_t collection) {
    const auto found = placedRecords_.find(collection);
    if (found != placedRecords_.end()) {
        return found->second;
    }
    const ChannelSnapshotIndex& lookups = index();
    // Allocates on the first call only; afterwards the size already fits, and a call costs no more
    // than its own placements.
    seen_.resize(snapshot_.records.size(), false);
    ChannelPlacedRecords result;
    for (const ChannelPlacement& placement : snapshot_.collections[collection].placements) {
        ++manifestCheckCounters().placementVisits;
        const std::optional<ChannelPlacedRecord> placed = placedRecord(placement, lookups);
        if (!placed) {
            result.endsUnresolved = true;
            // The records found so far are kept, so a caller can report a fault in one of them
            // before this placement.
            break;
        }
        const auto record = static_cast<std::size_t>(placed->record - snapshot_.records.data());
        if (!seen_[record]) {
            seen_[record] = true;
            const auto type =
                static_cast<std::size_t>(placed->objectType - snapshot_.objectTypes.data());
            result.records.push_back({*placed, record, type});
        }
    }
    // Resets just the positions set above: 3 placed records in a snapshot of 10,000 cost 3 writes.
    for (const ChannelPlacedRecords::Entry& entry : result.records) {
        seen_[entry.record] = false;
    }
    // References into an unordered_map survive later insertions, so callers may hold this one
    // while other collections are added.
    return placedRecords_.emplace(collection, std::move(result)).first->second;
}

ChannelCheckMarks& ChannelContractCheckContext::marks(Check check, std::size_t variant) {
    // Check in the upper half, variant in the lower: check 2 with variant 5 gives 8589934597.
    // Variants must stay below 2^32 to keep keys distinct.
    const std::uint64_t key = (static_cast<std::uint64_t>(check) << 32) | variant;
    auto found = marks_.find(key);
    if (found == marks_.end()) {
        found = marks_.emplace(key, ChannelCheckMarks(countFor(check))).first;
    }
    return found->second;
}

std::size_t ChannelContractCheckContext::variantOf(const QString& binding) {
    if (const auto found = variants_.constFind(binding); found != variants_.constEnd()) {
        return *found;
    }
    const auto variant = static_cast<std::size_t>(variants_.size());
    variants_.insert(binding, variant);
    return variant;
}

// Must name the list whose positions callers pass in, because ChannelCheckMarks does no bounds
// check.
std::size_t ChannelContractCheckContext::countFor(Check check) const {
    switch (check) {
    case Check::eventRecord:
    case Check::postRecord:
    case Check::pinRecord:
    case Check::downloadValue:
        return snapshot_.records.size();
    case Check::pinSchema:
    case Check::downloadField:
        return snapshot_.objectTypes.size();
    case Check::postSchemas:
        return 1;
    case Check::eventsView:
    case Check::publicationView:
    case Check::mapView:
    case Check::downloadsView:
        return snapshot_.collections.size();
    }
    return 0;
}

} // namespace orrisweave
