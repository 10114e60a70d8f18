#pragma once

namespace orrisweave {

// The binding of an Events view. The decoder accepts only the one fixed binding, so the value
// carries nothing: its presence on a view is the whole message.
struct ChannelEventFields {
    friend bool operator==(const ChannelEventFields&, const ChannelEventFields&) { return true; }
};

} // namespace orrisweave
