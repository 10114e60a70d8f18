/*
 * Prepares and edits Channel records in memory: it starts the record of a new installation,
 * carries seen fingerprints over to changed content, orders a file's Channels and takes one out.
 * The functions work only on what they are passed and keep no state between calls, so storing the
 * result is left to the caller.
 */
#include "core/library/installed_channel_building.h"

#include "core/model/uuid_text.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace orrisweave {

ChannelInterfaceFingerprints
seenFingerprints(const std::optional<ChannelInterfaceFingerprints>& seen,
                 const ChannelInterfaceFingerprints& current) {
    ChannelInterfaceFingerprints kept;
    // Seen {A: 1, B: 2} against current {A: 3, C: 4} gives {A: 1}: B is dropped, while the changed
    // A and the new C both count as unseen. An empty seen map stays empty, so it leaves every
    // current view unseen.
    for (const auto& [viewID, fingerprint] : seen.value_or(current)) {
        if (current.contains(viewID)) {
            kept.emplace(viewID, fingerprint);
        }
    }
    return kept;
}

InstalledChannel newlyInstalledChannel(const ChannelSnapshot& snapshot, ChannelURL installURL,
                                       ChannelCache cache,
                                       std::optional<ChannelRefreshScheduleState> schedule) {
    ChannelInterfaceFingerprints fingerprints = ChannelInterfaceContent::viewFingerprints(snapshot);
    // The same map fills both the seen and the current fingerprints, so hasUnviewedContent starts
    // out false.
    return InstalledChannel{
        snapshot.channel.id,
        snapshot.channel.name,
        std::move(installURL),
        std::move(cache),
        ChannelSidebarState{true, std::nullopt},
        std::nullopt,
        snapshot.publication.id,
        std::move(schedule),
        ChannelViewLocations{},
        fingerprints,
        fingerprints,
    };
}

void sortChannelsByMembershipOrder(InstallationFile& file) {
    std::unordered_map<QUuid, std::size_t, UUIDHash> positions;
    if (file.membership) {
        const std::vector<QUuid>& order = file.membership->order;
        for (std::size_t position = 0; position < order.size(); ++position) {
            // An id listed twice keeps its first position.
            positions.try_emplace(order[position], position);
        }
    }
    const auto position = [&](const InstalledChannel& channel) {
        const auto found = positions.find(channel.id);
        return found == positions.end() ? positions.size() : found->second;
    };
    // Without membership records every position is 0, and the stable sort leaves the Channels in
    // their present order.
    std::stable_sort(file.channels.begin(), file.channels.end(),
                     [&](const InstalledChannel& a, const InstalledChannel& b) {
                         return position(a) < position(b);
                     });
}

void dropContent(InstallationFile& file, const QUuid& channelID) {
    std::erase_if(file.channels,
                  [&](const InstalledChannel& channel) { return channel.id == channelID; });
    // An id that is not in the map is no error, and a map emptied here stays present.
    if (file.pendingContentSchedules) {
        file.pendingContentSchedules->erase(channelID);
    }
    if (file.activeLocation && file.activeLocation->channelID == channelID) {
        file.activeLocation.reset();
    }
}

} // namespace orrisweave
