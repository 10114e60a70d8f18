#pragma once

#include "core/model/channel_url.h"
#include "core/model/uuid_text.h"
#include "core/network/channel_membership.h"
#include "core/network/refresh_guidance.h"
#include "core/network/refresh_schedule_state.h"

#include <QUuid>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orrisweave {

using ChannelRefreshScheduleMap = std::unordered_map<QUuid, ChannelRefreshScheduleState, UUIDHash>;

// One followed Channel as background refresh plans it: its stored schedule and its address.
struct ChannelRefreshMember {
    QUuid id;
    std::optional<ChannelRefreshScheduleState> schedule;
    std::optional<ChannelURL> installURL;
};

// What background refresh needs of the installation library: who is followed, where each Channel
// lives, what its last response said about caching, and where its schedule is kept. Main thread.
class ChannelRefreshLibrary {
public:
    virtual ~ChannelRefreshLibrary() = default;

    // Every followed Channel with its schedule and address, in membership order: what
    // refreshSchedule and installURL give for each. A library of many Channels answers with
    // keyed lookups.
    virtual std::vector<ChannelRefreshMember> refreshMembers() const {
        std::vector<ChannelRefreshMember> members;
        for (const ChannelMembership& membership : memberships()) {
            members.push_back(
                {membership.id, refreshSchedule(membership.id), installURL(membership.id)});
        }
        return members;
    }

    // The followed Channels (removal markers left out), in membership order.
    virtual std::vector<ChannelMembership> memberships() const = 0;
    // The stored schedule of an installed Channel, or of a Channel known only from its
    // membership; none otherwise.
    virtual std::optional<ChannelRefreshScheduleState>
    refreshSchedule(const QUuid& channelID) const = 0;
    // The installed Channel's address, else its active membership's; none otherwise.
    virtual std::optional<ChannelURL> installURL(const QUuid& channelID) const = 0;
    // Stores every schedule with one write, or none of them: throws
    // ChannelInstallationError::invalidStorage("invalid refresh schedule") for a count outside
    // 0...20 or an instant that is not finite, ChannelInstallationError::notInstalled for a
    // Channel that is neither installed nor followed, and the storage's own error when the write
    // fails.
    virtual void updateRefreshSchedules(const ChannelRefreshScheduleMap& schedules) = 0;
    // The caching headers of the last response received for the Channel in this run of the
    // program (never stored); none before the first.
    virtual std::optional<ChannelRefreshGuidance>
    responseGuidance(const QUuid& channelID) const = 0;

protected:
    ChannelRefreshLibrary() = default;
    ChannelRefreshLibrary(const ChannelRefreshLibrary&) = default;
    ChannelRefreshLibrary& operator=(const ChannelRefreshLibrary&) = default;
};

} // namespace orrisweave
