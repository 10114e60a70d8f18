/*
 * Keeps the library's in-memory file in step with what the writer stores. A change of reading
 * state replaces `file_` at once in adoptReadingState and is written afterwards; a commit goes
 * through startCommit to the writer, and settleCommit swaps in its file only after the write
 * succeeded. `readingRevision_` links the two paths: it tells settleCommit whether reading state
 * moved on in between. The coroutines wait for their turn with whenReadyForChange, then start and
 * finish a commit, holding only a weak pointer to the library across each wait.
 */
#include "core/library/installation_library.h"

#include "core/library/property_list.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/installation_error.h"

#include <QCoro/QCoroFuture>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The instants of a schedule as the storage file keeps them.
void bringToStoredForm(ChannelRefreshScheduleState& schedule) {
    schedule.nextAttemptAt = PropertyListSerialization::storedInstant(schedule.nextAttemptAt);
    // The three optional instants are converted in place through pointers; an empty one stays
    // empty.
    for (std::optional<Instant>* instant :
         {&schedule.hostRetryAt, &schedule.nextAttemptPlannedAt, &schedule.hostRetryAskedAt}) {
        if (*instant) {
            *instant = PropertyListSerialization::storedInstant(**instant);
        }
    }
}

// Converts the whole file each time one is about to be adopted, entries converted earlier
// included, so converting an instant twice must give the same result as converting it once.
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
    // An index by id spares a scan of the records for each ordered id. With the order B, A, C and
    // records A, B and a removed C, the result is B, A: an id without an active record is skipped,
    // and of two active records with one id the first counts.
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
    // Reports what the map holds now; unlike displayedSnapshot, this does not start the check of
    // an unchecked Channel.
    const auto found = displayedManifestURLs_.find(channelID);
    return found == displayedManifestURLs_.end() ? std::nullopt : std::optional(found->second);
}

ChannelSnapshotPtr ChannelInstallationLibrary::displayedSnapshot(const QUuid& channelID) const {
    return lookupSnapshot(channelID, displayedSnapshots_);
}

ChannelSnapshotPtr ChannelInstallationLibrary::lookupSnapshot(const QUuid& channelID,
                                                              const SnapshotMap& map) const {
    // The check comes before the lookup because adopting it can add the entry; `map` refers to the
    // member itself, so the search below sees it.
    if (uncheckedChannels_.contains(channelID)) {
        // Reading a Channel whose manifest deferred loading has not checked yet checks it now.
        // Only a library opened with deferred loading has such Channels, and none is const.
        const_cast<ChannelInstallationLibrary*>(this)->checkDeferredChannel(channelID);
    }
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
    // Being in the order is not enough, nor is an active record alone: both are needed, which is
    // the rule memberships() applies too.
    return std::find(order.begin(), order.end(), channelID) != order.end() &&
           std::any_of(records.begin(), records.end(), [&](const ChannelMembership& record) {
               return record.id == channelID && !record.isRemoved;
           });
}

ChannelInstallationLibrary::~ChannelInstallationLibrary() {
    // Set before settling, since a failed commit reaches noteSaveFailure, which must not start
    // taking up another file now.
    closing_ = true;
    try {
        // Applying the commit's change again or adopting it may throw, and an exception leaving a
        // destructor would end the program.
        settleCommit();
    } catch (const std::exception& error) {
        qWarning("The last change of the Channels could not be adopted: %s", error.what());
    }
}

quint64 ChannelInstallationLibrary::nextFileRevision() {
    // One counter serves all libraries in the process. The first call gives 1, so the initial
    // `fileRevision_` of 0 is never handed out.
    static std::atomic<quint64> revisions{0};
    return ++revisions;
}

void ChannelInstallationLibrary::receiveWriteStatus() {
    writer_->setStatusHandler([this](const WriteStatus& status) {
        // The receiver goes with the library, after the writer, and with it any report queued.
        QMetaObject::invokeMethod(
            writeStatusReceiver_.get(),
            [this, status] {
                // Stored before the callback runs, so that a callback reading writeStatus() sees
                // this report. Being queued, a report from flush arrives only on a later turn of
                // the event loop.
                writeStatus_ = status;
                if (writeStatusDidChange_) {
                    writeStatusDidChange_();
                }
                if (status.failure) {
                    noteSaveFailure(status.failure);
                }
            },
            Qt::QueuedConnection);
    });
}

void ChannelInstallationLibrary::adoptReadingState(InstallationFile newFile) {
    bringInstantsToStoredForm(newFile);
    file_ = std::move(newFile);
    fileRevision_ = nextFileRevision();
    needsStarterChannels_ = false;
    // Makes a commit in flight apply its change again to this newer state when it settles, instead
    // of replacing it with the older file it started from.
    ++readingRevision_;
    writer_->writeBehind(std::make_shared<const InstallationFile>(file_));
}

void ChannelInstallationLibrary::flush() {
    // The commit must be settled first, because that releases the writer, which its flush
    // requires. A failed commit write is kept in the outcome for the operation that made it, not
    // thrown here.
    settleCommit();
    writer_->flush();
}

std::shared_ptr<ChannelInstallationLibrary::CommitOutcome>
ChannelInstallationLibrary::startCommit(const FileChange& change, MemoryChange adopt) {
    // The changed copy must carry the repairs of every Channel's check.
    Q_ASSERT(!pendingCommit_ && uncheckedChannels_.empty());
    InstallationFile changed = file_;
    // Works on a copy, so if the change throws, nothing has been handed over and memory is as
    // before.
    change(changed);
    bringInstantsToStoredForm(changed);
    auto file = std::make_shared<const InstallationFile>(std::move(changed));
    const InstallationFileWriter::CommitTicket ticket = writer_->commit(file);
    auto outcome = std::make_shared<CommitOutcome>();
    outcome->written = ticket.written;
    // Both the written file and the change are kept: settleCommit adopts the first when
    // `readingRevision_` is still the one noted here, and otherwise applies the second again.
    pendingCommit_ = PendingCommit{ticket.replacedUnwritten, std::move(file),  change,
                                   std::move(adopt),         readingRevision_, outcome};
    return outcome;
}

void ChannelInstallationLibrary::settleCommit() {
    if (!pendingCommit_) {
        return;
    }
    PendingCommit commit = std::move(*pendingCommit_);
    // Moving from an optional leaves it engaged, so it needs the reset. Doing this first means
    // that `adopt` finds no commit in flight, and that an error below leaves none behind.
    pendingCommit_.reset();
    // Blocks only when the write is still in flight: the writer's thread finishes it alone.
    const std::exception_ptr failure = commit.outcome->written.result();
    // Marked before anything below can throw: an operation resuming later would otherwise call
    // settleCommit again and settle, or block on, a newer commit.
    commit.outcome->settled = true;
    commit.outcome->failure = failure;
    if (failure) {
        // The reading state the commit had taken over waits to be written again.
        if (commit.replacedUnwritten) {
            writer_->writeBehind(std::make_shared<const InstallationFile>(file_));
        }
        // Needed after a failure too, or copies handed over from now on would be held without end.
        writer_->release();
        noteSaveFailure(failure);
        return;
    }
    // Equal counts mean no reading state was adopted since the commit copied `file_`, so the
    // written file can be taken whole with nothing left to write.
    if (readingRevision_ == commit.readingRevision) {
        file_ = *commit.file;
    } else {
        // Reading state changed while the commit was written: the writer holds a copy without
        // the commit's change, which this one replaces.
        InstallationFile rebased = file_;
        // Suppose the commit adds a Channel at revision 3 and a location saved meanwhile makes it
        // 4: `file_` has the location but not the Channel, and applying the change here gives a
        // file with both.
        commit.change(rebased);
        bringInstantsToStoredForm(rebased);
        file_ = std::move(rebased);
        // Must come before the release. Released first, the writer could take up the held copy,
        // which lacks the commit's change, and write it over the committed file.
        writer_->writeBehind(std::make_shared<const InstallationFile>(file_));
    }
    fileRevision_ = nextFileRevision();
    needsStarterChannels_ = false;
    repairsUnwritten_ = false;
    writer_->release();
    // Runs last, when `file_` already holds the change and new copies can be written again.
    commit.adopt(*this);
}

std::shared_ptr<ChannelInstallationLibrary>
ChannelInstallationLibrary::resumed(const std::weak_ptr<ChannelInstallationLibrary>& alive,
                                    const TaskCancellationHandle& cancellation) {
    throwIfCancelled(cancellation);
    std::shared_ptr<ChannelInstallationLibrary> library = alive.lock();
    if (!library) {
        throw TaskCancelledError();
    }
    // The pointer shares `lifetime_`, whose deleter does nothing, so holding it does not keep the
    // library alive. Callers drop it before they suspend and lock the weak pointer again
    // afterwards.
    return library;
}

QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>>
ChannelInstallationLibrary::whenNoCommitInFlight(std::weak_ptr<ChannelInstallationLibrary> alive,
                                                 TaskCancellationHandle cancellation) {
    // Several operations may wait for the same commit, and the first to resume may start another
    // one, so the state is looked at afresh after each wait.
    for (;;) {
        std::shared_ptr<ChannelInstallationLibrary> library = resumed(alive, cancellation);
        if (!library->pendingCommit_) {
            co_return library;
        }
        const std::shared_ptr<CommitOutcome> earlier = library->pendingCommit_->outcome;
        // Kept across the wait, this pointer would let `alive` be locked even after the library
        // was destroyed.
        library.reset();
        co_await earlier->written;
        // Settled here unless its own operation or another one came first.
        const std::shared_ptr<ChannelInstallationLibrary> settling = alive.lock();
        // Without the test of `settled`, this could settle a later commit that is still being
        // written. A failure of the earlier commit is not thrown here, as it belongs to the
        // operation that made it.
        if (settling && !earlier->settled) {
            settling->settleCommit();
        }
    }
}

QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>>
ChannelInstallationLibrary::whenReadyForChange(std::weak_ptr<ChannelInstallationLibrary> alive,
                                               TaskCancellationHandle cancellation) {
    for (;;) {
        // A named task: g++ 12 destroys temporaries built inside a co_await twice.
        QCoro::Task<std::shared_ptr<ChannelInstallationLibrary>> waiting =
            whenNoCommitInFlight(alive, cancellation);
        std::shared_ptr<ChannelInstallationLibrary> library;
        library = co_await std::move(waiting);
        if (library->uncheckedChannels_.empty()) {
            co_return library;
        }
        if (library->activeCheck_) {
            // The Channel being read is being checked on its own: taken on first, never twice.
            QCoro::Task<void> active = library->finishLoadingActiveChannel();
            library.reset();
            co_await std::move(active);
            // Other operations may have run during the wait, so both conditions are tested again
            // from the start.
            continue;
        }
        // No commit starts while Channels are unchecked, so none is in flight once it is done.
        const std::shared_ptr<const DeferredCheck> check = library->deferredCheck();
        library.reset();
        co_await check->checks;
        library = resumed(alive, cancellation);
        // Throws the error of a failing manifest, which ends the waiting operation. Otherwise the
        // loop goes round once more, since a commit may have begun by the time this resumes.
        library->adoptDeferredCheck(*check);
    }
}

QCoro::Task<void>
ChannelInstallationLibrary::commitWhenFree(std::weak_ptr<ChannelInstallationLibrary> alive,
                                           CommitPreparation prepare) {
    std::shared_ptr<ChannelInstallationLibrary> library = co_await whenReadyForChange(alive, {});
    // Nothing suspends between the readiness above and startCommit, so what `prepare` checks still
    // holds when its plan is applied.
    std::optional<CommitPlan> plan = prepare(*library);
    if (!plan) {
        co_return;
    }
    const std::shared_ptr<CommitOutcome> outcome =
        library->startCommit(plan->change, std::move(plan->adopt));
    library.reset();
    co_await finishCommit(alive, outcome);
}

QCoro::Task<void>
ChannelInstallationLibrary::finishCommit(std::weak_ptr<ChannelInstallationLibrary> alive,
                                         std::shared_ptr<CommitOutcome> outcome) {
    co_await outcome->written;
    const std::shared_ptr<ChannelInstallationLibrary> library = alive.lock();
    if (!library) {
        // The destructor may have settled the commit already, so the change can be on disk
        // although the operation ends as cancelled.
        throw TaskCancelledError();
    }
    if (!outcome->settled) {
        library->settleCommit();
    }
    // Read only after settling, which is what fills in `failure`, whether it was done here, by
    // flush or by another waiting operation.
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
}

} // namespace orrisweave
