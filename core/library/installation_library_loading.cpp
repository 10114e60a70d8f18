#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/library/view_location_repair.h"
#include "core/model/channel_interface_content.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/parallel_work.h"
#include "core/model/url_policy.h"
#include "core/network/installation_error.h"
#include "core/network/refresh_clock.h"

#include <atomic>
#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

using IDSet = std::unordered_set<QUuid, UUIDHash>;

[[noreturn]] void invalidStorage(const QString& reason) {
    throw ChannelInstallationError::invalidStorage(reason);
}

// A file written before membership records existed gets one record per installed Channel, in
// file order, all pending so that the first sync sends them.
void completeMembership(InstallationFile& file) {
    if (file.membership) {
        return;
    }
    ChannelMembershipState state;
    for (const InstalledChannel& channel : file.channels) {
        state.records.push_back({channel.id, channel.installURL,
                                 ChannelMembership::normalizedDisplayName(channel.name), false, 0,
                                 channel.id});
        state.order.push_back(channel.id);
        state.pending.insert(channel.id);
    }
    file.membership = std::move(state);
}

// Each record valid and once; `order` exactly the followed ids; every installed Channel
// followed; every pending id a record's; every pending content schedule a followed Channel's
// and valid.
void checkMembership(const InstallationFile& file) {
    const ChannelMembershipState& state = *file.membership;
    IDSet recordIDs;
    IDSet activeIDs;
    for (const ChannelMembership& record : state.records) {
        record.validate();
        if (!recordIDs.insert(record.id).second) {
            invalidStorage(u"duplicate Channel membership"_s);
        }
        if (!record.isRemoved) {
            activeIDs.insert(record.id);
        }
    }
    const IDSet orderIDs(state.order.begin(), state.order.end());
    const auto contains = [](const IDSet& set, const QUuid& id) { return set.contains(id); };
    const bool consistent = state.order.size() == activeIDs.size() && orderIDs == activeIDs &&
                            std::all_of(file.channels.begin(), file.channels.end(),
                                        [&](const InstalledChannel& channel) {
                                            return contains(activeIDs, channel.id);
                                        }) &&
                            std::all_of(state.pending.begin(), state.pending.end(),
                                        [&](const QUuid& id) { return contains(recordIDs, id); });
    if (!consistent) {
        invalidStorage(u"inconsistent Channel membership"_s);
    }
    if (file.pendingContentSchedules) {
        for (const auto& [id, schedule] : *file.pendingContentSchedules) {
            if (!activeIDs.contains(id)) {
                invalidStorage(u"orphaned content retry schedule"_s);
            }
            ChannelInstallationLibrary::checkRefreshSchedule(schedule);
        }
    }
}

// Decodes and checks one installed Channel's cached manifest and rebuilds the state that
// follows from it.
ChannelSnapshotPtr checkedSnapshot(InstalledChannel& channel,
                                   const ChannelManifestDecoder& decoder) {
    ChannelSnapshot snapshot = decoder.decode(channel.cache.bytes, channel.cache.contentType);
    ChannelArticleEndpoints::validateContentPages(snapshot, channel.displayedManifestURL());
    if (snapshot.channel.id != channel.id || snapshot.publication.id != channel.cache.revision ||
        snapshot.channel.name != channel.name) {
        invalidStorage(u"cache identity or metadata mismatch"_s);
    }
    if (!channel.initialRevision) {
        channel.initialRevision = channel.lastViewedRevision.value_or(channel.cache.revision);
    }
    channel.interfaceContent = ChannelInterfaceContent::viewFingerprints(snapshot);
    channel.viewedInterfaceContent =
        seenFingerprints(channel.viewedInterfaceContent, channel.interfaceContent);
    if (!snapshot.viewWithID(channel.sidebar.lastUsedViewID)) {
        channel.sidebar.lastUsedViewID.reset();
    }
    if (channel.viewLocations) {
        channel.viewLocations = repairedViewLocations(snapshot, *channel.viewLocations);
    }
    return std::make_shared<const ChannelSnapshot>(std::move(snapshot));
}

// What checkedSnapshot gave for one Channel: its snapshot, or what it threw.
struct SnapshotCheck {
    ChannelSnapshotPtr snapshot;
    std::exception_ptr error;
};

// checkedSnapshot for every Channel, in parallel: each call reads and repairs only its own
// Channel, and the decoder and fingerprinting are pure. Nothing is thrown here, so that the
// caller can throw, in stored order, the error a check of one Channel after the other would.
// Once a Channel has failed, the Channels after it are left unchecked: loading ends at that
// Channel or before it.
std::vector<SnapshotCheck> checkedSnapshots(std::vector<InstalledChannel>& channels,
                                            const ChannelManifestDecoder& decoder) {
    std::vector<SnapshotCheck> checks(channels.size());
    std::atomic<std::size_t> firstFailure = channels.size();
    forEachIndexInParallel(channels.size(), [&](std::size_t index) {
        if (index > firstFailure) {
            return;
        }
        try {
            checks[index].snapshot = checkedSnapshot(channels[index], decoder);
        } catch (...) {
            checks[index].error = std::current_exception();
            // Lowered to this index, unless an earlier Channel has failed meanwhile.
            std::size_t failure = firstFailure;
            while (index < failure && !firstFailure.compare_exchange_weak(failure, index)) {
            }
        }
    });
    return checks;
}

// The active location fitted to what is loaded: repaired inside an installed Channel (or reduced
// to the Channel when its view is gone), the Channel alone when it is followed without content,
// and dropped otherwise.
std::optional<ChannelNavigationLocation>
repairedActiveLocation(const std::optional<ChannelNavigationLocation>& location,
                       const ChannelInstallationLibrary::SnapshotMap& snapshots,
                       const std::optional<ChannelMembershipState>& membership) {
    if (!location) {
        return std::nullopt;
    }
    if (const auto found = snapshots.find(location->channelID); found != snapshots.end()) {
        const ChannelSnapshot& snapshot = *found->second;
        if (const ChannelView* view = snapshot.viewWithID(location->viewID)) {
            return ChannelNavigationLocation::repaired(snapshot, *view, location);
        }
        return ChannelNavigationLocation::channelLocation(snapshot);
    }
    const ChannelMembership* record =
        membership ? membership->record(location->channelID) : nullptr;
    if (record != nullptr && !record->isRemoved) {
        return ChannelNavigationLocation{location->channelID, std::nullopt, {}, std::nullopt};
    }
    return std::nullopt;
}

} // namespace

ChannelInstallationLibrary::ChannelInstallationLibrary(
    std::unique_ptr<ChannelInstallationStorage> storage, std::shared_ptr<ChannelHTTPClient> client,
    ChannelManifestDecoder decoder, Clock now)
    : contentGeneration_(QUuid::createUuid()), storage_(std::move(storage)),
      client_(std::move(client)), decoder_(decoder), now_(std::move(now)) {
    InstallationFile file;
    if (const std::optional<QByteArray> bytes = storage_->load()) {
        needsStarterChannels_ = false;
        file = InstallationFile::decodedData(*bytes);
    }
    ContentState content = loadedContent(file, decoder_);
    adoptContent(std::move(file), std::move(content));
}

ChannelInstallationLibrary::ContentState
ChannelInstallationLibrary::loadedContent(InstallationFile& file,
                                          const ChannelManifestDecoder& decoder) {
    if (file.version != InstallationFile::currentVersion) {
        invalidStorage(u"unsupported storage version"_s);
    }
    completeMembership(file);
    checkMembership(file);
    return checkedContent(file, decoder);
}

void ChannelInstallationLibrary::checkArchivedFile(const QByteArray& data,
                                                   std::shared_ptr<ChannelHTTPClient> client) {
    const ChannelInstallationLibrary archived(
        std::make_unique<ArchivedInstallationStorage>(data), std::move(client),
        ChannelManifestDecoder(ChannelClientLimits::standard()),
        [] { return SystemChannelRefreshClock().now(); });
}

void ChannelInstallationLibrary::checkRefreshSchedule(const ChannelRefreshScheduleState& schedule) {
    if (schedule.failureCount < 0 || schedule.failureCount > 20 ||
        !schedule.nextAttemptAt.isFinite() ||
        (schedule.hostRetryAt && !schedule.hostRetryAt->isFinite())) {
        invalidStorage(u"invalid refresh schedule"_s);
    }
}

ChannelInstallationLibrary::ContentState
ChannelInstallationLibrary::checkedContent(InstallationFile& file,
                                           const ChannelManifestDecoder& decoder) {
    std::vector<SnapshotCheck> checks = checkedSnapshots(file.channels, decoder);
    ContentState content;
    for (std::size_t index = 0; index < file.channels.size(); ++index) {
        const InstalledChannel& channel = file.channels[index];
        ChannelURLPolicy::validate(channel.installURL);
        if (channel.cache.manifestURL) {
            ChannelURLPolicy::validate(*channel.cache.manifestURL);
        }
        content.displayedManifestURLs.insert_or_assign(channel.id, channel.displayedManifestURL());
        if (channel.refreshSchedule) {
            checkRefreshSchedule(*channel.refreshSchedule);
        }
        if (content.snapshots.contains(channel.id)) {
            invalidStorage(u"duplicate Channel identity"_s);
        }
        if (checks[index].error) {
            std::rethrow_exception(checks[index].error);
        }
        content.snapshots.emplace(channel.id, std::move(checks[index].snapshot));
    }
    file.activeLocation =
        repairedActiveLocation(file.activeLocation, content.snapshots, file.membership);
    return content;
}

void ChannelInstallationLibrary::adoptContent(InstallationFile file, ContentState content) {
    contentGeneration_ = QUuid::createUuid();
    contentDiscardGenerations_.clear();
    refreshGenerations_.clear();
    responseGuidance_.clear();
    snapshots_ = std::move(content.snapshots);
    displayedSnapshots_ = snapshots_;
    displayedManifestURLs_ = std::move(content.displayedManifestURLs);
    file_ = std::move(file);
}

} // namespace orrisweave
