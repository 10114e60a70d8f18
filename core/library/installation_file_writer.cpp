/*
 * Puts copies of the library on disk from one background thread, started on demand. writeBehind
 * leaves its copy in waiting_ and commit in commit_; run() takes what is due, a commit first,
 * while flush() writes on the caller's thread. A write saves the whole file under a new generation
 * (a fold), or just the reading state apart, to be folded in later. mutex_ guards the shared state
 * but is open during disk work, when writing_ keeps a second save out. Sequence numbers counted by
 * handedOver_ tie copies to waiters: writing number n answers the waiters up to n.
 */
#include "core/library/installation_file_writer.h"

#include "core/library/library_file_guard.h"
#include "core/model/file_error.h"

#include <QtGlobal>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orrisweave {

namespace {

// Ends `promise` with `result`. Handed a bare nullptr, QPromise::addResult would pick
// QFutureInterface's `reportResult(const T*)` and store a null result pointer, which result()
// then reads through; an exception_ptr always goes in by value.
void finishWith(QPromise<std::exception_ptr>& promise, std::exception_ptr result) {
    promise.addResult(std::move(result));
    promise.finish();
}

constexpr const char* storageFileNotWritten = "The Channels file could not be written";
constexpr const char* readingStateFileNotWritten = "The reading-state file could not be written";

// Logs "`what`: the error's message".
void logFailure(const std::exception_ptr& failure, const char* what) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        qWarning("%s: %s", what, error.what());
    } catch (...) {
        qWarning("%s.", what);
    }
}

// Whether `error` says the reading-state file's folder takes no files at all (a read-only
// folder whose library file is a link to a disk that takes them): the whole file, which holds
// the reading state as well, is written instead.
bool refusesEveryFile(const FileError& error) {
    return error.code() == FileError::Code::fileWriteNoPermission ||
           error.code() == FileError::Code::fileWriteVolumeReadOnly;
}

// Whether `failure` refused a save over another program's file after setting the view aside:
// writing the same view again would only be refused again.
bool setViewAside(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ReplacedLibraryFileError& error) {
        return !error.setAsidePath().isEmpty();
    } catch (...) {
        return false;
    }
}

} // namespace

InstallationFileWriter::InstallationFileWriter(ChannelInstallationStorage& storage)
    : InstallationFileWriter(storage, Timing{}) {}

InstallationFileWriter::InstallationFileWriter(ChannelInstallationStorage& storage, Timing timing)
    : storage_(storage), timing_(timing) {}

InstallationFileWriter::~InstallationFileWriter() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so that the thread cannot test it, find it false and begin to wait
        // just after the notification has passed.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Whoever still waits hears that it was not written.
    Lock lock(mutex_);
    finishWaiters(handedOver_, failure_ ? failure_
                                        : std::make_exception_ptr(std::runtime_error(
                                              "The Channels file was closed before it was "
                                              "written.")));
}

// Takes what was loaded as the state of the disk, against which later failures and folds are
// measured. Without a generation nothing can be written apart, so the next write saves the whole
// file.
void InstallationFileWriter::adoptLoaded(std::optional<QUuid> generation,
                                         const InstallationFile& loaded, bool readingStateApart,
                                         StoredCacheValidators stored) {
    const std::lock_guard lock(mutex_);
    generation_ = generation;
    storedValidators_ = std::move(stored);
    durable_ = LibraryReadingState::of(loaded, generation.value_or(QUuid()));
    // The loaded view already has the separate reading state merged in. It is kept so that a fold
    // can bring the storage file up to date even if no further change arrives.
    unfolded_ = readingStateApart ? std::make_shared<const InstallationFile>(loaded) : nullptr;
    unfoldedReading_ = readingStateApart;
    if (readingStateApart) {
        // What reading state the storage file itself holds cannot be told from the merged view;
        // left empty, holdsReadingSinceFold answers true.
        foldedReading_.reset();
    } else {
        foldedReading_ = durable_->readingOnly();
    }
    lastFold_ = Clock::now();
}

void InstallationFileWriter::writeBehind(std::shared_ptr<const InstallationFile> file) {
    {
        const std::lock_guard lock(mutex_);
        if (refusal_) {
            return;
        }
        // The time is that of the first copy waiting, not the latest, so a steady stream of
        // changes cannot put the write off for ever.
        if (!waiting_) {
            waitingSince_ = Clock::now();
        }
        waiting_ = std::move(file);
        // If copies 1, 2 and 3 arrive before a write, only 3 is written, and written_ then becomes
        // 3, which answers those who waited for 1 or 2 as well.
        waitingSequence_ = ++handedOver_;
        if (!thread_.joinable()) {
            startThread();
        }
    }
    changed_.notify_all();
}

// Writes on the calling thread and asks for a whole file, so reading state kept apart ends up in
// the storage file too. Throws the failure of the write, or the refusal.
void InstallationFileWriter::flush() {
    Lock lock(mutex_);
    changed_.wait(lock, [this] { return !writing_; });
    if (refusal_) {
        std::rethrow_exception(refusal_);
    }
    std::shared_ptr<const InstallationFile> file;
    std::uint64_t sequence = written_;
    if (waiting_) {
        file = std::move(waiting_);
        sequence = waitingSequence_;
    } else if (failed_) {
        file = std::move(failed_);
        sequence = failedSequence_;
    } else {
        // Nothing is unwritten, but reading state may still lie apart. The pointer is copied, not
        // moved: unfolded_ has to outlast a failed fold and is cleared by adoptFold.
        file = unfolded_;
    }
    waiting_.reset();
    // A failed copy that was not picked is older than the waiting one and must not be written
    // after it.
    failed_.reset();
    if (!file) {
        return;
    }
    const std::exception_ptr failure = write(lock, std::move(file), sequence, true);
    // The background thread may be waiting for writing_ to fall.
    changed_.notify_all();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool InstallationFileWriter::hasUnwrittenChanges() {
    const std::lock_guard lock(mutex_);
    // Reading state that is written but not yet folded does not count: it is on disk already.
    return waiting_ || writing_ || failed_ || commit_;
}

QFuture<std::exception_ptr> InstallationFileWriter::whenWritten() {
    auto promise = std::make_shared<QPromise<std::exception_ptr>>();
    promise->start();
    QFuture<std::exception_ptr> future = promise->future();
    {
        const std::lock_guard lock(mutex_);
        // A null result means written. With nothing outstanding, refusal_ is null unless writes
        // are refused, so it serves as the answer in both cases.
        if (written_ >= handedOver_ || refusal_) {
            finishWith(*promise, refusal_);
            return future;
        }
        // A waiter also makes writeDueCopy skip the gather delay and the pause before a retry.
        waiters_.push_back({handedOver_, std::move(promise)});
        if (!thread_.joinable()) {
            startThread();
        }
    }
    changed_.notify_all();
    return future;
}

// Replaces whatever is unwritten with `file` and holds later copies back until release(). One
// commit at a time may be pending.
InstallationFileWriter::CommitTicket
InstallationFileWriter::commit(std::shared_ptr<const InstallationFile> file) {
    CommitTicket ticket;
    {
        const std::lock_guard lock(mutex_);
        Q_ASSERT(!commit_);
        if (refusal_) {
            auto refused = std::make_shared<QPromise<std::exception_ptr>>();
            refused->start();
            ticket.written = refused->future();
            finishWith(*refused, refusal_);
            return ticket;
        }
        ticket.replacedUnwritten = waiting_ || writing_ || failed_;
        waiting_.reset();
        failed_.reset();
        commit_ = std::move(file);
        // No new number is taken: the commit stands for everything handed over so far, so its
        // success answers those waiters too.
        commitSequence_ = handedOver_;
        commitPromise_ = std::make_shared<QPromise<std::exception_ptr>>();
        commitPromise_->start();
        ticket.written = commitPromise_->future();
        // Copies handed over from here on may lack the commit's change, and writing one would undo
        // it on disk. They gather in waiting_ until release().
        holding_ = true;
        if (!thread_.joinable()) {
            startThread();
        }
    }
    changed_.notify_all();
    return ticket;
}

void InstallationFileWriter::release() {
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

void InstallationFileWriter::discardUnwritten(const std::exception_ptr& reason) {
    Lock lock(mutex_);
    // writeCommit clears commit_ and sets writing_ without opening the mutex between them, so a
    // commit in progress cannot slip past this test.
    changed_.wait(lock, [this] { return !writing_ && !commit_; });
    waiting_.reset();
    failed_.reset();
    unfolded_.reset();
    unfoldedReading_ = false;
    failure_ = nullptr;
    failing_ = false;
    retryDelay_ = std::chrono::milliseconds(0);
    // Counts all that was dropped as dealt with, so that a later whenWritten() does not wait for
    // copies nobody will write.
    written_ = handedOver_;
    finishWaiters(handedOver_, reason);
}

void InstallationFileWriter::refuseWrites(const std::exception_ptr& reason) {
    discardUnwritten(reason);
    const std::lock_guard lock(mutex_);
    // From here on writeBehind drops its copies, and flush, whenWritten and commit answer with
    // this reason.
    refusal_ = reason;
}

// Called with mutex_ held. The new thread locks the mutex first, so it sees nothing until the
// caller has finished its change.
void InstallationFileWriter::startThread() {
    thread_ = std::thread([this] { run(); });
}

// The order of the tests matters: a commit goes before any copy, and both go before stopping_, so
// closing still writes a pending commit and a waiting copy that is not held. After each write the
// loop starts over, since the state may have changed while the mutex was open.
void InstallationFileWriter::run() {
    Lock lock(mutex_);
    for (;;) {
        if (writing_) {
            changed_.wait(lock); // the owner saves
            continue;
        }
        if (commit_) {
            writeCommit(lock);
            continue;
        }
        std::optional<Clock::time_point> wakeAt;
        if (writeDueCopy(lock, wakeAt)) {
            continue;
        }
        if (stopping_) {
            return; // a held copy lacks a commit's change and is never written
        }
        if (wakeAt) {
            changed_.wait_until(lock, *wakeAt);
        } else {
            changed_.wait(lock);
        }
    }
}

// Writes at most one copy and returns true if it did, whether or not the write succeeded. On
// false, `wakeAt` is set if a copy will fall due by time alone.
bool InstallationFileWriter::writeDueCopy(Lock& lock, std::optional<Clock::time_point>& wakeAt) {
    if (holding_) {
        return false;
    }
    // Someone waits for the disk, or the writer ends: no gathering, no pause.
    const bool urgent = !waiters_.empty() || stopping_;
    const Clock::time_point now = Clock::now();
    std::shared_ptr<const InstallationFile> file;
    std::uint64_t sequence = written_;
    bool fold = false;
    if (waiting_) {
        // Later copies replace this one meanwhile; the delay counts from the first.
        if (!urgent && now < waitingSince_ + timing_.gatherDelay) {
            wakeAt = waitingSince_ + timing_.gatherDelay;
            return false;
        }
        file = std::move(waiting_);
        sequence = waitingSequence_;
        waiting_.reset();
    } else if (stopping_) {
        return false;
    } else if (failed_) {
        if (!urgent && now < retryAt_) {
            wakeAt = retryAt_;
            return false;
        }
        file = std::move(failed_);
        sequence = failedSequence_;
        failed_.reset();
    } else if (unfolded_ && unfoldedReading_) {
        // Waiters do not hasten this: the reading state is already on disk, and only its move into
        // the storage file is outstanding.
        if (now < lastFold_ + timing_.foldInterval) {
            wakeAt = lastFold_ + timing_.foldInterval;
            return false;
        }
        file = unfolded_;
        fold = true;
    } else {
        return false;
    }
    write(lock, std::move(file), sequence, fold);
    changed_.notify_all();
    return true;
}

// Called with the mutex held and returns with it held, but opens it for the disk work. Tries the
// form that is due, falls back to the other where that can help, and then records the outcome,
// which may call the status handler.
std::exception_ptr InstallationFileWriter::write(Lock& lock,
                                                 std::shared_ptr<const InstallationFile> file,
                                                 std::uint64_t sequence, bool fold) {
    const bool canWriteApart = storage_.keepsReadingStateApart() && generation_.has_value();
    // Once the interval is over, an ordinary write takes the fold along, provided the reading
    // state differs from what the storage file holds.
    const bool foldDue =
        Clock::now() >= lastFold_ + timing_.foldInterval && holdsReadingSinceFold(*file);
    const bool whole = !canWriteApart || fold || foldDue;
    // Copied under the mutex, because the lambdas below run while it is open.
    const std::optional<QUuid> generation = generation_;
    const StoredCacheValidators storedValidators = storedValidators_;
    writing_ = true;
    lock.unlock();
    std::optional<QUuid> newGeneration;
    std::exception_ptr failure;
    bool wholeFailed = false;
    // What the failure, if any, could not write: the log names that file, which is not always
    // the storage file.
    const char* failedWrite = storageFileNotWritten;
    // False when the reading state is too large to be kept apart, or its folder takes no file.
    const auto saveApart = [&] {
        const QByteArray bytes =
            LibraryReadingState::of(*file, *generation, storedValidators).encodedData();
        if (bytes.size() > LibraryReadingState::largestSize) {
            return false;
        }
        // Names the reading-state file only during its own save. The paths that go on to the whole
        // file set the name back, so that a later failure is logged under the right file.
        failedWrite = readingStateFileNotWritten;
        try {
            storage_.saveReadingState(bytes);
        } catch (const FileError& error) {
            if (!refusesEveryFile(error)) {
                throw;
            }
            failedWrite = storageFileNotWritten;
            return false;
        } catch (const ReplacedLibraryFileError& error) {
            // Another program's file is in place: the whole view is set aside by the save of
            // the whole file, which is refused too.
            if (!error.setAsidePath().isEmpty()) {
                throw;
            }
            failedWrite = storageFileNotWritten;
            return false;
        }
        failedWrite = storageFileNotWritten;
        return true;
    };
    const auto saveFolded = [&] {
        // The new generation cuts the storage file off from a reading-state file written for the
        // old one. It is adopted only after the save returns, so a save that throws leaves the old
        // pair in force.
        const QUuid next = QUuid::createUuid();
        storage_.save(file->encodedData(next));
        newGeneration = next;
    };
    try {
        if (!whole) {
            if (!saveApart()) {
                saveFolded();
            }
        } else {
            try {
                saveFolded();
            } catch (...) {
                // The reading state is safe apart as well; the fold is tried again later.
                if (!canWriteApart || setViewAside(std::current_exception())) {
                    throw;
                }
                logFailure(std::current_exception(), storageFileNotWritten);
                wholeFailed = true;
            }
            // If the state cannot be kept apart either, the whole file is tried once more, and
            // this time its failure is the failure of the write.
            if (wholeFailed && !saveApart()) {
                saveFolded();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Only after the whole file is saved: removed earlier, the reading state would be lost if that
    // save failed.
    if (newGeneration) {
        removeReadingStateFile();
    }
    lock.lock();
    writing_ = false;
    if (newGeneration) {
        adoptFold(*newGeneration, *file);
    } else if (!failure) {
        unfolded_ = file;
        // If the reading state is back to what the storage file holds, the timer has nothing to
        // fold; flush() still writes the copy whole.
        unfoldedReading_ = holdsReadingSinceFold(*file);
        if (wholeFailed) {
            // Puts the next attempt a full interval away. Otherwise the fold would still be due,
            // and run() would repeat it at once.
            lastFold_ = Clock::now();
        }
    }
    if (failure) {
        recordFailure(lock, file, sequence, failure, failedWrite);
    } else {
        recordSuccess(lock, *file, sequence);
    }
    return failure;
}

// The commit's way of writing: always the whole file, with no fallback to the separate reading
// state, which a commit's change may not fit into.
std::exception_ptr InstallationFileWriter::saveWholeUnlocked(Lock& lock,
                                                             const InstallationFile& file) {
    writing_ = true;
    lock.unlock();
    const QUuid next = QUuid::createUuid();
    std::exception_ptr failure;
    try {
        storage_.save(file.encodedData(next));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        removeReadingStateFile();
    }
    lock.lock();
    writing_ = false;
    if (!failure) {
        adoptFold(next, file);
    }
    return failure;
}

void InstallationFileWriter::removeReadingStateFile() {
    if (!storage_.keepsReadingStateApart()) {
        return;
    }
    // One left behind belongs to the old generation, which loading sets aside.
    try {
        storage_.removeReadingState();
    } catch (...) {
        logFailure(std::current_exception(), "The old reading state could not be removed");
    }
}

void InstallationFileWriter::adoptFold(const QUuid& generation, const InstallationFile& file) {
    generation_ = generation;
    storedValidators_ = storedCacheValidators(file);
    lastFold_ = Clock::now();
    unfolded_.reset();
    unfoldedReading_ = false;
    foldedReading_ = LibraryReadingState::of(file, QUuid()).readingOnly();
}

// An unknown folded state counts as different, so that a fold is made rather than missed.
bool InstallationFileWriter::holdsReadingSinceFold(const InstallationFile& file) const {
    return !foldedReading_ ||
           LibraryReadingState::of(file, QUuid()).readingOnly() != *foldedReading_;
}

void InstallationFileWriter::recordSuccess(Lock& lock, const InstallationFile& file,
                                           std::uint64_t sequence) {
    written_ = std::max(written_, sequence);
    durable_ = LibraryReadingState::of(file, QUuid());
    // A waiting copy is written ahead of a failed one, so failed copy 4 may still be here when
    // copy 5 succeeds; it is out of date then.
    if (failed_ && failedSequence_ <= sequence) {
        failed_.reset();
    }
    failure_ = nullptr;
    retryDelay_ = std::chrono::milliseconds(0);
    finishWaiters(written_, nullptr);
    // Reports an empty status once, when failures end, not after each success. It comes last
    // because report() opens the mutex.
    if (failing_ && !failed_) {
        failing_ = false;
        report(lock, Status{});
    }
}

void InstallationFileWriter::recordFailure(Lock& lock,
                                           const std::shared_ptr<const InstallationFile>& file,
                                           std::uint64_t sequence,
                                           const std::exception_ptr& failure, const char* what) {
    logFailure(failure, what);
    failure_ = failure;
    // A newer copy that waits, or a commit, supersedes this one; otherwise it is written again
    // after a pause, or with the next change. A view set aside is never written again.
    if (!waiting_ && !holding_ && !setViewAside(failure)) {
        failed_ = file;
        failedSequence_ = sequence;
    }
    // The pause doubles up to the limit: with a first delay of 1 s and a longest of 5 s it runs 1,
    // 2, 4, 5, 5 s. A success sets it back to zero.
    retryDelay_ = retryDelay_.count() == 0 ? timing_.firstRetryDelay
                                           : std::min(retryDelay_ * 2, timing_.longestRetryDelay);
    retryAt_ = Clock::now() + retryDelay_;
    // Waiters hear of the failure now, even if the copy is going to be retried.
    finishWaiters(sequence, failure);
    failing_ = true;
    Status status{failure, {}, {}};
    // Without a known state of the disk there is nothing to compare with, and both lists of
    // changes stay empty.
    if (durable_) {
        const LibraryReadingState unwritten = LibraryReadingState::of(*file, QUuid());
        status.unwrittenViewingState = unwritten.viewingChanges(*durable_);
        status.unwrittenSchedules = unwritten.scheduleChanges(*durable_);
    }
    report(lock, std::move(status));
}

void InstallationFileWriter::finishWaiters(std::uint64_t through,
                                           const std::exception_ptr& result) {
    // Moves those still waiting to the front in their order. With waiters at 2, 3 and 5 and
    // `through` 3, the one at 5 stays and the other two are answered.
    const auto finished =
        std::stable_partition(waiters_.begin(), waiters_.end(),
                              [&](const Waiter& waiter) { return waiter.sequence > through; });
    for (auto waiter = finished; waiter != waiters_.end(); ++waiter) {
        finishWith(*waiter->promise, result);
    }
    waiters_.erase(finished, waiters_.end());
}

void InstallationFileWriter::report(Lock& lock, Status status) {
    if (!statusHandler_) {
        return;
    }
    // Opened so that the handler can call back into the writer. The state may have changed on
    // return, so callers must not rely on what they read before.
    lock.unlock();
    statusHandler_(status);
    lock.lock();
}

void InstallationFileWriter::writeCommit(Lock& lock) {
    // Taken into locals before the mutex opens, since the next commit may fill these members while
    // this one is being saved.
    std::shared_ptr<const InstallationFile> file = std::move(commit_);
    commit_.reset();
    const std::uint64_t sequence = commitSequence_;
    const std::shared_ptr<QPromise<std::exception_ptr>> promise = std::move(commitPromise_);
    commitPromise_.reset();
    const std::exception_ptr failure = saveWholeUnlocked(lock, *file);
    // A failed commit is told to its own promise alone: it is not retried, and no status is
    // reported.
    if (!failure) {
        recordSuccess(lock, *file, sequence);
    }
    finishWith(*promise, failure);
    changed_.notify_all();
}

} // namespace orrisweave
