#pragma once

#include "core/model/uuid_text.h"
#include "core/reading/navigation_location.h"

#include <QHashFunctions>
#include <QUuid>
#include <cstddef>
#include <optional>
#include <vector>

namespace orrisweave {

// The view a history belongs to; a Channel-level location has no view.
struct ChannelNavigationViewIdentity {
    QUuid channelID;
    std::optional<QUuid> viewID;

    friend bool operator==(const ChannelNavigationViewIdentity&,
                           const ChannelNavigationViewIdentity&) = default;
};

struct ChannelNavigationViewIdentityHash {
    std::size_t operator()(const ChannelNavigationViewIdentity& identity) const noexcept {
        const std::size_t channel = uuidHash(identity.channelID);
        return identity.viewID ? qHashMulti(channel, uuidHash(*identity.viewID)) : channel;
    }
};

// The back and forward lists of one view. The last entry of `back` is where going back leads,
// the last of `forward` where going forward leads. Neither list holds more than `limit` entries:
// pushing onto a full list drops its oldest (first) entry.
struct ChannelNavigationHistory {
    static constexpr std::size_t limit = 100;

    std::vector<ChannelNavigationLocation> back;
    std::vector<ChannelNavigationLocation> forward;

    static void push(std::vector<ChannelNavigationLocation>& list,
                     ChannelNavigationLocation location) {
        if (list.size() >= limit) {
            list.erase(list.begin(),
                       list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit + 1));
        }
        list.push_back(std::move(location));
    }

    bool isEmpty() const { return back.empty() && forward.empty(); }

    friend bool operator==(const ChannelNavigationHistory&,
                           const ChannelNavigationHistory&) = default;
};

// What the reader's chrome needs: where the reader stands and how far it can go back and forward
// in the active view.
struct ChannelNavigationState {
    std::optional<ChannelNavigationLocation> location;
    std::size_t backCount = 0;
    std::size_t forwardCount = 0;

    bool canGoBack() const { return backCount > 0; }
    bool canGoForward() const { return forwardCount > 0; }
    bool canGoToEnclosingCollection() const {
        return location && location->collectionPath.size() > 1;
    }

    friend bool operator==(const ChannelNavigationState&, const ChannelNavigationState&) = default;
};

} // namespace orrisweave
