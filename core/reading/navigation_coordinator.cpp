/*
 * Turns the library's active location into something to show, and keeps the histories, resolvers
 * and last presentation in step with the displayed snapshots. A read starts at the active location
 * and goes through resolverFor, which builds a resolver when the cached one belongs to another
 * publication and then also drops the Channel's cached presentation. Opening a view or finishing a
 * refresh may change the snapshot, so both check the Channel's histories against it afterwards.
 */
#include "core/reading/navigation_coordinator.h"

#include "core/model/described_error.h"

#include <algorithm>

namespace orrisweave {

namespace {

// Views whose interface reads a collection.
bool presentsCollections(ChannelViewKind kind) {
    // Without a default label, a compiler that checks enum switches can point out a newly added
    // kind here; until it is listed, such a kind falls through to false.
    switch (kind) {
    case ChannelViewKind::browse:
    case ChannelViewKind::bookmarks:
    case ChannelViewKind::downloads:
    case ChannelViewKind::events:
    case ChannelViewKind::publication:
        return true;
    case ChannelViewKind::search:
    case ChannelViewKind::contentPage:
    case ChannelViewKind::map:
    case ChannelViewKind::unsupported:
        break;
    }
    return false;
}

} // namespace

ChannelNavigationCoordinator::ChannelNavigationCoordinator(ChannelNavigationLibrary& library)
    : library_(library) {}

ChannelNavigationState ChannelNavigationCoordinator::state() const {
    ChannelNavigationState state;
    state.location = library_.activeLocation();
    if (state.location) {
        // Uses find because a plain query must not create an empty history; a view without one
        // keeps both counts at zero.
        const auto found =
            histories_.find(ViewIdentity{state.location->channelID, state.location->viewID});
        if (found != histories_.end()) {
            state.backCount = found->second.back.size();
            state.forwardCount = found->second.forward.size();
        }
    }
    return state;
}

std::optional<ChannelReadingPresentation> ChannelNavigationCoordinator::readingPresentation() {
    const std::optional<ChannelNavigationLocation> location = library_.activeLocation();
    if (!location || !location->viewID) {
        lastPresentation_.reset();
        return std::nullopt;
    }
    const ChannelSnapshotPtr snapshot = library_.displayedSnapshot(location->channelID);
    const ChannelView* view = snapshot->viewWithID(location->viewID);
    if (view == nullptr || !presentsCollections(view->kind)) {
        lastPresentation_.reset();
        return std::nullopt;
    }
    // Must come before the reuse test below, which compares locations but not publications: when
    // the publication changed, this call clears lastPresentation_, so rows of old content cannot
    // be matched.
    const ChannelPresentationResolver& resolver = resolverFor(location->channelID, snapshot);
    if (lastPresentation_) {
        const ChannelNavigationLocation& shown = lastPresentation_->location();
        // The selection is left out of the comparison on purpose. With path {S}, moving the
        // selection from one item to another reuses the rows, while opening A gives {S, A} and
        // builds a new presentation.
        if (shown.channelID == location->channelID && shown.viewID == location->viewID &&
            shown.collectionPath == location->collectionPath) {
            lastPresentation_ = lastPresentation_->withLocation(*location);
            return lastPresentation_;
        }
    }
    lastPresentation_ = resolver.presentation(*location);
    return lastPresentation_;
}

ChannelNavigationLocation
ChannelNavigationCoordinator::selectView(const QUuid& channelID,
                                         const std::optional<QUuid>& viewID) {
    // Taken before openView, which can move newer content into the displayed state. A Channel that
    // is not installed or has no content throws here, before the library has stored anything.
    const ChannelSnapshotPtr before = library_.displayedSnapshot(channelID);
    ChannelNavigationLocation location = library_.openView(channelID, viewID);
    const ChannelSnapshotPtr after = library_.displayedSnapshot(channelID);
    // Pointers first: the library hands out the same snapshot while nothing changed.
    if (!sameSnapshotContent(before, after)) {
        // Has to precede the pruning, which would otherwise check the histories through whatever
        // resolver is still cached for the Channel.
        invalidateChannel(channelID);
    }
    pruneHistories(channelID);
    return location;
}

void ChannelNavigationCoordinator::invalidateChannel(const QUuid& channelID) {
    resolvers_.erase(channelID);
    dropLastPresentation(channelID);
}

void ChannelNavigationCoordinator::dropLastPresentation(const QUuid& channelID) {
    // A presentation of another Channel stays, so work on a background Channel does not cost the
    // reader the rows on screen.
    if (lastPresentation_ && lastPresentation_->location().channelID == channelID) {
        lastPresentation_.reset();
    }
}

const ChannelPresentationResolver*
ChannelNavigationCoordinator::cachedResolver(const QUuid& channelID) const {
    // Unlike resolverFor, this neither builds a resolver nor compares publications. The pointer
    // survives additions for other Channels, since the map does not move its elements, but ends
    // with this Channel's invalidation.
    const auto found = resolvers_.find(channelID);
    return found == resolvers_.end() ? nullptr : &found->second.resolver;
}

const ChannelPresentationResolver&
ChannelNavigationCoordinator::resolverFor(const QUuid& channelID,
                                          const ChannelSnapshotPtr& snapshot) {
    const QUuid& publicationID = snapshot->publication.id;
    const auto found = resolvers_.find(channelID);
    // The publication id alone decides whether the entry is reused; the snapshot pointer is not
    // compared.
    if (found != resolvers_.end() && found->second.publicationID == publicationID) {
        return found->second.resolver;
    }
    dropLastPresentation(channelID);
    CachedResolver built{ChannelPresentationResolver(snapshot), publicationID};
    return resolvers_.insert_or_assign(channelID, std::move(built)).first->second.resolver;
}

bool ChannelNavigationCoordinator::historyIsValid(const History& history,
                                                  const ChannelSnapshotIndex& index,
                                                  const ChannelView& view) const {
    const auto valid = [&](const ChannelNavigationLocation& location) {
        // An entry is valid when repair would leave it untouched. A shortened path, a dropped
        // selection or a record selection turned into a placement each makes the two differ, and
        // one such entry rejects both lists.
        return ChannelNavigationLocation::repaired(index, view, location) == location;
    };
    return std::all_of(history.back.begin(), history.back.end(), valid) &&
           std::all_of(history.forward.begin(), history.forward.end(), valid);
}

void ChannelNavigationCoordinator::pruneHistories(const QUuid& channelID) {
    ChannelSnapshotPtr snapshot;
    try {
        snapshot = library_.displayedSnapshot(channelID);
    } catch (const DescribedError&) {
        return; // nothing to check against; the histories wait for the next prune
    }
    const ChannelSnapshotIndex* index = nullptr; // built only when a list must be checked
    for (auto entry = histories_.begin(); entry != histories_.end();) {
        const ViewIdentity& identity = entry->first;
        if (identity.channelID != channelID) {
            ++entry;
            continue;
        }
        const ChannelView* view = snapshot->viewWithID(identity.viewID);
        bool keep = view != nullptr;
        // Empty lists hold nothing to check, so their entry stays as long as the view exists and
        // no resolver is built for them.
        if (keep && !entry->second.isEmpty()) {
            if (index == nullptr) {
                // Fetched at most once per call. The pointer stays usable through the loop,
                // because erasing from histories_ does not touch resolvers_.
                index = &resolverFor(channelID, snapshot).index();
            }
            keep = historyIsValid(entry->second, *index, *view);
        }
        // The view's history goes as a whole, not entry by entry. erase returns the following
        // element, which keeps the loop going after the current iterator has become invalid.
        entry = keep ? std::next(entry) : histories_.erase(entry);
    }
}

void ChannelNavigationCoordinator::forgetChannel(const QUuid& channelID) {
    // Asks the library nothing, so it also works for a Channel the library no longer has.
    std::erase_if(histories_,
                  [&](const auto& entry) { return entry.first.channelID == channelID; });
    invalidateChannel(channelID);
}

QCoro::Task<ChannelRefreshResult> ChannelNavigationCoordinator::refreshChannel(QUuid channelID) {
    // Copied into the coroutine's frame before the suspension, because lifetime_ itself is gone
    // once the coordinator is destroyed. After the await, no member may be touched until this has
    // been tested. The Channel id is taken by value for the same reason: the frame must own it
    // while suspended.
    const std::weak_ptr<const bool> alive = lifetime_;
    const ChannelRefreshResult result = co_await library_.refreshDisplayedChannel(channelID);
    if (!alive.expired() && result != ChannelRefreshResult::superseded) {
        pruneHistories(channelID);
        invalidateChannel(channelID);
    }
    co_return result;
}

ChannelNavigationCoordinator::History
ChannelNavigationCoordinator::history(const ViewIdentity& view) const {
    const auto found = histories_.find(view);
    // Returns a copy, so later moves do not alter what the caller holds.
    return found == histories_.end() ? History{} : found->second;
}

} // namespace orrisweave
