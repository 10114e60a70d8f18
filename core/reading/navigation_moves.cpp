// The moves of the navigation coordinator inside one view. Each computes the new location from
// the library's active location, saves it, and only once the library accepted it stores the
// view's history; a refused request throws before anything is saved.

#include "core/reading/navigation_coordinator.h"
#include "core/reading/reader_navigation_error.h"

#include <algorithm>

namespace orrisweave {

namespace {

using Location = ChannelNavigationLocation;
using Selection = ChannelNavigationSelection;

// Returns the first match in collection order, or null. The pointer leads into the collection's
// own placements and must not be kept beyond it.
const ChannelPlacement* firstPlacement(const ChannelCollection& collection, const QUuid& id) {
    const auto found = std::find_if(collection.placements.begin(), collection.placements.end(),
                                    [&](const ChannelPlacement& p) { return p.id() == id; });
    return found == collection.placements.end() ? nullptr : &*found;
}

// Works on its own copy, so the caller's location stays as it was and can still serve as the
// history entry.
Location withSelection(Location location, std::optional<Selection> selection) {
    location.selection = selection;
    return location;
}

bool isPrefix(const std::vector<QUuid>& prefix, const std::vector<QUuid>& path) {
    // The size test guards std::equal, which reads as many elements from the path as the prefix
    // has. Equal paths count as a prefix: {S, A} fits both {S, A} and {S, A, B}, but not {S, B}.
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

} // namespace

const ChannelCollection*
ChannelNavigationCoordinator::currentCollection(const ChannelNavigationLocation& location) {
    if (location.collectionPath.empty()) {
        return nullptr;
    }
    const ChannelSnapshotPtr snapshot = library_.displayedSnapshot(location.channelID);
    // Going through resolverFor may replace the Channel's resolver and drop its cached
    // presentation, which is why this lookup is not const. The returned pointer is good only while
    // that resolver stays cached.
    return resolverFor(location.channelID, snapshot)
        .index()
        .collectionWithID(location.collectionPath.back());
}

bool ChannelNavigationCoordinator::commitNewMove(const ChannelNavigationLocation& next,
                                                 ChannelNavigationLocation entry) {
    // Saving comes first because it can throw, and the lists must then be unchanged. Standing at B
    // with back [A] and forward [C], a move to D saves D and leaves back [A, B] and forward empty.
    library_.saveLocation(next);
    History& lists = histories_[ViewIdentity{next.channelID, next.viewID}];
    History::push(lists.back, std::move(entry));
    lists.forward.clear();
    return true;
}

bool ChannelNavigationCoordinator::selectPlacement(const std::optional<QUuid>& placementID) {
    const std::optional<Location> active = library_.activeLocation();
    if (!active || active->collectionPath.empty()) {
        return false;
    }
    std::optional<Selection> selection;
    if (placementID) {
        const ChannelCollection* current = currentCollection(*active);
        // Checked before the comparison with the present selection, so an id outside the
        // collection throws instead of counting as no change. Clearing the selection needs no
        // lookup.
        if (current == nullptr || firstPlacement(*current, *placementID) == nullptr) {
            throw ChannelReaderNavigationError::invalidPlacement(*placementID);
        }
        selection = Selection::placement(*placementID);
    }
    // Choosing what is already selected ends here, which spares the library a write.
    if (active->selection == selection) {
        return false;
    }
    library_.saveLocation(withSelection(*active, selection));
    return true;
}

bool ChannelNavigationCoordinator::selectPlacementInColumn(const std::optional<QUuid>& placementID,
                                                           const std::vector<QUuid>& columnPath) {
    const std::optional<Location> active = library_.activeLocation();
    if (!active || active->collectionPath.empty()) {
        return false;
    }
    // The clicked column must lie on the active path. With {S, A, B} open, a click in A's column
    // passes {S, A}, and a click in the last column passes the full path.
    if (columnPath.empty() || !isPrefix(columnPath, active->collectionPath)) {
        throw ChannelPresentationError::invalidLocation();
    }
    const ChannelSnapshotPtr snapshot = library_.displayedSnapshot(active->channelID);
    const ChannelPresentationResolver& resolver = resolverFor(active->channelID, snapshot);
    const ChannelView* view = resolver.index().viewWithID(active->viewID);
    if (view == nullptr || view->kind != ChannelViewKind::browse) {
        throw ChannelPresentationError::invalidLocation();
    }
    const ChannelCollection* column = resolver.index().collectionWithID(columnPath.back());
    if (column == nullptr) {
        throw ChannelPresentationError::invalidLocation();
    }
    // Stays null when the click selects nothing; the move then leads to the column itself without
    // a selection.
    const ChannelPlacement* clicked = nullptr;
    if (placementID) {
        clicked = firstPlacement(*column, *placementID);
        if (clicked == nullptr) {
            throw ChannelReaderNavigationError::invalidPlacement(*placementID);
        }
    }

    // Assumes an item that opens nothing: the path ends at the clicked column, which closes the
    // deeper ones. From {S, A, B}, clicking record placement p in A gives {S, A} with p selected.
    Location next{active->channelID, active->viewID, columnPath,
                  placementID ? std::optional(Selection::placement(*placementID)) : std::nullopt};
    Location entry = *active;
    if (const ChannelCollectionPlacement* opened = clicked ? clicked->asCollection() : nullptr) {
        // A collection placement opens one more column instead of being selected, so clicking one
        // in A that opens C gives {S, A, C}. The selection must be cleared, as it would name an
        // item of A rather than of C.
        next.collectionPath.push_back(opened->collectionID);
        next.selection.reset();
        // For a click in an earlier column the entry keeps its own selection, since the clicked
        // item is not part of the deeper collection the entry stands in.
        if (columnPath == active->collectionPath) {
            // Going back shows the opened item selected in the column it was clicked in.
            entry.selection = Selection::placement(*placementID);
        }
    }
    // Clicking the placement that opened the current collection, with nothing selected there,
    // leads to the same place and must not add a history entry.
    if (next == *active) {
        return false;
    }
    if (next.collectionPath == active->collectionPath) {
        library_.saveLocation(next); // only the selection changed
        return true;
    }
    return commitNewMove(next, std::move(entry));
}

bool ChannelNavigationCoordinator::descendIntoCollection(const QUuid& placementID) {
    const std::optional<Location> active = library_.activeLocation();
    if (!active || active->collectionPath.empty()) {
        return false;
    }
    // The placement is looked up in the collection being read, so an item of an enclosing
    // collection is refused here.
    const ChannelCollection* current = currentCollection(*active);
    const ChannelPlacement* placement =
        current == nullptr ? nullptr : firstPlacement(*current, placementID);
    if (placement == nullptr) {
        throw ChannelReaderNavigationError::invalidPlacement(placementID);
    }
    const ChannelCollectionPlacement* opened = placement->asCollection();
    if (opened == nullptr) {
        throw ChannelReaderNavigationError::notACollection(placementID);
    }
    // The entry carries the opened placement as its selection, so going back highlights it. From
    // {S}, opening p, which leads to A, records {S} with p selected and moves to {S, A} with no
    // selection.
    Location entry = withSelection(*active, Selection::placement(placementID));
    Location next = withSelection(entry, std::nullopt);
    next.collectionPath.push_back(opened->collectionID);
    return commitNewMove(next, std::move(entry));
}

bool ChannelNavigationCoordinator::goToEnclosingCollection() {
    const std::optional<Location> active = library_.activeLocation();
    // A path of one element is the view's start collection, which has nothing around it.
    if (!active || active->collectionPath.size() <= 1) {
        return false;
    }
    Location next = withSelection(*active, std::nullopt);
    // Must be a copy, because pop_back destroys the element while the search below still needs its
    // id.
    const QUuid left = next.collectionPath.back();
    next.collectionPath.pop_back();
    // Called with the shortened path, so it yields the parent of the collection being left.
    const ChannelCollection* parent = currentCollection(next);
    if (parent == nullptr) {
        return false; // the active location names no collection of the displayed snapshot
    }
    // The path holds collection ids, not the placements clicked, so the opener is searched for.
    // When several placements open the same collection, the first is selected.
    const auto opener = std::find_if(
        parent->placements.begin(), parent->placements.end(), [&](const ChannelPlacement& p) {
            const ChannelCollectionPlacement* opened = p.asCollection();
            return opened != nullptr && opened->collectionID == left;
        });
    if (opener != parent->placements.end()) {
        next.selection = Selection::placement(opener->id());
    }
    // Going up is a new move, not a step back: the collection just left joins the back list, and
    // the forward list is emptied.
    return commitNewMove(next, *active);
}

// The two member pointers name the list to take from and the list to add to, so one body serves
// both directions. At C with back [A, B], goBack saves B and leaves back [A] and forward [C];
// goForward then restores C and back [A, B].
bool ChannelNavigationCoordinator::step(std::vector<ChannelNavigationLocation> History::*from,
                                        std::vector<ChannelNavigationLocation> History::*to) {
    const std::optional<Location> active = library_.activeLocation();
    if (!active) {
        return false;
    }
    // The lists are found by the active view, so stepping does not lead into another view.
    const auto found = histories_.find(ViewIdentity{active->channelID, active->viewID});
    if (found == histories_.end() || (found->second.*from).empty()) {
        return false;
    }
    // Restored exactly as recorded; the library refuses it when it no longer fits.
    library_.saveLocation((found->second.*from).back());
    History& lists = histories_[ViewIdentity{active->channelID, active->viewID}];
    (lists.*from).pop_back();
    // This copy was taken before the save. Asking the library again here would return the restored
    // location, not the one being left.
    History::push(lists.*to, *active);
    return true;
}

bool ChannelNavigationCoordinator::goBack() {
    return step(&History::back, &History::forward);
}

bool ChannelNavigationCoordinator::goForward() {
    return step(&History::forward, &History::back);
}

} // namespace orrisweave
