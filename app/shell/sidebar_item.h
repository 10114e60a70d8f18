#pragma once

#include "app/management/channel_manager_values.h"
#include "core/model/channel_view.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave {

// One row of the sidebar outline. The sidebar keeps the same object for the same Channel, and
// for the same view of a Channel, from one rebuild to the next.
struct SidebarItem {
    enum class Kind : std::uint8_t {
        // A section header; `title` is its text.
        group,
        welcome,
        directory,
        // A followed Channel; `children` holds its views, or one status row, or nothing.
        channel,
        // One view of the Channel `channelID`.
        view,
        // Shown in place of a Channel's views when they could not be listed; `title` holds the
        // failure's description.
        status,
    };

    Kind kind = Kind::group;
    QString title;
    // Set for Channel rows only.
    std::optional<Channel> channel;
    QUuid channelID;
    ChannelView view;
    std::vector<std::shared_ptr<SidebarItem>> children;
    // The Channel row a view or status row belongs to; none at the root.
    SidebarItem* parent = nullptr;
    // The position among its siblings (at the root, after the four fixed rows).
    int row = 0;
};

} // namespace orrisweave
