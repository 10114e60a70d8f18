/*
 * Stores what is shown at one location, carries it over to another and compares two of them. View
 * and collection are plain pointers and the rows are shared, so a copy duplicates neither.
 */
#include "core/reading/reading_presentation.h"

#include <utility>

namespace orrisweave {

ChannelReadingPresentation::ChannelReadingPresentation(ChannelNavigationLocation location,
                                                       ChannelSnapshotPtr snapshot,
                                                       const ChannelView& view,
                                                       const ChannelCollection& collection,
                                                       std::shared_ptr<const Rows> rows)
    : location_(std::move(location)), snapshot_(std::move(snapshot)), view_(&view),
      collection_(&collection), rows_(std::move(rows)) {}

ChannelReadingPresentation
ChannelReadingPresentation::withLocation(ChannelNavigationLocation location) const {
    // The new location is taken as given: the caller must pass one that fits the same view and
    // collection.
    ChannelReadingPresentation moved = *this;
    moved.location_ = std::move(location);
    return moved;
}

bool operator==(const ChannelReadingPresentation& a, const ChannelReadingPresentation& b) {
    // Equal pointers settle a part at once; values are compared only when they differ.
    return a.location_ == b.location_ && (a.view_ == b.view_ || *a.view_ == *b.view_) &&
           (a.collection_ == b.collection_ || *a.collection_ == *b.collection_) &&
           (a.rows_ == b.rows_ || *a.rows_ == *b.rows_);
}

} // namespace orrisweave
