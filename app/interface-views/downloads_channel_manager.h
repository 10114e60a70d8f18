#pragma once

#include <QUuid>
#include <optional>

namespace orrisweave {

// What the Downloads interface asks of the window's channel manager: to remember the selected
// file as the view's selection. Main thread only.
class DownloadsChannelManager {
public:
    virtual ~DownloadsChannelManager() = default;

    // True when the stored location changed; the manager then announces the new reading state
    // and the content area shows the view again. False when nothing changed or the change was
    // refused; the manager shows a refusal itself.
    virtual bool setSelectedPlacement(const std::optional<QUuid>& placementID) = 0;

protected:
    DownloadsChannelManager() = default;
    DownloadsChannelManager(const DownloadsChannelManager&) = default;
    DownloadsChannelManager& operator=(const DownloadsChannelManager&) = default;
};

} // namespace orrisweave
