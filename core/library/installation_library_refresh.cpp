/*
 * Refreshes a Channel: fetches its publication, then either renews the cache validators or commits
 * the new content. refreshChannel is a coroutine that holds the library only between its long
 * waits and locks it again after each one, so the library can go away meanwhile. Each attempt
 * registers a generation, and after the fetch and again after the fingerprinting it stops as
 * superseded if that generation is no longer current. New content is fingerprinted on a worker
 * thread, then written as a file change paired with a change to the snapshots in memory.
 */
#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/network/installation_error.h"
#include "core/network/publication_fetcher.h"
#include "core/network/worker_thread_run.h"

#include <QCoro/QCoroFuture>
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
        // Removing the entry keeps the address of a record that is gone from being shown.
        addresses.erase(channelID);
    }
}

} // namespace

// The view fingerprints of new content, made on a worker thread; an error is thrown on the main
// thread in its turn.
struct ChannelInstallationLibrary::ViewFingerprinting {
    ChannelInterfaceFingerprints fingerprints;
    std::exception_ptr failure;

    // Catches every exception, so the worker hands back an ordinary result and the failure travels
    // in it as data until commitRefreshedPublication rethrows it.
    static ViewFingerprinting of(const ChannelSnapshot& snapshot) {
        ViewFingerprinting made;
        try {
            made.fingerprints = ChannelInterfaceContent::viewFingerprints(snapshot);
        } catch (...) {
            made.failure = std::current_exception();
        }
        return made;
    }
};

ChannelSnapshotPtr ChannelInstallationLibrary::snapshot(const QUuid& channelID) const {
    return lookupSnapshot(channelID, snapshots_);
}

QCoro::Task<ChannelRefreshResult>
ChannelInstallationLibrary::refreshChannel(QUuid channelID, bool updatesDisplayedContent,
                                           TaskCancellationHandle cancellation) {
    // Taken before the first suspension. Later steps reach members through the pointer each wait
    // returns, as `this` may no longer exist by then.
    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    // Judged on the state a commit in flight leaves (a removal, an installation).
    QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>> starting =
        whenNoCommitInFlight(alive, cancellation);
    std::shared_ptr<ChannelInstallationLibrary> library;
    library = co_await std::move(starting);
    const InstalledChannel* channel = library->file_.channel(channelID);
    if (channel == nullptr) {
        // Followed without content: its refresh is its first download.
        QCoro::Task<ChannelInstallationResult> installation =
            library->installMembershipContent(channelID, std::move(cancellation));
        // Let go before the wait, so that this coroutine does not keep the library alive during
        // the download.
        library.reset();
        co_await std::move(installation);
        co_return ChannelRefreshResult::updated;
    }
    const QUuid generation = QUuid::createUuid();
    // Overwrites the entry of an earlier attempt, which is how that attempt learns it is outdated.
    // If attempt A stored g1 and B now stores g2, A finds g2 at its next check and returns
    // superseded.
    library->refreshGenerations_.insert_or_assign(channelID, generation);
    // Guidance from an earlier response must not outlive the start of a new attempt.
    library->responseGuidance_.erase(channelID);

    // Holds only the weak pointer, so a response that arrives after the library is gone is
    // ignored.
    ChannelPublicationFetcher::ResponseObserver observer =
        [alive, channelID, generation](const ChannelHTTPResponse& response) {
            if (const std::shared_ptr<ChannelInstallationLibrary> observed = alive.lock()) {
                observed->recordResponseGuidance(response, channelID, generation);
            }
        };
    const ChannelPublicationFetcher fetcher(library->client_, library->decoder_);
    // Copied out while the library is held: `channel` points into its file and must not be used
    // after the reset below.
    ChannelURL url = channel->installURL;
    std::optional<ChannelCache> cache = channel->cache;
    library.reset();

    std::optional<ChannelPublicationFetcher::Result> result;
    std::exception_ptr failure;
    try {
        result = co_await fetcher.fetch(std::move(url), channelID, std::move(cache),
                                        std::move(observer), cancellation);
    } catch (...) {
        // Kept instead of handled here, because C++ allows no co_await in a catch block and the
        // checks that follow must wait first. A failed attempt that has been overtaken thus
        // reports superseded, not its error.
        failure = std::current_exception();
    }
    // A cancellation first, then a newer attempt or a removal (also one being written, which is
    // waited for), and only then the attempt's own outcome.
    QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>> judging =
        whenNoCommitInFlight(alive, cancellation);
    library = co_await std::move(judging);
    if (!library->isCurrentRefresh(channelID, generation)) {
        co_return ChannelRefreshResult::superseded;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Dereferencing is sound here: the fetch either filled `result` or set `failure`, which was
    // rethrown above.
    if (const auto* revalidated = std::get_if<ChannelPublicationFetcher::Revalidated>(&*result)) {
        library->storeRenewedValidators(channelID, revalidated->entityTag,
                                        revalidated->manifestURL);
    }
    auto* publication = std::get_if<ChannelPublicationFetcher::Publication>(&*result);
    if (publication == nullptr) {
        // Unchanged on the server does not mean already displayed: an earlier refresh may have
        // downloaded content without presenting it.
        if (updatesDisplayedContent) {
            library->presentDownloadedSnapshot(channelID);
        }
        co_return ChannelRefreshResult::notModified;
    }
    ChannelSnapshotPtr snapshot = std::move(publication->snapshot);
    // The lambda shares ownership of the snapshot, so the worker can read it even if this
    // coroutine ends first.
    const QFuture<ViewFingerprinting> fingerprinting =
        runOnWorkerThread([snapshot] { return ViewFingerprinting::of(*snapshot); });
    library.reset();
    co_await fingerprinting;
    QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>> ready =
        whenReadyForChange(alive, cancellation);
    library = co_await std::move(ready);
    // Checked again, since a newer attempt or a removal may have come in during the fingerprinting
    // and the wait for the commit slot.
    if (!library->isCurrentRefresh(channelID, generation)) {
        co_return ChannelRefreshResult::superseded;
    }
    // `publication` points into `result`, a local of this coroutine, so its cache is still there
    // after the waits.
    const std::shared_ptr<CommitOutcome> outcome =
        library->commitRefreshedPublication(channelID, updatesDisplayedContent, std::move(snapshot),
                                            std::move(publication->cache), fingerprinting.result());
    library.reset();
    co_await finishCommit(alive, outcome);
    co_return ChannelRefreshResult::updated;
}

// A missing entry counts as not current, just like an entry that holds another generation.
bool ChannelInstallationLibrary::isCurrentRefresh(const QUuid& channelID,
                                                  const QUuid& generation) const {
    const auto found = refreshGenerations_.find(channelID);
    return found != refreshGenerations_.end() && found->second == generation;
}

void ChannelInstallationLibrary::recordResponseGuidance(const ChannelHTTPResponse& response,
                                                        const QUuid& channelID,
                                                        const QUuid& generation) {
    // Keeps a late response of an overtaken attempt from replacing the guidance of the newer one.
    if (isCurrentRefresh(channelID, generation)) {
        responseGuidance_.insert_or_assign(channelID, response.refreshGuidance);
    }
}

std::shared_ptr<ChannelInstallationLibrary::CommitOutcome>
ChannelInstallationLibrary::commitRefreshedPublication(const QUuid& channelID,
                                                       bool updatesDisplayedContent,
                                                       ChannelSnapshotPtr snapshot,
                                                       ChannelCache cache,
                                                       const ViewFingerprinting& fingerprinting) {
    if (file_.channel(channelID) == nullptr) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    // Rethrown before anything is changed, so content that could not be fingerprinted is never
    // committed.
    if (fingerprinting.failure) {
        std::rethrow_exception(fingerprinting.failure);
    }
    FileChange change = [channelID, updatesDisplayedContent, snapshot, cache = std::move(cache),
                         fingerprints = fingerprinting.fingerprints](InstallationFile& file) {
        InstalledChannel* channel = file.channel(channelID);
        // The record is looked up anew in the file being changed; without one the change does
        // nothing and does not bring the Channel back.
        if (channel == nullptr) {
            return;
        }
        channel->name = snapshot->channel.name;
        channel->cache = cache;
        channel->interfaceContent = fingerprints;
        // Must follow the assignment above: it combines the old viewed fingerprints with the new
        // content's.
        channel->viewedInterfaceContent =
            seenFingerprints(channel->viewedInterfaceContent, channel->interfaceContent);
        // Without presentation the reading state is left alone, as the reader still sees the older
        // snapshot it belongs to.
        if (updatesDisplayedContent) {
            rebuildReadingState(file, channelID, *snapshot);
        }
    };
    // Works on the library passed in and captures no `this`. The newest snapshot is always
    // replaced, the displayed one only on request; until then the two differ.
    MemoryChange adopt = [channelID, updatesDisplayedContent,
                          snapshot](ChannelInstallationLibrary& library) {
        library.snapshots_.insert_or_assign(channelID, snapshot);
        if (updatesDisplayedContent) {
            library.displayedSnapshots_.insert_or_assign(channelID, snapshot);
            showManifestAddress(library.displayedManifestURLs_, library.file_, channelID);
        }
    };
    return startCommit(change, std::move(adopt));
}

void ChannelInstallationLibrary::storeRenewedValidators(const QUuid& channelID,
                                                        std::optional<QString> entityTag,
                                                        ChannelURL manifestURL) {
    InstallationFile changed = file_;
    InstalledChannel* channel = changed.channel(channelID);
    if (channel == nullptr) {
        throw ChannelInstallationError::notInstalled(channelID);
    }
    // An absent tag replaces the stored one too, so no tag from an earlier response is kept beside
    // the new address.
    channel->cache.entityTag = std::move(entityTag);
    channel->cache.manifestURL = std::move(manifestURL);
    // Kept with the reading state: the storage file, with every stored manifest, is written
    // for no more than a new tag at the next commit.
    adoptReadingState(std::move(changed));
}

// Makes the newest downloaded snapshot the displayed one without fetching: the reading state is
// rebuilt for it on a copy, adopted only if it differs, and then the displayed snapshot and
// address follow.
void ChannelInstallationLibrary::presentDownloadedSnapshot(const QUuid& channelID) {
    ChannelSnapshotPtr newest = snapshot(channelID);
    InstallationFile changed = file_;
    rebuildReadingState(changed, channelID, *newest);
    // Only reading state follows the content presented.
    if (changed.channels != file_.channels || changed.activeLocation != file_.activeLocation) {
        adoptReadingState(std::move(changed));
    }
    displayedSnapshots_.insert_or_assign(channelID, std::move(newest));
    // Reads file_ after the adoption above, so the address comes from the state now in force.
    showManifestAddress(displayedManifestURLs_, file_, channelID);
}

} // namespace orrisweave
