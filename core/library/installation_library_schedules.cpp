/*
 * Reads and changes the refresh schedules of Channels, and sets the sidebar order. A schedule
 * lives in one of two places: on the installed Channel, or in pendingContentSchedules for a
 * followed Channel that has no content here. Lookups try the installed Channel first and then the
 * pending map, and updates choose the place by the same test. Schedule updates go through
 * adoptReadingState within the call, while a new order is committed through commitWhenFree.
 */
#include "core/library/installation_library.h"
#include "core/network/installation_error.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The entries in ascending order of their id text, so that of several bad entries the same one
// is always reported.
std::vector<std::pair<QString, const ChannelRefreshScheduleMap::value_type*>>
entriesByIDText(const ChannelRefreshScheduleMap& schedules) {
    std::vector<std::pair<QString, const ChannelRefreshScheduleMap::value_type*>> entries;
    entries.reserve(schedules.size());
    for (const auto& entry : schedules) {
        // The pointer refers to the element inside the caller's map, so the result may be used
        // only while that map exists and keeps its entries.
        entries.emplace_back(upperCaseUUIDText(entry.first), &entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

} // namespace

std::optional<ChannelRefreshScheduleState>
ChannelInstallationLibrary::refreshSchedule(const QUuid& channelID) const {
    // An installed Channel without a schedule of its own does not end the search; the pending map
    // is still asked.
    if (const InstalledChannel* channel = file_.channel(channelID);
        channel != nullptr && channel->refreshSchedule) {
        return channel->refreshSchedule;
    }
    if (file_.pendingContentSchedules) {
        if (const auto found = file_.pendingContentSchedules->find(channelID);
            found != file_.pendingContentSchedules->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

std::optional<ChannelURL> ChannelInstallationLibrary::installURL(const QUuid& channelID) const {
    // The address stored with installed content wins over the one in the membership record. The
    // record is read only after isFollowed has confirmed the Channel, as both the membership and
    // the record are dereferenced there.
    if (const InstalledChannel* channel = file_.channel(channelID)) {
        return channel->installURL;
    }
    if (isFollowed(channelID)) {
        return file_.membership->record(channelID)->installURL;
    }
    return std::nullopt;
}

std::vector<ChannelRefreshMember> ChannelInstallationLibrary::refreshMembers() const {
    // Indexed once, so that each membership finds its installed Channel by hash. The pointers stay
    // good because nothing here changes file_.channels.
    std::unordered_map<QUuid, const InstalledChannel*, UUIDHash> installed;
    for (const InstalledChannel& channel : file_.channels) {
        installed.try_emplace(channel.id, &channel);
    }
    std::vector<ChannelRefreshMember> members;
    const std::vector<ChannelMembership> followed = memberships();
    members.reserve(followed.size());
    for (const ChannelMembership& membership : followed) {
        // Starts from the membership record alone, which is all there is for a Channel without
        // content. Installed content then replaces the address and supplies its schedule, if it
        // has one.
        ChannelRefreshMember member{membership.id, std::nullopt, membership.installURL};
        if (const auto found = installed.find(membership.id); found != installed.end()) {
            member.schedule = found->second->refreshSchedule;
            member.installURL = found->second->installURL;
        }
        // Same precedence as in refreshSchedule, so both report the same schedule for a Channel.
        if (!member.schedule && file_.pendingContentSchedules) {
            if (const auto kept = file_.pendingContentSchedules->find(membership.id);
                kept != file_.pendingContentSchedules->end()) {
                member.schedule = kept->second;
            }
        }
        members.push_back(std::move(member));
    }
    return members;
}

void ChannelInstallationLibrary::updateRefreshSchedules(
    const ChannelRefreshScheduleMap& schedules) {
    // All entries are applied to a copy, so the update is all or nothing. If the third of three
    // entries is refused, the exception leaves file_ as it was, without the first two.
    InstallationFile changed = file_;
    for (const auto& [idText, entry] : entriesByIDText(schedules)) {
        const auto& [channelID, schedule] = *entry;
        checkRefreshSchedule(schedule);
        if (InstalledChannel* channel = changed.channel(channelID)) {
            channel->refreshSchedule = schedule;
        } else if (isFollowed(channelID)) {
            // The map is created with the first schedule that needs it, so an update that touches
            // only installed Channels does not add an empty one.
            if (!changed.pendingContentSchedules) {
                changed.pendingContentSchedules.emplace();
            }
            changed.pendingContentSchedules->insert_or_assign(channelID, schedule);
        } else {
            throw ChannelInstallationError::notInstalled(channelID);
        }
    }
    adoptReadingState(std::move(changed));
}

void ChannelInstallationLibrary::updateRefreshSchedule(const ChannelRefreshScheduleState& schedule,
                                                       const QUuid& channelID) {
    updateRefreshSchedules({{channelID, schedule}});
}

std::optional<ChannelRefreshGuidance>
ChannelInstallationLibrary::responseGuidance(const QUuid& channelID) const {
    const auto found = responseGuidance_.find(channelID);
    return found == responseGuidance_.end() ? std::nullopt : std::optional(found->second);
}

QCoro::Task<void> ChannelInstallationLibrary::reorderChannels(std::vector<QUuid> channelIDs) {
    return commitWhenFree(
        lifetime_, [channelIDs = std::move(channelIDs)](ChannelInstallationLibrary& library) {
            const std::vector<ChannelMembership> followed = library.memberships();
            const std::unordered_set<QUuid, UUIDHash> named(channelIDs.begin(), channelIDs.end());
            // The ids must be a permutation of the followed Channels. With A, B and C followed,
            // the list A, A, B has the right length but only two distinct ids, and A, B, D has
            // three distinct ids but lacks C; both are refused.
            const bool namesEachOnce =
                channelIDs.size() == followed.size() && named.size() == channelIDs.size() &&
                std::all_of(followed.begin(), followed.end(), [&](const ChannelMembership& record) {
                    return named.contains(record.id);
                });
            if (!namesEachOnce) {
                throw ChannelInstallationError::invalidStorage(u"invalid sidebar order"_s);
            }
            return std::optional(CommitPlan{[channelIDs](InstallationFile& file) {
                                                // Channels without content have no entry to move and
                                                // are skipped here, but keep their place in the
                                                // membership order. For the order B, A, C with only
                                                // A and C installed, channels becomes A, C and the
                                                // membership order B, A, C.
                                                std::vector<InstalledChannel> ordered;
                                                for (const QUuid& channelID : channelIDs) {
                                                    if (const InstalledChannel* channel =
                                                            file.channel(channelID)) {
                                                        ordered.push_back(*channel);
                                                    }
                                                }
                                                // Replaced only after the loop, because each lookup
                                                // above still reads the old list.
                                                file.channels = std::move(ordered);
                                                if (file.membership) {
                                                    file.membership->order = channelIDs;
                                                }
                                            },
                                            [](ChannelInstallationLibrary&) {}});
        });
}

} // namespace orrisweave
