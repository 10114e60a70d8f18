#include "core/library/library_reading_state.h"

#include "core/library/installation_library.h"
#include "core/library/property_list.h"
#include "core/library/stored_forms.h"
#include "core/network/installation_error.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

KeyedValue encodeChannel(const ChannelReadingState& channel) {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"id"_s, keyedUUID(channel.id));
    value.set(u"sidebar"_s, channel.sidebar.encode());
    setIfPresent(value, u"lastViewedRevision"_s, channel.lastViewedRevision, keyedUUID);
    encodeScheduleAndViews(value, channel);
    return value;
}

ChannelReadingState decodeChannel(const KeyedReader& reader) {
    ChannelReadingState channel{reader.uuid(u"id"),
                                ChannelSidebarState::decode(reader.required(u"sidebar")),
                                reader.optionalUUID(u"lastViewedRevision"),
                                std::nullopt,
                                std::nullopt,
                                std::nullopt};
    decodeScheduleAndViews(reader, channel);
    return channel;
}

// The ids a retry schedule may be kept for: the followed Channels, or, in a file without
// membership records (which loading gives one), the installed ones.
std::unordered_set<QUuid, UUIDHash> followedIDs(const InstallationFile& file) {
    std::unordered_set<QUuid, UUIDHash> ids;
    if (!file.membership) {
        for (const InstalledChannel& channel : file.channels) {
            ids.insert(channel.id);
        }
        return ids;
    }
    for (const ChannelMembership& record : file.membership->records) {
        if (!record.isRemoved) {
            ids.insert(record.id);
        }
    }
    return ids;
}

bool isStorable(const ChannelRefreshScheduleState& schedule) {
    try {
        ChannelInstallationLibrary::checkRefreshSchedule(schedule);
        return true;
    } catch (const ChannelInstallationError&) {
        return false;
    }
}

// The Channels for which `part` differs between the two states, those present in only one
// counted too.
template <typename Part>
std::set<QUuid> changedChannels(const LibraryReadingState& a, const LibraryReadingState& b,
                                Part part) {
    std::map<QUuid, const ChannelReadingState*> before;
    for (const ChannelReadingState& channel : b.channels) {
        before.emplace(channel.id, &channel);
    }
    std::set<QUuid> changed;
    for (const ChannelReadingState& channel : a.channels) {
        const auto found = before.find(channel.id);
        if (found == before.end() || part(channel) != part(*found->second)) {
            changed.insert(channel.id);
        }
        if (found != before.end()) {
            before.erase(found);
        }
    }
    for (const auto& [id, channel] : before) {
        changed.insert(id);
    }
    return changed;
}

} // namespace

LibraryReadingState LibraryReadingState::of(const InstallationFile& file, const QUuid& generation) {
    LibraryReadingState state{generation, file.activeLocation, {}, file.pendingContentSchedules};
    state.channels.reserve(file.channels.size());
    for (const InstalledChannel& channel : file.channels) {
        state.channels.push_back({channel.id, channel.sidebar, channel.lastViewedRevision,
                                  channel.refreshSchedule, channel.viewLocations,
                                  channel.viewedInterfaceContent});
    }
    return state;
}

std::optional<QString> LibraryReadingState::mismatch(const InstallationFile& file) const {
    const bool sameChannels = std::equal(
        channels.begin(), channels.end(), file.channels.begin(), file.channels.end(),
        [](const ChannelReadingState& a, const InstalledChannel& b) { return a.id == b.id; });
    if (!sameChannels) {
        return u"it lists other Channels than the Channels file"_s;
    }
    const bool storable = std::all_of(channels.begin(), channels.end(), [](const auto& channel) {
        return !channel.refreshSchedule || isStorable(*channel.refreshSchedule);
    });
    if (!storable) {
        return u"it holds an invalid refresh schedule"_s;
    }
    if (pendingContentSchedules) {
        const std::unordered_set<QUuid, UUIDHash> followed = followedIDs(file);
        for (const auto& [id, schedule] : *pendingContentSchedules) {
            if (!followed.contains(id) || !isStorable(schedule)) {
                return u"it holds a retry schedule the Channels file cannot take"_s;
            }
        }
    }
    return std::nullopt;
}

void LibraryReadingState::applyTo(InstallationFile& file) const {
    Q_ASSERT(!mismatch(file));
    file.activeLocation = activeLocation;
    file.pendingContentSchedules = pendingContentSchedules;
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const ChannelReadingState& state = channels[index];
        InstalledChannel& channel = file.channels[index];
        channel.sidebar = state.sidebar;
        channel.lastViewedRevision = state.lastViewedRevision;
        channel.refreshSchedule = state.refreshSchedule;
        channel.viewLocations = state.viewLocations;
        channel.viewedInterfaceContent = state.viewedInterfaceContent;
    }
}

std::set<QUuid> LibraryReadingState::viewingChanges(const LibraryReadingState& other) const {
    return changedChannels(*this, other, [](const ChannelReadingState& channel) {
        return std::pair(channel.lastViewedRevision, channel.viewedInterfaceContent);
    });
}

std::set<QUuid> LibraryReadingState::scheduleChanges(const LibraryReadingState& other) const {
    std::set<QUuid> changed = changedChannels(
        *this, other, [](const ChannelReadingState& channel) { return channel.refreshSchedule; });
    const ChannelPendingContentSchedules none;
    const ChannelPendingContentSchedules& mine = pendingContentSchedules.value_or(none);
    const ChannelPendingContentSchedules& theirs = other.pendingContentSchedules.value_or(none);
    for (const auto& [id, schedule] : mine) {
        const auto found = theirs.find(id);
        if (found == theirs.end() || found->second != schedule) {
            changed.insert(id);
        }
    }
    for (const auto& [id, schedule] : theirs) {
        if (!mine.contains(id)) {
            changed.insert(id);
        }
    }
    return changed;
}

QByteArray LibraryReadingState::encodedData() const {
    KeyedValue root = KeyedValue::dictionary();
    root.set(u"version"_s, KeyedValue::integer(currentVersion));
    root.set(u"generation"_s, keyedUUID(generation));
    KeyedValue::Array items;
    items.reserve(channels.size());
    for (const ChannelReadingState& channel : channels) {
        items.push_back(encodeChannel(channel));
    }
    root.set(u"channels"_s, KeyedValue::array(std::move(items)));
    setIfPresent(root, u"activeLocation"_s, activeLocation,
                 [](const ChannelNavigationLocation& location) { return location.encode(); });
    if (pendingContentSchedules) {
        root.set(u"pendingContentSchedules"_s,
                 encodeUUIDMap(*pendingContentSchedules, encodeRefreshSchedule));
    }
    return PropertyListSerialization::binaryData(root);
}

LibraryReadingState LibraryReadingState::decodedData(QByteArrayView data) {
    if (data.size() > largestSize) {
        throw ChannelInstallationError::invalidStorage(u"the reading state is too large"_s);
    }
    const KeyedValue root = PropertyListSerialization::value(data);
    const KeyedReader reader(root);
    if (reader.required(u"version").integer() != currentVersion) {
        throw ChannelInstallationError::invalidStorage(u"unsupported storage version"_s);
    }
    LibraryReadingState state{reader.uuid(u"generation"), std::nullopt, {}, std::nullopt};
    for (const KeyedReader& item : reader.required(u"channels").array()) {
        state.channels.push_back(decodeChannel(item));
    }
    if (const std::optional<KeyedReader> location = reader.optional(u"activeLocation")) {
        state.activeLocation = ChannelNavigationLocation::decode(*location);
    }
    if (const std::optional<KeyedReader> schedules = reader.optional(u"pendingContentSchedules")) {
        state.pendingContentSchedules = decodeUUIDMap(*schedules, decodeRefreshSchedule);
    }
    return state;
}

} // namespace orrisweave
