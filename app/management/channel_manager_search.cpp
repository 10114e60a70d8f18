/*
 * Hands out one search session for each Channel and view, and reuses it for as long as the search
 * endpoint stays the same. The endpoint is resolved against the manifest URL on display, so a
 * moved Channel gets a new session.
 */
#include "app/management/channel_manager.h"
#include "core/model/notification_center.h"

#include <utility>

namespace orrisweave {

std::shared_ptr<ChannelSearchSession>
ChannelManager::searchSession(const ChannelReadingContext& context) {
    const ChannelView* view =
        context.snapshot ? context.snapshot->viewWithID(context.location.viewID) : nullptr;
    if (!view || !view->search || !library_) {
        return nullptr;
    }
    const QUuid channelID = context.location.channelID;
    const std::optional<ChannelURL> manifestURL = library_->displayedManifestURL(channelID);
    // Without a manifest URL the endpoint has no base, so there is no search; a failed resolution
    // below gives the same null result.
    if (!manifestURL) {
        return nullptr;
    }
    std::optional<ChannelURL> endpoint;
    try {
        endpoint = resolvedEndpoint(*view->search, *manifestURL);
    } catch (const std::exception&) {
        return nullptr;
    }
    const ChannelSearchIdentity identity{channelID, view->id};
    const auto existing = searchSessions_.find(identity);
    if (existing != searchSessions_.end()) {
        if (existing->second->endpoint() == *endpoint) {
            return existing->second;
        }
        // The old session points at another endpoint. It is cancelled first, and insert_or_assign
        // below then replaces it, where a plain insert would keep the old entry.
        existing->second->cancel();
    }
    // Sessions announce their changes where the interfaces listen: the program's one centre.
    auto session = std::make_shared<ChannelSearchSession>(*endpoint, searchClient_,
                                                          NotificationCenter::defaultCenter());
    const QPointer<ChannelManager> manager(this);
    // When the session reports itself unavailable, the Channel is refreshed on a later turn. The
    // session may outlive the manager; refreshWhenIdle checks the QPointer after its wait.
    session->setUnavailable([manager, channelID] { refreshWhenIdle(manager, channelID); });
    searchSessions_.insert_or_assign(identity, session);
    return session;
}

} // namespace orrisweave
