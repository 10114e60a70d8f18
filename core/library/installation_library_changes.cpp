/*
 * Edits an InstallationFile in place, once for a change of membership and once for new content of
 * an installed Channel. Both methods touch nothing but the file they are given, so a change can be
 * tried on a copy first, as commitInstallation does with its probe. They keep the rules that a
 * load checks again or repairs.
 */
#include "core/library/installation_library.h"
#include "core/library/view_location_repair.h"
#include "core/network/installation_error.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

void ChannelInstallationLibrary::recordMembershipChange(InstallationFile& file,
                                                        const QUuid& channelID,
                                                        const ChannelURL& installURL,
                                                        const QString& displayName, bool isRemoved,
                                                        bool isSeed) {
    ChannelMembershipState state = file.membership.value_or(ChannelMembershipState{});
    const ChannelMembership* existing = state.record(channelID);
    // Tested before the increment below, so that a version never passes the maximum.
    if (existing != nullptr && existing->version >= ChannelMembership::maximumVersion) {
        throw ChannelInstallationError::invalidStorage(u"Channel membership version exhausted"_s);
    }
    ChannelMembership record{
        channelID, installURL, ChannelMembership::normalizedDisplayName(displayName),
        isRemoved, 0,          channelID};
    if (!isSeed) {
        // A version of 4 becomes 5, and a first record gets 1. A seed keeps 0 and the Channel's
        // own id.
        record.version = existing != nullptr ? existing->version + 1 : 1;
        record.mutationID = QUuid::createUuid();
    }
    record.validate();

    // This ends the life of what existing points to, so its version had to be read before.
    std::erase_if(state.records, [&](const ChannelMembership& m) { return m.id == channelID; });
    state.records.push_back(std::move(record));
    state.pending.insert(channelID);
    // The order lists followed Channels only. One that is already there keeps its place, and a new
    // one goes last.
    if (isRemoved) {
        std::erase(state.order, channelID);
    } else if (std::find(state.order.begin(), state.order.end(), channelID) == state.order.end()) {
        state.order.push_back(channelID);
    }
    file.membership = std::move(state);
}

void ChannelInstallationLibrary::rebuildReadingState(InstallationFile& file, const QUuid& channelID,
                                                     const ChannelSnapshot& snapshot) {
    InstalledChannel* channel = file.channel(channelID);
    if (channel == nullptr) {
        return;
    }
    if (!snapshot.viewWithID(channel->sidebar.lastUsedViewID)) {
        channel->sidebar.lastUsedViewID.reset();
    }
    // Absent locations are repaired as an empty map, because the active location may be entered
    // below.
    channel->viewLocations =
        repairedViewLocations(snapshot, channel->viewLocations.value_or(ChannelViewLocations{}));
    if (!file.activeLocation || file.activeLocation->channelID != channelID) {
        return;
    }
    const ChannelView* view = snapshot.viewWithID(file.activeLocation->viewID);
    if (view == nullptr) {
        file.activeLocation = ChannelNavigationLocation::channelLocation(snapshot);
        return;
    }
    ChannelNavigationLocation repaired =
        ChannelNavigationLocation::repaired(snapshot, *view, file.activeLocation);
    // The last used view, the stored location and the active location are set together so that
    // they agree.
    channel->sidebar.lastUsedViewID = view->id;
    channel->viewLocations->insert_or_assign(view->id, repaired);
    file.activeLocation = std::move(repaired);
}

} // namespace orrisweave
