#include "core/library/installation_library.h"
#include "core/network/installation_error.h"

#include <utility>

namespace orrisweave {

namespace {

// Takes the Channel's content out of `file`: its installed record, its retry schedule and an
// active location inside it. The membership records stay as they are.
void dropContent(InstallationFile& file, const QUuid& channelID) {
    std::erase_if(file.channels,
                  [&](const InstalledChannel& channel) { return channel.id == channelID; });
    if (file.pendingContentSchedules) {
        file.pendingContentSchedules->erase(channelID);
    }
    if (file.activeLocation && file.activeLocation->channelID == channelID) {
        file.activeLocation.reset();
    }
}

} // namespace

void ChannelInstallationLibrary::removeChannel(const QUuid& channelID) {
    prepareForChange();
    const ChannelMembership* record =
        file_.membership ? file_.membership->record(channelID) : nullptr;
    if (record == nullptr || !isFollowed(channelID)) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    InstallationFile changed = file_;
    recordMembershipChange(changed, channelID, record->installURL, record->displayName, true,
                           false);
    dropContent(changed, channelID);
    persistFile(std::move(changed));
    forgetContentState(channelID);
    if (membershipDidChange_) {
        membershipDidChange_();
    }
}

void ChannelInstallationLibrary::discardContent(const QUuid& channelID) {
    prepareForChange();
    if (file_.channel(channelID) != nullptr) {
        InstallationFile changed = file_;
        dropContent(changed, channelID);
        persistFile(std::move(changed));
    }
    // Also for a Channel without content: an installation fetching it must not store it.
    contentDiscardGenerations_.insert_or_assign(channelID, QUuid::createUuid());
    forgetContentState(channelID);
}

void ChannelInstallationLibrary::forgetContentState(const QUuid& channelID) {
    snapshots_.erase(channelID);
    displayedSnapshots_.erase(channelID);
    uncheckedChannels_.erase(channelID);
    displayedManifestURLs_.erase(channelID);
    refreshGenerations_.erase(channelID);
    responseGuidance_.erase(channelID);
}

} // namespace orrisweave
