#include "core/library/installation_library.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace orrisweave {

namespace {

// Received records in the order they are merged: by id text, so that new Channels join the
// sidebar in the same order however the cloud delivered them, and the records of one Channel
// from the weakest to the strongest, so that the batch ends the same whatever their order.
std::vector<const ChannelMembership*> mergeOrder(const std::vector<ChannelMembership>& records) {
    std::vector<std::pair<QString, const ChannelMembership*>> keyed;
    keyed.reserve(records.size());
    for (const ChannelMembership& record : records) {
        keyed.emplace_back(upperCaseUUIDText(record.id), &record);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return b.second->supersedes(*a.second);
    });
    std::vector<const ChannelMembership*> ordered;
    ordered.reserve(keyed.size());
    for (const auto& entry : keyed) {
        ordered.push_back(entry.second);
    }
    return ordered;
}

// A received removal: the Channel leaves the sidebar, and its content, locations and schedules
// leave this computer.
void dropChannel(InstallationFile& file, ChannelMembershipState& state, const QUuid& channelID) {
    std::erase(state.order, channelID);
    std::erase_if(file.channels,
                  [&](const InstalledChannel& channel) { return channel.id == channelID; });
    if (file.pendingContentSchedules) {
        file.pendingContentSchedules->erase(channelID);
    }
    if (file.activeLocation && file.activeLocation->channelID == channelID) {
        file.activeLocation.reset();
    }
}

// Merges one received record into the state: the winner of the merge order stays. A local record
// that beats the received one is to be sent again.
void mergeRecord(InstallationFile& file, ChannelMembershipState& state,
                 const ChannelMembership& received) {
    const ChannelMembership* stored = state.record(received.id);
    if (stored != nullptr && !(*stored == received) && stored->supersedes(received)) {
        state.pending.insert(received.id);
        return;
    }
    std::erase_if(state.records,
                  [&](const ChannelMembership& record) { return record.id == received.id; });
    state.records.push_back(received);
    state.pending.erase(received.id);
    if (received.isRemoved) {
        dropChannel(file, state, received.id);
    } else if (std::find(state.order.begin(), state.order.end(), received.id) ==
               state.order.end()) {
        state.order.push_back(received.id);
    }
}

template <typename Map> void keepOnly(Map& map, const std::unordered_set<QUuid, UUIDHash>& ids) {
    std::erase_if(map, [&](const auto& entry) { return !ids.contains(entry.first); });
}

} // namespace

void ChannelInstallationLibrary::saveFile() {
    persistFile(file_);
}

void ChannelInstallationLibrary::updateMembershipSyncMetadata(
    const ChannelMembershipSyncMetadata& metadata) {
    InstallationFile changed = file_;
    if (changed.membership) {
        changed.membership->metadata = metadata;
    }
    persistFile(std::move(changed));
}

void ChannelInstallationLibrary::applyRemoteMemberships(
    const std::vector<ChannelMembership>& records,
    const std::map<QUuid, QByteArray>& systemFields) {
    InstallationFile changed = file_;
    ChannelMembershipState state = changed.membership.value_or(ChannelMembershipState{});
    for (const ChannelMembership* received : mergeOrder(records)) {
        received->validate();
        mergeRecord(changed, state, *received);
        if (const auto fields = systemFields.find(received->id); fields != systemFields.end()) {
            state.metadata.systemFields.insert_or_assign(received->id, fields->second);
        }
    }
    changed.membership = std::move(state);
    changed.starterSetupCompleted = true;
    persistFile(std::move(changed));

    std::unordered_set<QUuid, UUIDHash> followed;
    for (const ChannelMembership& record : memberships()) {
        followed.insert(record.id);
    }
    keepOnly(snapshots_, followed);
    keepOnly(displayedSnapshots_, followed);
    keepOnly(displayedManifestURLs_, followed);
    keepOnly(refreshGenerations_, followed);
    keepOnly(responseGuidance_, followed);
}

void ChannelInstallationLibrary::resendAllMemberships() {
    if (!file_.membership) {
        return;
    }
    InstallationFile changed = file_;
    changed.membership->metadata.systemFields.clear();
    for (const ChannelMembership& record : changed.membership->records) {
        changed.membership->pending.insert(record.id);
    }
    persistFile(std::move(changed));
}

void ChannelInstallationLibrary::confirmSentMembership(const ChannelMembership& record,
                                                       const QByteArray& systemFields) {
    InstallationFile changed = file_;
    if (changed.membership) {
        changed.membership->metadata.systemFields.insert_or_assign(record.id, systemFields);
        const ChannelMembership* current = changed.membership->record(record.id);
        if (current != nullptr && *current == record) {
            changed.membership->pending.erase(record.id);
        }
    }
    persistFile(std::move(changed));
}

bool ChannelInstallationLibrary::switchAccountArchive(const QString& accountID) {
    if (!file_.membership) {
        saveFile();
        return false;
    }
    const std::optional<QString> previousAccount = file_.membership->metadata.accountID;
    if (!previousAccount) {
        InstallationFile changed = file_;
        changed.membership->metadata.accountID = accountID;
        changed.membership->metadata.engineState.reset();
        persistFile(std::move(changed));
        return false;
    }
    if (*previousAccount == accountID) {
        return false;
    }

    InstallationFile leaving = file_;
    ChannelAccountArchives archives = leaving.accountArchives.value_or(ChannelAccountArchives{});
    leaving.accountArchives.reset();
    archives.insert_or_assign(*previousAccount, leaving.encodedData());

    InstallationFile next;
    if (const auto archived = archives.find(accountID); archived != archives.end()) {
        checkArchivedFile(archived->second, client_);
        next = InstallationFile::decodedData(archived->second);
        archives.erase(archived);
    } else {
        next.starterSetupCompleted = true;
        next.membership = ChannelMembershipState{};
    }
    next.accountArchives = std::move(archives);
    // The new account's Channels are checked and their reading state rebuilt before anything is
    // written, so that a failure leaves file and memory with the previous account.
    ContentState content = loadedContent(next, decoder_);
    next.membership->metadata.accountID = accountID;
    next.membership->metadata.engineState.reset();
    persistFile(std::move(next));
    adoptContent(file_, std::move(content));
    return true;
}

} // namespace orrisweave
