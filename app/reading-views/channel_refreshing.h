#pragma once

namespace orrisweave {

// What the reading views ask of the window's Channel manager: a refresh of the Channel being
// read, when an article has gone from the publisher's site. The views hold it weakly
// (std::weak_ptr): the content area hands them an adapter over its manager, and a view whose
// manager has gone simply asks nothing. Main thread only.
class ChannelRefreshing {
public:
    virtual ~ChannelRefreshing() = default;

    // Refreshes the Channel of the saved reading location in the foreground, when that is
    // allowed now (no welcome page or directory showing, the library open, a location saved);
    // otherwise does nothing. Returns at once; the outcome reaches the views as a new reading
    // state.
    virtual void refreshChannel() = 0;

protected:
    ChannelRefreshing() = default;
    ChannelRefreshing(const ChannelRefreshing&) = default;
    ChannelRefreshing& operator=(const ChannelRefreshing&) = default;
};

} // namespace orrisweave
