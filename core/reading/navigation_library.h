#pragma once

#include "core/model/channel_refresh_result.h"
#include "core/model/channel_snapshot.h"
#include "core/reading/navigation_location.h"

#include <QCoro/QCoroTask>
#include <QUuid>
#include <optional>

namespace orrisweave {

// What the navigation coordinator asks of the installation library, which owns the stored reading
// state: the active location and each view's saved location. The library sits above the reading
// model, so it offers these through this interface. Every operation throws the library's own
// errors, which the coordinator passes on unchanged. Main thread only.
class ChannelNavigationLibrary {
public:
    virtual ~ChannelNavigationLibrary() = default;

    // The saved active location; none when nothing is selected.
    virtual std::optional<ChannelNavigationLocation> activeLocation() const = 0;
    // The snapshot shown for the Channel; throws when it is not installed or has no content.
    virtual ChannelSnapshotPtr displayedSnapshot(const QUuid& channelID) const = 0;
    // Makes the view current (newest content first), fits its saved location to it, stores it as
    // the active location and returns it; without a view, the Channel-level location.
    virtual ChannelNavigationLocation openView(const QUuid& channelID,
                                               const std::optional<QUuid>& viewID) = 0;
    // Checks the location against the displayed snapshot, stores it as its view's location (and
    // as the active location when that is in the same view) and writes the file; throws and stores
    // nothing when it does not fit or the write fails.
    virtual void saveLocation(const ChannelNavigationLocation& location) = 0;
    // Refreshes the Channel and moves new content into the displayed state.
    virtual QCoro::Task<ChannelRefreshResult> refreshDisplayedChannel(const QUuid& channelID) = 0;

protected:
    ChannelNavigationLibrary() = default;
    ChannelNavigationLibrary(const ChannelNavigationLibrary&) = default;
    ChannelNavigationLibrary& operator=(const ChannelNavigationLibrary&) = default;
};

} // namespace orrisweave
