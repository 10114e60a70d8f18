/*
 * Installs the Channels shipped with the application as one commit. Each starter is checked
 * against those before it and decoded from its own bytes, and only when all have passed is a plan
 * built with their channels, membership records and snapshots. The plan's file change also marks
 * the starter setup as completed, and its memory change fills the snapshot, address and generation
 * maps. The caller learns from the result whether a plan was made and committed.
 */
#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/url_policy.h"
#include "core/network/installation_error.h"

#include <QCoro/QCoroTask>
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
    // Added only after the check above, or the starter would collide with its own addresses.
    addresses.unite(own);
    auto snapshot = std::make_shared<const ChannelSnapshot>(
        decoder.decode(starter.bytes(), starter.contentType()));
    ChannelArticleEndpoints::validateContentPages(*snapshot, starter.manifestURL());
    // The id inside the manifest must match the one the starter declares, since the maps are keyed
    // by the declared id and the installed Channel is built from the snapshot.
    if (snapshot->channel.id != starter.id()) {
        throw ChannelInstallationError::identityChanged(starter.id(), snapshot->channel.id);
    }
    return snapshot;
}

} // namespace

QCoro::Task<bool>
ChannelInstallationLibrary::installStarterChannels(std::vector<StarterChannel> starters) {
    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    // Shared between this coroutine and the preparation, which sets it only after
    // starterInstallation has returned, so a refused starter does not count as installing.
    const auto installing = std::make_shared<bool>(false);
    CommitPreparation preparation = [starters = std::move(starters),
                                     installing](ChannelInstallationLibrary& library) {
        std::optional<CommitPlan> plan;
        // With an empty list no plan is made, so the setup is not marked as completed and the
        // result is false.
        if (library.needsStarterChannels_ && !starters.empty()) {
            plan = library.starterInstallation(starters);
            *installing = true;
        }
        return plan;
    };
    QCoro::Task<void> commit = commitWhenFree(alive, std::move(preparation));
    co_await std::move(commit);
    if (!*installing) {
        co_return false;
    }
    const std::shared_ptr<ChannelInstallationLibrary> library = alive.lock();
    if (library && library->membershipDidChange_) {
        library->membershipDidChange_();
    }
    co_return true;
}

ChannelInstallationLibrary::CommitPlan
ChannelInstallationLibrary::starterInstallation(const std::vector<StarterChannel>& starters) const {
    std::vector<InstalledChannel> channels;
    std::optional<ChannelNavigationLocation> firstLocation;
    SnapshotMap installed;
    QSet<ChannelURL> addresses;
    for (const StarterChannel& starter : starters) {
        // An exception here abandons the whole set, as nothing has yet been written to the file or
        // to the library's maps.
        ChannelSnapshotPtr snapshot = checkedStarter(starter, installed, addresses, decoder_);
        ChannelCache cache{starter.bytes(), starter.contentType(), snapshot->publication.id,
                           std::nullopt, starter.manifestURL()};
        channels.push_back(
            newlyInstalledChannel(*snapshot, starter.installURL(), std::move(cache), std::nullopt));
        if (!firstLocation) {
            firstLocation = ChannelNavigationLocation::channelLocation(*snapshot);
        }
        // The snapshot is moved away last, because the cache, the Channel and the first location
        // above are all made from it.
        installed.emplace(starter.id(), std::move(snapshot));
    }
    // The records are made once, so that applying the change again gives the same.
    InstallationFile probe;
    // Channels already in the file come first and get a membership record too. With one installed
    // Channel and two starters, the loop below makes three calls.
    probe.channels = file_.channels;
    probe.channels.insert(probe.channels.end(), channels.begin(), channels.end());
    probe.membership = file_.membership;
    // The loop walks probe.channels while probe is passed on to be changed, so
    // recordMembershipChange must leave that list alone.
    for (const InstalledChannel& channel : probe.channels) {
        recordMembershipChange(probe, channel.id, channel.installURL, channel.name, false, true);
    }
    FileChange change = [channels = std::move(channels), firstLocation = std::move(firstLocation),
                         membership = std::move(probe.membership)](InstallationFile& file) {
        file.channels.insert(file.channels.end(), channels.begin(), channels.end());
        // A location that is already set is kept; the first starter is opened only when there is
        // none.
        if (!file.activeLocation) {
            file.activeLocation = firstLocation;
        }
        file.membership = membership;
        file.starterSetupCompleted = true;
    };
    // Copied out because the memory change runs after this method has returned and must not refer
    // to the caller's starters.
    std::vector<std::pair<QUuid, ChannelURL>> manifestURLs;
    for (const StarterChannel& starter : starters) {
        manifestURLs.emplace_back(starter.id(), starter.manifestURL());
    }
    MemoryChange adopt = [installed = std::move(installed), manifestURLs = std::move(manifestURLs)](
                             ChannelInstallationLibrary& library) {
        for (const auto& [id, snapshot] : installed) {
            // Both maps get the same snapshot, so what is displayed starts out equal to what is
            // installed.
            library.snapshots_.insert_or_assign(id, snapshot);
            library.displayedSnapshots_.insert_or_assign(id, snapshot);
        }
        for (const auto& [id, url] : manifestURLs) {
            library.displayedManifestURLs_.insert_or_assign(id, url);
            library.refreshGenerations_.insert_or_assign(id, QUuid::createUuid());
        }
    };
    return {std::move(change), std::move(adopt)};
}

} // namespace orrisweave
