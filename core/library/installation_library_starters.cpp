#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/url_policy.h"
#include "core/network/installation_error.h"

#include <QSet>
#include <utility>

namespace orrisweave {

namespace {

// Checks one starter against those before it and decodes its shipped manifest, in the order in
// which its failures are reported.
ChannelSnapshotPtr checkedStarter(const StarterChannel& starter,
                                  const ChannelInstallationLibrary::SnapshotMap& earlier,
                                  QSet<ChannelURL>& addresses,
                                  const ChannelManifestDecoder& decoder) {
    ChannelURLPolicy::validate(starter.installURL());
    ChannelURLPolicy::validate(starter.manifestURL());
    if (earlier.contains(starter.id())) {
        throw StarterChannelError::duplicateIdentity(starter.id());
    }
    // An address may serve as both of one starter's addresses, but only one starter may use it.
    const QSet<ChannelURL> own{starter.installURL(), starter.manifestURL()};
    for (const ChannelURL& address : own) {
        if (addresses.contains(address)) {
            throw StarterChannelError::duplicateURL(address);
        }
    }
    addresses.unite(own);
    auto snapshot = std::make_shared<const ChannelSnapshot>(
        decoder.decode(starter.bytes(), starter.contentType()));
    ChannelArticleEndpoints::validateContentPages(*snapshot, starter.manifestURL());
    if (snapshot->channel.id != starter.id()) {
        throw ChannelInstallationError::identityChanged(starter.id(), snapshot->channel.id);
    }
    return snapshot;
}

} // namespace

bool ChannelInstallationLibrary::installStarterChannels(
    const std::vector<StarterChannel>& starters) {
    prepareForChange();
    if (!needsStarterChannels_ || starters.empty()) {
        return false;
    }
    InstallationFile changed = file_;
    SnapshotMap installed;
    QSet<ChannelURL> addresses;
    for (const StarterChannel& starter : starters) {
        ChannelSnapshotPtr snapshot = checkedStarter(starter, installed, addresses, decoder_);
        ChannelCache cache{starter.bytes(), starter.contentType(), snapshot->publication.id,
                           std::nullopt, starter.manifestURL()};
        changed.channels.push_back(
            newlyInstalledChannel(*snapshot, starter.installURL(), std::move(cache), std::nullopt));
        if (!changed.activeLocation) {
            changed.activeLocation = ChannelNavigationLocation::channelLocation(*snapshot);
        }
        installed.emplace(starter.id(), std::move(snapshot));
    }
    const std::vector<InstalledChannel> channels = changed.channels;
    for (const InstalledChannel& channel : channels) {
        recordMembershipChange(changed, channel.id, channel.installURL, channel.name, false, true);
    }
    changed.starterSetupCompleted = true;
    persistFile(std::move(changed));

    snapshots_ = installed;
    displayedSnapshots_ = std::move(installed);
    for (const StarterChannel& starter : starters) {
        displayedManifestURLs_.insert_or_assign(starter.id(), starter.manifestURL());
        refreshGenerations_.insert_or_assign(starter.id(), QUuid::createUuid());
    }
    if (membershipDidChange_) {
        membershipDidChange_();
    }
    return true;
}

} // namespace orrisweave
