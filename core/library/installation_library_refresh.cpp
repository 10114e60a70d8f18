#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/installation_error.h"
#include "core/network/publication_fetcher.h"

#include <exception>
#include <utility>
#include <variant>

namespace orrisweave {

namespace {

// The displayed manifest address of the Channel as `file` stores it; none when it is not
// installed there.
void showManifestAddress(ChannelInstallationLibrary::URLMap& addresses,
                         const InstallationFile& file, const QUuid& channelID) {
    if (const InstalledChannel* stored = file.channel(channelID)) {
        addresses.insert_or_assign(channelID, stored->displayedManifestURL());
    } else {
        addresses.erase(channelID);
    }
}

} // namespace

ChannelSnapshotPtr ChannelInstallationLibrary::snapshot(const QUuid& channelID) const {
    return lookupSnapshot(channelID, snapshots_);
}

QCoro::Task<ChannelRefreshResult>
ChannelInstallationLibrary::refreshChannel(QUuid channelID, bool updatesDisplayedContent,
                                           TaskCancellationHandle cancellation) {
    const InstalledChannel* channel = file_.channel(channelID);
    if (channel == nullptr) {
        // Followed without content: its refresh is its first download.
        co_await installMembershipContent(channelID, std::move(cancellation));
        co_return ChannelRefreshResult::updated;
    }
    const QUuid generation = QUuid::createUuid();
    refreshGenerations_.insert_or_assign(channelID, generation);
    responseGuidance_.erase(channelID);

    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    ChannelPublicationFetcher::ResponseObserver observer =
        [alive, channelID, generation](const ChannelHTTPResponse& response) {
            if (const std::shared_ptr<ChannelInstallationLibrary> library = alive.lock()) {
                library->recordResponseGuidance(response, channelID, generation);
            }
        };
    const ChannelPublicationFetcher fetcher(client_, decoder_);
    ChannelURL url = channel->installURL;
    std::optional<ChannelCache> cache = channel->cache;

    std::optional<ChannelPublicationFetcher::Result> result;
    std::exception_ptr failure;
    try {
        result = co_await fetcher.fetch(std::move(url), channelID, std::move(cache),
                                        std::move(observer), cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation first, then a newer attempt or a removal, and only then the attempt's own
    // outcome.
    throwIfCancelled(cancellation);
    const std::shared_ptr<ChannelInstallationLibrary> library = alive.lock();
    if (!library) {
        throw TaskCancelledError();
    }
    if (!library->isCurrentRefresh(channelID, generation)) {
        co_return ChannelRefreshResult::superseded;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    auto* publication = std::get_if<ChannelPublicationFetcher::Publication>(&*result);
    if (publication == nullptr) {
        if (updatesDisplayedContent) {
            library->presentDownloadedSnapshot(channelID);
        }
        co_return ChannelRefreshResult::notModified;
    }
    co_return library->storeRefreshedPublication(channelID, updatesDisplayedContent,
                                                 std::move(publication->snapshot),
                                                 std::move(publication->cache));
}

bool ChannelInstallationLibrary::isCurrentRefresh(const QUuid& channelID,
                                                  const QUuid& generation) const {
    const auto found = refreshGenerations_.find(channelID);
    return found != refreshGenerations_.end() && found->second == generation;
}

void ChannelInstallationLibrary::recordResponseGuidance(const ChannelHTTPResponse& response,
                                                        const QUuid& channelID,
                                                        const QUuid& generation) {
    if (isCurrentRefresh(channelID, generation)) {
        responseGuidance_.insert_or_assign(channelID, response.refreshGuidance);
    }
}

ChannelRefreshResult ChannelInstallationLibrary::storeRefreshedPublication(
    const QUuid& channelID, bool updatesDisplayedContent, ChannelSnapshotPtr snapshot,
    ChannelCache cache) {
    InstallationFile changed = file_;
    InstalledChannel* channel = changed.channel(channelID);
    if (channel == nullptr) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    channel->name = snapshot->channel.name;
    channel->cache = std::move(cache);
    channel->interfaceContent = ChannelInterfaceContent::viewFingerprints(*snapshot);
    channel->viewedInterfaceContent =
        seenFingerprints(channel->viewedInterfaceContent, channel->interfaceContent);
    if (updatesDisplayedContent) {
        rebuildReadingState(changed, channelID, *snapshot);
    }
    persistFile(std::move(changed));

    snapshots_.insert_or_assign(channelID, snapshot);
    if (updatesDisplayedContent) {
        displayedSnapshots_.insert_or_assign(channelID, std::move(snapshot));
        showManifestAddress(displayedManifestURLs_, file_, channelID);
    }
    return ChannelRefreshResult::updated;
}

void ChannelInstallationLibrary::presentDownloadedSnapshot(const QUuid& channelID) {
    ChannelSnapshotPtr newest = snapshot(channelID);
    InstallationFile changed = file_;
    rebuildReadingState(changed, channelID, *newest);
    if (changed.channels != file_.channels || changed.activeLocation != file_.activeLocation) {
        persistFile(std::move(changed));
    }
    displayedSnapshots_.insert_or_assign(channelID, std::move(newest));
    showManifestAddress(displayedManifestURLs_, file_, channelID);
}

} // namespace orrisweave
