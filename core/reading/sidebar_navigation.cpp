/*
 * Picks a view by trying the requested id first, then the Channel's default, whose lookup may also
 * give null.
 */
#include "core/reading/sidebar_navigation.h"

namespace orrisweave {

const ChannelView* ChannelSidebarNavigation::selectedView(const ChannelSnapshot& snapshot,
                                                          const std::optional<QUuid>& viewID) {
    if (const ChannelView* view = snapshot.viewWithID(viewID)) {
        return view;
    }
    return snapshot.viewWithID(snapshot.channel.defaultViewID);
}

} // namespace orrisweave
