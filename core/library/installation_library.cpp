#include "core/library/installation_library.h"

#include "core/library/property_list.h"
#include "core/network/installation_error.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The instants of a schedule as the storage file keeps them.
void bringToStoredForm(ChannelRefreshScheduleState& schedule) {
    schedule.nextAttemptAt = PropertyListSerialization::storedInstant(schedule.nextAttemptAt);
    if (schedule.hostRetryAt) {
        schedule.hostRetryAt = PropertyListSerialization::storedInstant(*schedule.hostRetryAt);
    }
}

void bringInstantsToStoredForm(InstallationFile& file) {
    for (InstalledChannel& channel : file.channels) {
        if (channel.refreshSchedule) {
            bringToStoredForm(*channel.refreshSchedule);
        }
    }
    if (file.pendingContentSchedules) {
        for (auto& entry : *file.pendingContentSchedules) {
            bringToStoredForm(entry.second);
        }
    }
}

} // namespace

std::vector<ChannelMembership> ChannelInstallationLibrary::membershipRecords() const {
    return file_.membership ? file_.membership->records : std::vector<ChannelMembership>{};
}

std::vector<ChannelMembership> ChannelInstallationLibrary::memberships() const {
    std::vector<ChannelMembership> followed;
    if (!file_.membership) {
        return followed;
    }
    const std::vector<ChannelMembership>& records = file_.membership->records;
    std::unordered_map<QUuid, const ChannelMembership*, UUIDHash> active;
    for (const ChannelMembership& record : records) {
        if (!record.isRemoved) {
            active.try_emplace(record.id, &record);
        }
    }
    followed.reserve(file_.membership->order.size());
    for (const QUuid& id : file_.membership->order) {
        if (const auto found = active.find(id); found != active.end()) {
            followed.push_back(*found->second);
        }
    }
    return followed;
}

std::vector<ChannelMembership> ChannelInstallationLibrary::pendingMemberships() const {
    std::vector<ChannelMembership> pending;
    if (file_.membership) {
        std::copy_if(file_.membership->records.begin(), file_.membership->records.end(),
                     std::back_inserter(pending), [&](const ChannelMembership& record) {
                         return file_.membership->pending.contains(record.id);
                     });
    }
    return pending;
}

ChannelMembershipSyncMetadata ChannelInstallationLibrary::membershipSyncMetadata() const {
    return file_.membership ? file_.membership->metadata : ChannelMembershipSyncMetadata{};
}

std::vector<ChannelURL> ChannelInstallationLibrary::pendingLegacyChannelURLs() const {
    std::vector<ChannelURL> urls;
    urls.reserve(file_.pendingLegacyChannels.size());
    for (const LegacyChannel& legacy : file_.pendingLegacyChannels) {
        urls.push_back(legacy.url);
    }
    return urls;
}

std::optional<ChannelURL>
ChannelInstallationLibrary::displayedManifestURL(const QUuid& channelID) const {
    const auto found = displayedManifestURLs_.find(channelID);
    return found == displayedManifestURLs_.end() ? std::nullopt : std::optional(found->second);
}

ChannelSnapshotPtr ChannelInstallationLibrary::displayedSnapshot(const QUuid& channelID) const {
    return lookupSnapshot(channelID, displayedSnapshots_);
}

ChannelSnapshotPtr ChannelInstallationLibrary::lookupSnapshot(const QUuid& channelID,
                                                              const SnapshotMap& map) const {
    if (const auto found = map.find(channelID); found != map.end()) {
        return found->second;
    }
    if (isFollowed(channelID)) {
        throw ChannelInstallationError::contentUnavailable(channelID);
    }
    throw ChannelInstallationError::notInstalled(channelID);
}

bool ChannelInstallationLibrary::isFollowed(const QUuid& channelID) const {
    if (!file_.membership) {
        return false;
    }
    const std::vector<QUuid>& order = file_.membership->order;
    const std::vector<ChannelMembership>& records = file_.membership->records;
    return std::find(order.begin(), order.end(), channelID) != order.end() &&
           std::any_of(records.begin(), records.end(), [&](const ChannelMembership& record) {
               return record.id == channelID && !record.isRemoved;
           });
}

void ChannelInstallationLibrary::persistFile(InstallationFile newFile) {
    bringInstantsToStoredForm(newFile);
    // The new file holds the reading state that waits, and must not be overwritten by it.
    std::shared_ptr<const InstallationFile> unwritten = writer_->takeBack();
    try {
        storage_->save(newFile.encodedData());
    } catch (...) {
        if (unwritten) {
            writer_->writeBehind(std::move(unwritten));
        }
        throw;
    }
    file_ = std::move(newFile);
    needsStarterChannels_ = false;
}

void ChannelInstallationLibrary::adoptReadingState(InstallationFile newFile) {
    bringInstantsToStoredForm(newFile);
    file_ = std::move(newFile);
    needsStarterChannels_ = false;
    writer_->writeBehind(std::make_shared<const InstallationFile>(file_));
}

void ChannelInstallationLibrary::flush() {
    writer_->flush();
}

} // namespace orrisweave
