#pragma once

#include "app/reading-views/channel_refreshing.h"

#include <QPointer>

namespace orrisweave {

class ChannelManager;

// The reading views' refresh request carried to the window's Channel manager, which refreshes the
// shown Channel only when that is allowed. Does nothing once the manager is gone.
class ChannelManagerRefreshing final : public ChannelRefreshing {
public:
    explicit ChannelManagerRefreshing(ChannelManager* manager);

    void refreshChannel() override;

private:
    QPointer<ChannelManager> manager_;
};

} // namespace orrisweave
