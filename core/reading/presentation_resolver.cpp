/*
 * Turns a location into rows by checking first and building second: the view is looked up, the
 * location is repaired and compared with the one asked for, and then each placement of the last
 * collection on its path is resolved through the index. A failure at any step throws, so a caller
 * gets a whole presentation or none. Whole collections and single rows share present(); they
 * differ in how long the cache of displays lives.
 */
#include "core/reading/presentation_resolver.h"

#include <unordered_map>
#include <utility>

namespace orrisweave {

// The displays of the object types met while presenting one collection, each made once.
class ChannelPresentationResolver::Displays {
public:
    // Types are told apart by address. The last display is kept outside the map, so a run of
    // records of one type costs a pointer comparison, not a hash lookup. The pointer survives
    // later insertions because an unordered_map does not move its elements when it rehashes.
    const ChannelRecordDisplay& of(const ChannelObjectType& type) {
        if (last_ == nullptr || &last_->objectType() != &type) {
            last_ = &made_.try_emplace(&type, type).first->second;
        }
        return *last_;
    }

private:
    std::unordered_map<const ChannelObjectType*, ChannelRecordDisplay> made_;
    const ChannelRecordDisplay* last_ = nullptr;
};

ChannelPresentationResolver::ChannelPresentationResolver(ChannelSnapshotPtr snapshot)
    : snapshot_(std::move(snapshot)),
      index_(std::make_shared<const ChannelSnapshotIndex>(snapshot_)) {}

ChannelReadingPresentation
ChannelPresentationResolver::presentation(const ChannelNavigationLocation& location) const {
    const ChannelView* view = index_->viewWithID(location.viewID);
    if (view == nullptr || view->kind == ChannelViewKind::unsupported) {
        throw ChannelPresentationError::invalidLocation();
    }
    ChannelNavigationLocation repaired =
        ChannelNavigationLocation::repaired(*index_, *view, location);
    // Only the presence of the selection is compared, not its value, so a selection that repair
    // rewrote passes while one it dropped is refused.
    if (repaired.collectionPath != location.collectionPath ||
        repaired.channelID != location.channelID || (location.selection && !repaired.selection)) {
        throw ChannelPresentationError::invalidLocation();
    }
    // back() on an empty path is undefined, so an empty path becomes null here and is refused
    // together with an unknown id.
    const ChannelCollection* collection =
        repaired.collectionPath.empty() ? nullptr
                                        : index_->collectionWithID(repaired.collectionPath.back());
    if (collection == nullptr) {
        throw ChannelPresentationError::invalidLocation();
    }
    auto rows = std::make_shared<ChannelReadingPresentation::Rows>();
    rows->reserve(collection->placements.size());
    Displays displays;
    for (const ChannelPlacement& placement : collection->placements) {
        rows->push_back(present(placement, displays));
    }
    return ChannelReadingPresentation(std::move(repaired), snapshot_, *view, *collection,
                                      std::move(rows));
}

ChannelPlacementPresentation
ChannelPresentationResolver::presentPlacement(const ChannelPlacement& placement) const {
    Displays displays;
    return present(placement, displays);
}

ChannelPlacementPresentation ChannelPresentationResolver::present(const ChannelPlacement& placement,
                                                                  Displays& displays) const {
    if (const ChannelCollectionPlacement* opened = placement.asCollection()) {
        const ChannelCollection* collection = index_->collectionWithID(opened->collectionID);
        if (collection == nullptr) {
            throw ChannelPresentationError::unresolvedPlacement(placement.id());
        }
        return ChannelPlacementPresentation(placement, *collection);
    }
    const ChannelRecordPlacement* placed = placement.asRecord();
    if (placed == nullptr) {
        // Neither a collection nor a record, so the row needs no lookup and cannot be unresolved.
        return ChannelPlacementPresentation(placement);
    }
    const ChannelRecord* record = index_->recordWithID(placed->recordID);
    if (record == nullptr) {
        throw ChannelPresentationError::unresolvedPlacement(placement.id());
    }
    const ChannelObjectType* type =
        index_->objectTypeWithIdentity(record->objectTypeID, record->objectTypeVersion);
    if (type == nullptr) {
        throw ChannelPresentationError::unresolvedObjectType(record->id);
    }
    return ChannelPlacementPresentation(placement,
                                        ChannelRecordPresentation(*record, displays.of(*type)));
}

} // namespace orrisweave
