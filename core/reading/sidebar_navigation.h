#pragma once

#include "core/model/channel_snapshot.h"

#include <QUuid>
#include <optional>

namespace orrisweave {

// How the sidebar picks the view to show for a Channel.
struct ChannelSidebarNavigation {
    ChannelSidebarNavigation() = delete;

    // The view with `viewID` when the snapshot has one; otherwise the Channel's default view;
    // null when that does not resolve either. Points into the snapshot.
    static const ChannelView* selectedView(const ChannelSnapshot& snapshot,
                                           const std::optional<QUuid>& viewID);
};

} // namespace orrisweave
