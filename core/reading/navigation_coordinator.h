#pragma once

#include "core/model/channel_refresh_result.h"
#include "core/model/uuid_text.h"
#include "core/reading/navigation_history.h"
#include "core/reading/navigation_library.h"
#include "core/reading/navigation_location.h"
#include "core/reading/presentation_resolver.h"
#include "core/reading/reading_presentation.h"

#include <QCoro/QCoroTask>
#include <QUuid>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orrisweave {

// The one object that moves the reader around the installed Channels. The library's active
// location is the only truth of where the reader stands: every operation reads it from the
// library, and every move writes the new location there before it touches any history. On top of
// the library it keeps what is never stored: a back and forward history per view (at most
// `historyLimit` entries each), one presentation resolver per Channel for the displayed
// snapshot's publication, and the last reading presentation, whose rows a change of selection
// alone reuses. Library errors pass through unchanged. Main thread only.
class ChannelNavigationCoordinator final {
public:
    using ViewIdentity = ChannelNavigationViewIdentity;
    using History = ChannelNavigationHistory;
    static constexpr std::size_t historyLimit = History::limit;

    // The library must outlive the coordinator.
    explicit ChannelNavigationCoordinator(ChannelNavigationLibrary& library);
    ChannelNavigationCoordinator(const ChannelNavigationCoordinator&) = delete;
    ChannelNavigationCoordinator& operator=(const ChannelNavigationCoordinator&) = delete;

    // The active location with the lengths of its view's lists.
    ChannelNavigationState state() const;
    // What the active location shows; none (and the cached presentation dropped) without an
    // active location, for a Channel-level location, or for a view that shows no collection
    // (Search, Content Page, Map, unsupported, or missing). Throws the library's error or a
    // ChannelPresentationError, leaving the cached presentation as it was.
    std::optional<ChannelReadingPresentation> readingPresentation();

    // Opens a view (or the Channel alone) through the library, drops the Channel's resolver when
    // the displayed snapshot changed, prunes its histories and returns the new active location.
    // Writes no history: each view keeps its own lists for when the reader returns.
    ChannelNavigationLocation selectView(const QUuid& channelID,
                                         const std::optional<QUuid>& viewID);
    // Drops the Channel's resolver and, when it is the Channel's, the cached presentation.
    void invalidateChannel(const QUuid& channelID);
    // Removes every history of the Channel whose view is gone or that holds a location the
    // displayed snapshot no longer accepts as it is; does nothing when the snapshot cannot be read.
    void pruneHistories(const QUuid& channelID);
    // Removes the Channel's histories, resolver and cached presentation.
    void forgetChannel(const QUuid& channelID);
    // Refreshes the Channel through the library; after an outcome other than `superseded`, prunes
    // and invalidates it (unless the coordinator is gone by then).
    QCoro::Task<ChannelRefreshResult> refreshChannel(QUuid channelID);

    // The moves inside the active view. Each returns true when the active location changed (and
    // was saved), false when nothing changed. A refused request throws before anything is saved.
    // Selects (or clears) an item of the collection being read; never writes history.
    bool selectPlacement(const std::optional<QUuid>& placementID);
    // A click in a column of the column browser; `columnPath` is the active path cut after the
    // clicked column.
    bool selectPlacementInColumn(const std::optional<QUuid>& placementID,
                                 const std::vector<QUuid>& columnPath);
    // Opens a collection placement of the collection being read.
    bool descendIntoCollection(const QUuid& placementID);
    // Leaves the collection being read, selecting the placement that opened it.
    bool goToEnclosingCollection();
    bool goBack();
    bool goForward();

    // The lists of a view (empty when it has none).
    History history(const ViewIdentity& view) const;
    const std::optional<ChannelReadingPresentation>& lastPresentation() const {
        return lastPresentation_;
    }
    // The cached resolver of a Channel, if any.
    const ChannelPresentationResolver* cachedResolver(const QUuid& channelID) const;

private:
    struct CachedResolver {
        ChannelPresentationResolver resolver;
        QUuid publicationID;
    };

    // The Channel's resolver for this snapshot's publication, built (and the Channel's cached
    // presentation dropped) when the cache holds none or one of another publication.
    const ChannelPresentationResolver& resolverFor(const QUuid& channelID,
                                                   const ChannelSnapshotPtr& snapshot);
    // The collection named by the last element of the location's path in the displayed snapshot.
    const ChannelCollection* currentCollection(const ChannelNavigationLocation& location);
    void dropLastPresentation(const QUuid& channelID);
    bool historyIsValid(const History& history, const ChannelSnapshotIndex& index,
                        const ChannelView& view) const;
    // Saves `next`, then pushes `entry` on the back list of its view and empties the forward list.
    bool commitNewMove(const ChannelNavigationLocation& next, ChannelNavigationLocation entry);
    bool step(std::vector<ChannelNavigationLocation> History::*from,
              std::vector<ChannelNavigationLocation> History::*to);

    ChannelNavigationLibrary& library_;
    std::unordered_map<ViewIdentity, History, ChannelNavigationViewIdentityHash> histories_;
    std::unordered_map<QUuid, CachedResolver, UUIDHash> resolvers_;
    std::optional<ChannelReadingPresentation> lastPresentation_;
    // Lets a refresh that outlives the coordinator see that it is gone.
    std::shared_ptr<const bool> lifetime_ = std::make_shared<const bool>(true);
};

} // namespace orrisweave
