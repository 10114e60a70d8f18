#pragma once

#include "core/model/described_error.h"

#include <QUuid>
#include <optional>

namespace orrisweave {

// What an interface page asks of the Channel manager when the reader picks another interface:
// select a Channel (and one of its views), and show an error the selection threw.
class ChannelInterfaceSelecting {
public:
    virtual ~ChannelInterfaceSelecting() = default;

    // Throws the library's or the navigation's error.
    virtual void selectChannel(const QUuid& channelID, const std::optional<QUuid>& viewID) = 0;
    virtual void presentError(const DescribedError& error) = 0;

protected:
    ChannelInterfaceSelecting() = default;
    ChannelInterfaceSelecting(const ChannelInterfaceSelecting&) = default;
    ChannelInterfaceSelecting& operator=(const ChannelInterfaceSelecting&) = default;
};

} // namespace orrisweave
