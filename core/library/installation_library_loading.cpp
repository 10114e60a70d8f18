/*
 * Turns the stored installation file into the library's state in memory, checking and repairing it
 * on the way. The constructor calls loadStoredFile, which lays the separately kept reading state
 * over the file, validates the result in loadedContent and passes it to adoptContent. Manifests
 * are decoded either at once or later, and those still to be decoded are listed in
 * uncheckedChannels_. Later checks decode on a worker thread or on demand, and their results enter
 * the state through adoptManifestCheck. Repairs that the file does not hold yet are remembered in
 * repairsUnwritten_.
 */
#include "core/library/installation_library.h"
#include "core/library/installed_channel_building.h"
#include "core/library/library_reading_state.h"
#include "core/library/view_location_repair.h"
#include "core/model/channel_interface_content.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/described_error.h"
#include "core/model/parallel_work.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_policy.h"
#include "core/network/installation_error.h"
#include "core/network/refresh_clock.h"
#include "core/network/worker_thread_run.h"

#include <QCoro/QCoroFuture>
#include <atomic>
#include <exception>
#include <tuple>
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
// file order, all pending so that the first sync sends them. True when it got them.
bool completeMembership(InstallationFile& file) {
    // A membership that is present is left alone even when it has no records. An installed Channel
    // missing from it is therefore not added here but refused by checkMembership.
    if (file.membership) {
        return false;
    }
    ChannelMembershipState state;
    for (const InstalledChannel& channel : file.channels) {
        // Version 0 and the Channel's id as mutation id are the values a seed gets in
        // recordMembershipChange. Being fixed, they come out the same if the file is loaded again
        // before it was saved. A Channel stored twice gives two records, which checkMembership
        // then refuses.
        state.records.push_back({channel.id, channel.installURL,
                                 ChannelMembership::normalizedDisplayName(channel.name), false, 0,
                                 channel.id});
        state.order.push_back(channel.id);
        state.pending.insert(channel.id);
    }
    file.membership = std::move(state);
    return true;
}

// Each record valid and once; `order` exactly the followed ids; every installed Channel
// followed; every pending id a record's; every pending content schedule a followed Channel's
// and valid.
void checkMembership(const InstallationFile& file) {
    // The membership must be present, so completeMembership has to run first.
    const ChannelMembershipState& state = *file.membership;
    // Pending ids are looked up among all records, since a removal waits for sync too. The order
    // and the installed Channels are held against the followed ids only.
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
    // The sizes are compared as well as the sets, because a repeated id disappears in a set. An
    // order of A, B, A with A and B followed gives equal sets, but 3 against 2 entries fails.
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

// Decodes and checks one installed Channel's cached manifest. Reads only the Channel's stored
// values, so that any thread may do it.
ChannelSnapshotPtr checkedSnapshot(const InstalledChannel& channel,
                                   const ChannelManifestDecoder& decoder) {
    ChannelSnapshot snapshot = decoder.decode(channel.cache.bytes, channel.cache.contentType);
    ChannelArticleEndpoints::validateContentPages(snapshot, channel.displayedManifestURL());
    // The cached bytes must be the manifest that the stored fields describe. When the Channel id,
    // the revision or the name differs, the file is refused and not corrected from either side.
    if (snapshot.channel.id != channel.id || snapshot.publication.id != channel.cache.revision ||
        snapshot.channel.name != channel.name) {
        invalidStorage(u"cache identity or metadata mismatch"_s);
    }
    return std::make_shared<const ChannelSnapshot>(std::move(snapshot));
}

// Rebuilds the state of the Channel that follows from its checked manifest. True when that
// changed what the file stores of the Channel (its fingerprints are never stored).
bool repairLoadedChannel(InstalledChannel& channel, const ChannelSnapshot& snapshot,
                         const ChannelInterfaceFingerprints& fingerprints) {
    const auto storedFields = [&channel] {
        // The tie holds references, so calling this again after the repair reads the new values,
        // while the tuple below keeps copies of the old ones.
        return std::tie(channel.initialRevision, channel.viewedInterfaceContent, channel.sidebar,
                        channel.viewLocations);
    };
    // Copies of the stored fields the repair may change.
    const auto before = std::make_tuple(channel.initialRevision, channel.viewedInterfaceContent,
                                        channel.sidebar, channel.viewLocations);
    if (!channel.initialRevision) {
        // If revision 3 was viewed last and revision 5 is cached, the initial revision becomes 3.
        // If none was viewed it becomes 5.
        channel.initialRevision = channel.lastViewedRevision.value_or(channel.cache.revision);
    }
    // Must be set before the next statement, which reads it.
    channel.interfaceContent = fingerprints;
    channel.viewedInterfaceContent =
        seenFingerprints(channel.viewedInterfaceContent, channel.interfaceContent);
    if (!snapshot.viewWithID(channel.sidebar.lastUsedViewID)) {
        channel.sidebar.lastUsedViewID.reset();
    }
    // Absent locations stay absent, so that a load alone does not count as a change to the file.
    if (channel.viewLocations) {
        channel.viewLocations = repairedViewLocations(snapshot, *channel.viewLocations);
    }
    return before != storedFields();
}

// The checks of an installed Channel that need no manifest: its addresses, its schedule and that
// no Channel before it (in `seen`) has its id.
void checkStoredChannel(const InstalledChannel& channel, IDSet& seen) {
    ChannelURLPolicy::validate(channel.installURL);
    if (channel.cache.manifestURL) {
        ChannelURLPolicy::validate(*channel.cache.manifestURL);
    }
    if (channel.refreshSchedule) {
        ChannelInstallationLibrary::checkRefreshSchedule(*channel.refreshSchedule);
    }
    if (!seen.insert(channel.id).second) {
        invalidStorage(u"duplicate Channel identity"_s);
    }
}

// The installed Channels of `file` whose id is in `ids`, in stored order.
std::vector<InstalledChannel> channelsAmong(const InstallationFile& file, const IDSet& ids) {
    // The result holds copies, so a worker can read them while the main thread goes on changing
    // the file.
    std::vector<InstalledChannel> channels;
    for (const InstalledChannel& channel : file.channels) {
        if (ids.contains(channel.id)) {
            channels.push_back(channel);
        }
    }
    return channels;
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
    // An installed Channel whose manifest is still unchecked has no entry here. Its location would
    // fall through to the membership below and lose its view, which is why deferredContent does
    // not ask for this repair in that case.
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

// Repairs the active location in `file`; true when that changed it.
bool repairActiveLocation(InstallationFile& file,
                          const ChannelInstallationLibrary::SnapshotMap& snapshots) {
    std::optional<ChannelNavigationLocation> repaired =
        repairedActiveLocation(file.activeLocation, snapshots, file.membership);
    // Compared before the move, which replaces the old value and empties the new one.
    const bool changed = repaired != file.activeLocation;
    file.activeLocation = std::move(repaired);
    return changed;
}

} // namespace

// Gives one entry for each Channel, at the same index. Every entry up to and including the lowest
// failing index is filled, but a later one may have neither snapshot nor error. Callers must
// therefore go through the entries in ascending order and stop at the first error.
std::vector<ChannelInstallationLibrary::ManifestCheck>
ChannelInstallationLibrary::checkedManifests(const std::vector<InstalledChannel>& channels,
                                             const ChannelManifestDecoder& decoder) {
    std::vector<ManifestCheck> checks(channels.size());
    // Starts at the number of Channels, which no index exceeds, so nothing is skipped until a
    // check fails.
    std::atomic<std::size_t> firstFailure = channels.size();
    forEachIndexInParallel(channels.size(), [&](std::size_t index) {
        // Only Channels after the failure are skipped. With a failure at 3, index 4 need not be
        // decoded, but index 1 must be, since it may hold the error that stored order meets first.
        if (index > firstFailure) {
            return;
        }
        checks[index] = checkedManifest(channels[index], decoder);
        if (checks[index].error) {
            // Lowered to this index, unless an earlier Channel has failed meanwhile.
            std::size_t failure = firstFailure;
            // A failed exchange reloads the stored value into failure, so the condition is tested
            // afresh each time round. With 3 stored, index 1 replaces it, while index 4 leaves the
            // loop at once.
            while (index < failure && !firstFailure.compare_exchange_weak(failure, index)) {
            }
        }
    });
    return checks;
}

// Catches whatever the check throws and returns it as a value, so that it can leave a pool thread
// and be thrown later in stored order. If the fingerprints fail after the decoding succeeded, both
// snapshot and error are set, so callers must look at the error first.
ChannelInstallationLibrary::ManifestCheck
ChannelInstallationLibrary::checkedManifest(const InstalledChannel& channel,
                                            const ChannelManifestDecoder& decoder) {
    ManifestCheck check;
    try {
        check.snapshot = checkedSnapshot(channel, decoder);
        check.fingerprints = ChannelInterfaceContent::viewFingerprints(*check.snapshot);
    } catch (...) {
        check.error = std::current_exception();
    }
    return check;
}

// The active check is started last because it reads the file and the unchecked ids that
// loadStoredFile adopts. If loading throws, no library comes into being.
ChannelInstallationLibrary::ChannelInstallationLibrary(
    std::unique_ptr<ChannelInstallationStorage> storage, std::shared_ptr<ChannelHTTPClient> client,
    ChannelManifestDecoder decoder, Clock now, ContentLoading loading)
    : contentGeneration_(QUuid::createUuid()), storage_(std::move(storage)),
      client_(std::move(client)), decoder_(decoder), now_(std::move(now)) {
    receiveWriteStatus();
    loadStoredFile(loading);
    startActiveCheck();
}

// Also used to read the file anew in a running library. An invalid file makes loadedContent throw
// before adoptContent runs, so a failed reload leaves the Channels in memory as they were.
void ChannelInstallationLibrary::loadStoredFile(ContentLoading loading) {
    InstallationFile file;
    std::optional<QUuid> generation;
    std::optional<StoredInstallationFile> stored = storage_->loadFile();
    // Without a stored file, the default one goes through the same checks, there is no generation,
    // and needsStarterChannels_ is set below.
    if (stored) {
        file = std::move(stored->file);
        generation = stored->generation;
    }
    // Before the reading state may renew some.
    StoredCacheValidators storedValidators = storedCacheValidators(file);
    const bool readingStateApart = applyReadingStateFile(file, generation);
    ContentState content = loadedContent(file, decoder_, loading);
    adoptContent(std::move(file), std::move(content));
    needsStarterChannels_ = !stored;
    // The local file has been moved from by now, so the writer is given the adopted one.
    writer_->adoptLoaded(generation, file_, readingStateApart, std::move(storedValidators));
}

// Returns true only when a separately kept reading state was applied. A state that is damaged or
// does not fit costs no more than itself: it is logged and set aside, and loading goes on with the
// Channels file. Failing to set it aside is logged as well and does not stop the load.
bool ChannelInstallationLibrary::applyReadingStateFile(InstallationFile& file,
                                                       const std::optional<QUuid>& generation) {
    if (!storage_->keepsReadingStateApart()) {
        return false;
    }
    QString reason;
    try {
        const std::optional<QByteArray> bytes = storage_->loadReadingState();
        if (!bytes) {
            return false;
        }
        const LibraryReadingState state = LibraryReadingState::decodedData(*bytes);
        // A state of another generation is refused without comparing its contents. The comparison
        // with the file comes before applyTo, so a state that does not fit is not applied.
        const std::optional<QString> mismatch =
            generation == state.generation
                ? state.mismatch(file)
                : std::optional(u"it belongs to another generation of the Channels file"_s);
        if (!mismatch) {
            state.applyTo(file);
            return true;
        }
        reason = *mismatch;
    } catch (const DescribedError& error) {
        reason = u"it is damaged ("_s + error.errorDescription() + u')';
    } catch (const std::exception& error) {
        reason = u"it is damaged ("_s + QString::fromUtf8(error.what()) + u')';
    }
    qWarning("The saved reading state was set aside, since %s; the Channels file is kept.",
             qUtf8Printable(reason));
    try {
        storage_->setReadingStateAside();
    } catch (const std::exception& error) {
        qWarning("The saved reading state could not be set aside: %s", error.what());
    }
    return false;
}

ChannelInstallationLibrary::ContentState ChannelInstallationLibrary::loadedContent(
    InstallationFile& file, const ChannelManifestDecoder& decoder, ContentLoading loading) {
    // Tested first, so that nothing in a file of another version is completed or interpreted.
    if (file.version != InstallationFile::currentVersion) {
        invalidStorage(u"unsupported storage version"_s);
    }
    // Has to come before checkMembership, which reads the membership without testing that it is
    // there.
    const bool completed = completeMembership(file);
    checkMembership(file);
    ContentState content = loading == ContentLoading::deferred ? deferredContent(file, decoder)
                                                               : checkedContent(file, decoder);
    // Newly made records count as a repair, so that they are known to be unwritten even if nothing
    // else changed.
    content.repaired |= completed;
    return content;
}

// Judges an archive by building a library over its bytes and dropping it again. Whatever the
// constructor throws reaches the caller, and a plain return means that the archive loaded.
void ChannelInstallationLibrary::checkArchivedFile(const QByteArray& data,
                                                   std::shared_ptr<ChannelHTTPClient> client) {
    const ChannelInstallationLibrary archived(
        std::make_unique<ArchivedInstallationStorage>(data), std::move(client),
        ChannelManifestDecoder(ChannelClientLimits::standard()),
        [] { return SystemChannelRefreshClock().now(); });
}

void ChannelInstallationLibrary::checkRefreshSchedule(const ChannelRefreshScheduleState& schedule) {
    const auto finiteOrAbsent = [](const std::optional<Instant>& instant) {
        return !instant || instant->isFinite();
    };
    // A failure count from 0 to 20 passes, while -1 or 21 is refused. The next attempt must have a
    // finite time, whereas the three other times may be absent but not infinite.
    if (schedule.failureCount < 0 || schedule.failureCount > 20 ||
        !schedule.nextAttemptAt.isFinite() || !finiteOrAbsent(schedule.hostRetryAt) ||
        !finiteOrAbsent(schedule.nextAttemptPlannedAt) ||
        !finiteOrAbsent(schedule.hostRetryAskedAt)) {
        invalidStorage(u"invalid refresh schedule"_s);
    }
}

// Decodes in parallel but judges in stored order, so the error is the same as if one Channel were
// checked after the other. If the first Channel's manifest is broken and the second repeats its
// id, the manifest's error is thrown. The loop never reaches an entry that was skipped, because an
// earlier one throws before it.
ChannelInstallationLibrary::ContentState
ChannelInstallationLibrary::checkedContent(InstallationFile& file,
                                           const ChannelManifestDecoder& decoder) {
    std::vector<ManifestCheck> checks = checkedManifests(file.channels, decoder);
    ContentState content;
    IDSet seen;
    for (std::size_t index = 0; index < file.channels.size(); ++index) {
        InstalledChannel& channel = file.channels[index];
        checkStoredChannel(channel, seen);
        content.displayedManifestURLs.insert_or_assign(channel.id, channel.displayedManifestURL());
        const ManifestCheck& check = checks[index];
        if (check.error) {
            std::rethrow_exception(check.error);
        }
        content.repaired |= repairLoadedChannel(channel, *check.snapshot, check.fingerprints);
        content.snapshots.emplace(channel.id, check.snapshot);
    }
    // Needs the snapshots of all Channels, so it comes after the loop.
    content.repaired |= repairActiveLocation(file, content.snapshots);
    return content;
}

// Checks only what needs no decoding and lists every installed Channel as unchecked, with no
// snapshots yet. The repairs that depend on a manifest wait for adoptManifestCheck.
ChannelInstallationLibrary::ContentState
ChannelInstallationLibrary::deferredContent(InstallationFile& file,
                                            const ChannelManifestDecoder& decoder) {
    try {
        IDSet seen;
        for (const InstalledChannel& channel : file.channels) {
            checkStoredChannel(channel, seen);
        }
    } catch (...) {
        // A full check throws what a check of one Channel after the other meets first, which
        // may be an earlier Channel's manifest.
        return checkedContent(file, decoder);
    }
    ContentState content;
    for (const InstalledChannel& channel : file.channels) {
        content.displayedManifestURLs.insert_or_assign(channel.id, channel.displayedManifestURL());
        content.uncheckedChannels.insert(channel.id);
    }
    // A location inside an installed Channel is kept as stored until that Channel's check is
    // adopted, which repairs it.
    if (!file.activeLocation || file.channel(file.activeLocation->channelID) == nullptr) {
        // The empty snapshots do no harm here: the location is absent or outside the installed
        // Channels, so the membership alone decides.
        content.repaired = repairActiveLocation(file, content.snapshots);
    }
    return content;
}

// Replaces everything that was derived from the previous file. The file and the content must
// belong together, since the content was built from that file and its repairs were made in it.
void ChannelInstallationLibrary::adoptContent(InstallationFile file, ContentState content) {
    // An installation that began before this finds another generation when it resumes and ends as
    // cancelled.
    contentGeneration_ = QUuid::createUuid();
    contentDiscardGenerations_.clear();
    refreshGenerations_.clear();
    responseGuidance_.clear();
    snapshots_ = std::move(content.snapshots);
    displayedSnapshots_ = snapshots_;
    displayedManifestURLs_ = std::move(content.displayedManifestURLs);
    uncheckedChannels_ = std::move(content.uncheckedChannels);
    deferredCheck_.reset();
    // A finishLoadingActiveChannel still waiting on the old check compares this pointer afterwards
    // and returns without adopting anything.
    activeCheck_.reset();
    // Assigned and not combined, since earlier unwritten repairs belonged to the file being
    // replaced.
    repairsUnwritten_ = content.repaired;
    file_ = std::move(file);
    fileRevision_ = nextFileRevision();
}

void ChannelInstallationLibrary::adoptManifestCheck(const QUuid& channelID,
                                                    const ManifestCheck& check) {
    // Unchecked Channels never have a commit in flight (a commit checks them all first), so the
    // repair lands in the file that stays.
    Q_ASSERT(!pendingCommit_);
    // Thrown before anything changes, so the Channel stays unchecked and a later call can check it
    // again.
    if (check.error) {
        std::rethrow_exception(check.error);
    }
    uncheckedChannels_.erase(channelID);
    if (InstalledChannel* channel = file_.channel(channelID)) {
        repairsUnwritten_ |= repairLoadedChannel(*channel, *check.snapshot, check.fingerprints);
    }
    snapshots_.insert_or_assign(channelID, check.snapshot);
    displayedSnapshots_.insert_or_assign(channelID, check.snapshot);
    // A deferred load left this location as stored. It can be repaired only now that snapshots_
    // has the Channel, otherwise it would lose its view.
    if (file_.activeLocation && file_.activeLocation->channelID == channelID) {
        repairsUnwritten_ |= repairActiveLocation(file_, snapshots_);
    }
}

// The two vectors match by index. An error leaves the loop as an exception, with the Channels
// before it already adopted and those after it still unchecked.
void ChannelInstallationLibrary::adoptManifestChecks(const std::vector<InstalledChannel>& channels,
                                                     const std::vector<ManifestCheck>& checks) {
    for (std::size_t index = 0; index < channels.size(); ++index) {
        // Whatever was checked meanwhile, on demand or by another pass, stays as it is; a Channel
        // after a failed one was not checked.
        const ManifestCheck& check = checks[index];
        if (uncheckedChannels_.contains(channels[index].id) && (check.snapshot || check.error)) {
            adoptManifestCheck(channels[index].id, check);
        }
    }
}

// Decodes on the calling thread, for a caller that cannot wait for the background pass. It does
// nothing for a Channel that is not installed or already checked, and throws the manifest's error
// if the check fails. A background result that comes in later for the same Channel is ignored,
// because its id is no longer listed as unchecked.
void ChannelInstallationLibrary::checkDeferredChannel(const QUuid& channelID) {
    const InstalledChannel* channel = file_.channel(channelID);
    if (channel == nullptr || !uncheckedChannels_.contains(channelID)) {
        return;
    }
    adoptManifestCheck(channelID, checkedManifest(*channel, decoder_));
}

std::shared_ptr<const ChannelInstallationLibrary::DeferredCheck>
ChannelInstallationLibrary::startCheck(std::vector<InstalledChannel> channels) const {
    auto check = std::make_shared<DeferredCheck>();
    check->channels = std::move(channels);
    // The pool reads its own copy of the Channels, which the main thread never changes.
    std::shared_ptr<const DeferredCheck> reading = check;
    // Captures the shared check and a copy of the decoder but not the library, so the work does
    // not depend on the library living on.
    const auto checking = [reading, decoder = decoder_] {
        return checkedManifests(reading->channels, decoder);
    };
    // Written while the worker may already be running, which is possible because the worker reads
    // only the channels.
    check->checks = runOnWorkerThread(checking);
    return check;
}

std::shared_ptr<const ChannelInstallationLibrary::DeferredCheck>
ChannelInstallationLibrary::deferredCheck() {
    // One pass serves all callers until it is adopted or a reload drops it, so the same manifests
    // are not decoded once for each caller.
    if (!deferredCheck_) {
        deferredCheck_ = startCheck(channelsAmong(file_, uncheckedChannels_));
    }
    return deferredCheck_;
}

// Gives the active Channel a check of its own, so that showing it waits for one manifest and not
// for all. After an immediate load nothing is unchecked, so nothing starts.
void ChannelInstallationLibrary::startActiveCheck() {
    const InstalledChannel* active =
        file_.activeLocation ? file_.channel(file_.activeLocation->channelID) : nullptr;
    if (active != nullptr && uncheckedChannels_.contains(active->id)) {
        activeCheck_ = startCheck({*active});
    }
}

// The caller must hold its own reference to the check, since the reset may drop the library's.
void ChannelInstallationLibrary::adoptDeferredCheck(const DeferredCheck& check) {
    // Let go before adopting, which may throw. The next deferredCheck then starts a new pass and
    // does not return the failed one. If two callers waited for the same pass, the second finds
    // the Channels checked and adopts nothing.
    if (deferredCheck_.get() == &check) {
        deferredCheck_.reset();
    }
    adoptManifestChecks(check.channels, check.checks.result());
}

QCoro::Task<void> ChannelInstallationLibrary::finishLoadingActiveChannel() {
    const std::shared_ptr<const DeferredCheck> check = activeCheck_;
    if (!check) {
        co_return;
    }
    // Taken before the wait, because the library may be destroyed during it. From there on members
    // are reached through the locked pointer.
    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    co_await check->checks;
    const std::shared_ptr<ChannelInstallationLibrary> library = alive.lock();
    if (!library) {
        throw TaskCancelledError();
    }
    // Another caller has dealt with this check meanwhile, or a reload has dropped it.
    if (library->activeCheck_ != check) {
        co_return;
    }
    // Cleared for a failed check too, so that a later call returns at once. The result has a
    // single entry, as startActiveCheck passes one Channel.
    library->activeCheck_.reset();
    // A failing Channel stays unchecked: finishLoading checks it again with the others, so that
    // the error is the one a check in stored order meets first.
    if (!check->checks.result().front().error) {
        library->adoptManifestChecks(check->channels, check->checks.result());
    }
}

// Adopts the active Channel first, then waits for the rest in one pass. An invalid manifest
// surfaces here as an exception, which with deferred loading is after the constructor has
// returned.
QCoro::Task<void> ChannelInstallationLibrary::finishLoading() {
    // A named task: g++ 12 destroys temporaries built inside a co_await twice.
    QCoro::Task<void> active = finishLoadingActiveChannel();
    co_await std::move(active);
    // If the library went away during the wait above, the task has already ended with
    // TaskCancelledError.
    if (uncheckedChannels_.empty()) {
        co_return;
    }
    const std::weak_ptr<ChannelInstallationLibrary> alive = lifetime_;
    // Asked for only now, so a pass started here leaves out the active Channel if its own check
    // succeeded.
    const std::shared_ptr<const DeferredCheck> check = deferredCheck();
    co_await check->checks;
    const std::shared_ptr<ChannelInstallationLibrary> library = alive.lock();
    if (!library) {
        throw TaskCancelledError();
    }
    library->adoptDeferredCheck(*check);
}

} // namespace orrisweave
