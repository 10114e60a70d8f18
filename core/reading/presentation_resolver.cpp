#include "core/reading/presentation_resolver.h"

#include <utility>

namespace orrisweave {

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
    if (repaired.collectionPath != location.collectionPath ||
        repaired.channelID != location.channelID || (location.selection && !repaired.selection)) {
        throw ChannelPresentationError::invalidLocation();
    }
    const ChannelCollection* collection =
        repaired.collectionPath.empty() ? nullptr
                                        : index_->collectionWithID(repaired.collectionPath.back());
    if (collection == nullptr) {
        throw ChannelPresentationError::invalidLocation();
    }
    auto rows = std::make_shared<ChannelReadingPresentation::Rows>();
    rows->reserve(collection->placements.size());
    for (const ChannelPlacement& placement : collection->placements) {
        rows->push_back(presentPlacement(placement));
    }
    return ChannelReadingPresentation(std::move(repaired), snapshot_, *view, *collection,
                                      std::move(rows));
}

ChannelPlacementPresentation
ChannelPresentationResolver::presentPlacement(const ChannelPlacement& placement) const {
    ChannelPlacementPresentation row{placement, {}, {}, {}, {}, nullptr, std::nullopt};
    if (const ChannelCollectionPlacement* opened = placement.asCollection()) {
        const ChannelCollection* collection = index_->collectionWithID(opened->collectionID);
        if (collection == nullptr) {
            throw ChannelPresentationError::unresolvedPlacement(placement.id());
        }
        row.title = collection->name;
        row.subtitle = collection->summary;
        row.imageURL = collection->imageURL;
        row.collection = collection;
    } else if (const ChannelExternalPlacement* external = placement.asExternal()) {
        row.title = external->title;
        row.subtitle = external->summary;
        row.imageURL = external->imageURL;
        row.primaryActionURL = external->url;
    } else {
        const ChannelRecord* record = index_->recordWithID(placement.asRecord()->recordID);
        if (record == nullptr) {
            throw ChannelPresentationError::unresolvedPlacement(placement.id());
        }
        const ChannelObjectType* type =
            index_->objectTypeWithIdentity(record->objectTypeID, record->objectTypeVersion);
        if (type == nullptr) {
            throw ChannelPresentationError::unresolvedObjectType(record->id);
        }
        ChannelRecordPresentation shown = ChannelRecordPresentation::make(*record, *type);
        row.title = shown.title;
        row.subtitle = shown.subtitle;
        row.imageURL = shown.imageURL;
        row.primaryActionURL = shown.primaryActionURL;
        row.record = std::move(shown);
    }
    return row;
}

} // namespace orrisweave
