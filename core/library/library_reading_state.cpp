/*
 * Copies the parts of an installation file that change while reading into a small state, turns
 * that state into property-list bytes and back, and puts it into an installation file again. On
 * the way out, of() builds the state and encodedData() writes it; on the way back, decodedData()
 * reads it, mismatch() tests it against the file and applyTo() copies it in. Channels are paired
 * by position in both vectors, so their order is part of the data, and mismatch() has to return
 * none before applyTo() runs. The comparison functions work on two states and touch no file.
 */
#include "core/library/library_reading_state.h"

#include "core/library/installation_library.h"
#include "core/library/property_list.h"
#include "core/library/stored_forms.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/url_policy.h"
#include "core/network/installation_error.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The tag's key is left out when there is no tag, while the address is written every time;
// decodeValidators relies on this by requiring only the address.
KeyedValue encodeValidators(const ChannelCacheValidators& validators) {
    KeyedValue value = KeyedValue::dictionary();
    setIfPresent(value, u"entityTag"_s, validators.entityTag, KeyedValue::string);
    value.set(u"manifestURL"_s, keyedURL(validators.manifestURL));
    return value;
}

ChannelCacheValidators decodeValidators(const KeyedReader& reader) {
    std::optional<QString> entityTag;
    if (const std::optional<KeyedReader> tag = reader.optional(u"entityTag")) {
        entityTag = tag->string();
    }
    return {std::move(entityTag), reader.required(u"manifestURL").url()};
}

KeyedValue encodeChannel(const ChannelReadingState& channel) {
    KeyedValue value = KeyedValue::dictionary();
    value.set(u"id"_s, keyedUUID(channel.id));
    value.set(u"sidebar"_s, channel.sidebar.encode());
    setIfPresent(value, u"lastViewedRevision"_s, channel.lastViewedRevision, keyedUUID);
    // Adds the three fields not set here: the refresh schedule, the view locations and the seen
    // interface content. decodeScheduleAndViews reads them back, so the two have to stay in step.
    encodeScheduleAndViews(value, channel);
    setIfPresent(value, u"cacheValidators"_s, channel.cacheValidators, encodeValidators);
    return value;
}

ChannelReadingState decodeChannel(const KeyedReader& reader) {
    // The initializers go by the field order of ChannelReadingState, so a field added in the
    // middle shifts them. The four empty ones are the schedule, view locations, seen content and
    // validators, filled in below when the record has them.
    ChannelReadingState channel{reader.uuid(u"id"),
                                ChannelSidebarState::decode(reader.required(u"sidebar")),
                                reader.optionalUUID(u"lastViewedRevision"),
                                std::nullopt,
                                std::nullopt,
                                std::nullopt,
                                std::nullopt};
    decodeScheduleAndViews(reader, channel);
    if (const std::optional<KeyedReader> validators = reader.optional(u"cacheValidators")) {
        channel.cacheValidators = decodeValidators(*validators);
    }
    return channel;
}

// Whether renewed validators can stand for the stored ones: their address passes the URL policy
// and keeps the origin the Channel's stored manifest was checked against, so that its content
// pages resolve as they did.
bool fitsStoredManifest(const ChannelCacheValidators& validators, const InstalledChannel& stored) {
    // Only a contract error counts as not fitting; any other exception passes through to the
    // caller of mismatch().
    try {
        ChannelURLPolicy::validate(validators.manifestURL);
    } catch (const ChannelContractError&) {
        return false;
    }
    return hasSameWrittenOrigin(validators.manifestURL, stored.displayedManifestURL());
}

// Both the snapshot of what is on disk and the later comparison with it build their values here,
// so a difference between them comes from the Channel's data and not from two ways of choosing the
// address.
ChannelCacheValidators validatorsOf(const InstalledChannel& channel) {
    return ChannelCacheValidators{channel.cache.entityTag, channel.displayedManifestURL()};
}

// The validators of the Channel's stored manifest, when they differ from those on disk.
std::optional<ChannelCacheValidators> unfoldedValidators(const InstalledChannel& channel,
                                                         const StoredCacheValidators& stored) {
    const auto onDisk = stored.find(channel.id);
    // A Channel the snapshot does not know gives nothing to carry. With the empty default snapshot
    // of of(), no Channel carries validators.
    if (onDisk == stored.end()) {
        return std::nullopt;
    }
    ChannelCacheValidators current = validatorsOf(channel);
    if (onDisk->second == current) {
        return std::nullopt;
    }
    return current;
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
        // A removed Channel can still have a record, so being listed is not enough to count as
        // followed.
        if (!record.isRemoved) {
            ids.insert(record.id);
        }
    }
    return ids;
}

// Turns the library's throwing check into a yes or no, so that mismatch() can answer with a reason
// instead of an exception.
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
    // Holds pointers into `b.channels`, which stays unchanged for the whole call.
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
        // Matched entries are taken out so that what remains afterwards is only in `b`. With
        // Channels 1 and 2 in `a`, 2 and 3 in `b`, and 2 equal in both, the loop adds 1, removes 2
        // and leaves 3 to be added below: the result is 1 and 3.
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

// The result is a copy, so it keeps the values of this moment. Take it while `file` matches what
// is on disk: taken after a renewal, it would already hold the new validators and of() would find
// nothing to carry.
StoredCacheValidators storedCacheValidators(const InstallationFile& file) {
    StoredCacheValidators validators;
    for (const InstalledChannel& channel : file.channels) {
        validators.insert_or_assign(channel.id, validatorsOf(channel));
    }
    return validators;
}

LibraryReadingState LibraryReadingState::of(const InstallationFile& file, const QUuid& generation,
                                            const StoredCacheValidators& stored) {
    LibraryReadingState state{generation, file.activeLocation, {}, file.pendingContentSchedules};
    state.channels.reserve(file.channels.size());
    // Keeps the order of the file's Channels, which mismatch() and applyTo() depend on.
    for (const InstalledChannel& channel : file.channels) {
        state.channels.push_back({channel.id, channel.sidebar, channel.lastViewedRevision,
                                  channel.refreshSchedule, channel.viewLocations,
                                  channel.viewedInterfaceContent,
                                  unfoldedValidators(channel, stored)});
    }
    return state;
}

// Checks run from the cheapest assumption up, and the first that fails gives the reason. The
// generation is not compared here, so a caller has to match it separately.
std::optional<QString> LibraryReadingState::mismatch(const InstallationFile& file) const {
    // The form with both end iterators also compares the lengths, so A, B fits neither B, A nor A,
    // B, C. Passing it makes the shared index in the validators loop below valid.
    const bool sameChannels = std::equal(
        channels.begin(), channels.end(), file.channels.begin(), file.channels.end(),
        [](const ChannelReadingState& a, const InstalledChannel& b) { return a.id == b.id; });
    if (!sameChannels) {
        return u"it lists other Channels than the Channels file"_s;
    }
    const bool storable = std::all_of(channels.begin(), channels.end(), [](const auto& channel) {
        // A Channel without a schedule passes, since there is nothing to store.
        return !channel.refreshSchedule || isStorable(*channel.refreshSchedule);
    });
    if (!storable) {
        return u"it holds an invalid refresh schedule"_s;
    }
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const std::optional<ChannelCacheValidators>& validators = channels[index].cacheValidators;
        if (validators && !fitsStoredManifest(*validators, file.channels[index])) {
            return u"it holds a manifest address the Channels file cannot take"_s;
        }
    }
    if (pendingContentSchedules) {
        // Checked against the followed Channels and not against `channels`, because a followed
        // Channel may have a retry schedule before it has any content installed.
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
    // Q_ASSERT is compiled out when Qt's debug checks are off, so callers must have called
    // mismatch() themselves; with fewer Channels in `file`, the index below would run past its
    // end.
    Q_ASSERT(!mismatch(file));
    file.activeLocation = activeLocation;
    file.pendingContentSchedules = pendingContentSchedules;
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const ChannelReadingState& state = channels[index];
        InstalledChannel& channel = file.channels[index];
        // These fields are overwritten even when the state holds none, so a value that was cleared
        // while reading is cleared in the file too.
        channel.sidebar = state.sidebar;
        channel.lastViewedRevision = state.lastViewedRevision;
        channel.refreshSchedule = state.refreshSchedule;
        channel.viewLocations = state.viewLocations;
        channel.viewedInterfaceContent = state.viewedInterfaceContent;
        // Unlike the fields above, absent validators mean no difference from disk, so the cache
        // keeps its own. When they are present, both parts are replaced together: a renewal
        // without an entity tag also drops the old tag.
        if (state.cacheValidators) {
            channel.cache.entityTag = state.cacheValidators->entityTag;
            channel.cache.manifestURL = state.cacheValidators->manifestURL;
        }
    }
}

LibraryReadingState LibraryReadingState::readingOnly() const {
    // The null id gives states of different generations the same value here, so that == compares
    // only what reading changed.
    LibraryReadingState reading{QUuid(), activeLocation, channels, std::nullopt};
    for (ChannelReadingState& channel : reading.channels) {
        channel.refreshSchedule.reset();
        channel.cacheValidators.reset();
    }
    return reading;
}

// Changes to the sidebar or the view locations do not count here.
std::set<QUuid> LibraryReadingState::viewingChanges(const LibraryReadingState& other) const {
    return changedChannels(*this, other, [](const ChannelReadingState& channel) {
        return std::pair(channel.lastViewedRevision, channel.viewedInterfaceContent);
    });
}

std::set<QUuid> LibraryReadingState::scheduleChanges(const LibraryReadingState& other) const {
    std::set<QUuid> changed = changedChannels(
        *this, other, [](const ChannelReadingState& channel) { return channel.refreshSchedule; });
    const ChannelPendingContentSchedules none;
    // An absent map is treated as an empty one, so none against empty reports no change. value_or
    // returns a copy, which the const reference keeps alive until the function ends.
    const ChannelPendingContentSchedules& mine = pendingContentSchedules.value_or(none);
    const ChannelPendingContentSchedules& theirs = other.pendingContentSchedules.value_or(none);
    for (const auto& [id, schedule] : mine) {
        const auto found = theirs.find(id);
        if (found == theirs.end() || found->second != schedule) {
            changed.insert(id);
        }
    }
    for (const auto& [id, schedule] : theirs) {
        // Ids in both maps were compared in the loop above, so only those missing from `mine` are
        // left. If `mine` has A and B, and `theirs` has C and a different B, the first loop adds A
        // and B and this one adds C.
        if (!mine.contains(id)) {
            changed.insert(id);
        }
    }
    return changed;
}

// No size limit is applied here; decodedData() refuses more than largestSize bytes, so a caller
// has to compare the length before relying on the result being readable.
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
    // The key is written for an empty map too, and left out only when there is none, which keeps
    // the two apart for the == of states.
    if (pendingContentSchedules) {
        root.set(u"pendingContentSchedules"_s,
                 encodeUUIDMap(*pendingContentSchedules, encodeRefreshSchedule));
    }
    return PropertyListSerialization::binaryData(root);
}

LibraryReadingState LibraryReadingState::decodedData(QByteArrayView data) {
    // Tested before parsing, so oversized data costs no decoding work. The limit itself is
    // allowed: 8,388,608 bytes pass and one more is refused.
    if (data.size() > largestSize) {
        throw ChannelInstallationError::invalidStorage(u"the reading state is too large"_s);
    }
    const KeyedValue root = PropertyListSerialization::value(data);
    const KeyedReader reader(root);
    // The version is settled before any other key is read, so data of another version is reported
    // as such and not as a missing or malformed field.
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
