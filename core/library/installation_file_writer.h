#pragma once

#include "core/library/installation_file.h"
#include "core/library/installation_storage.h"
#include "core/library/library_reading_state.h"

#include <QFuture>
#include <QPromise>
#include <QUuid>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace orrisweave {

// Writes the storage file behind its owner's back, on a thread of its own, so that no change of
// reading state waits for the disk. The owner hands over immutable copies of the whole file; the
// writer writes the newest one, one save at a time: a copy handed over while a save is in flight
// waits, and a newer one replaces it. A copy is held back for `gatherDelay` before it is written,
// so that a burst of changes ends in one save, while a crash still loses no more than about the
// last second of reading state.
//
// A copy handed over costs what the reader changed: when the storage keeps reading state apart,
// only the copy's reading state is written, to the reading-state file, stamped with the
// generation of the storage file on disk. The reading state is folded into the storage file (the
// whole file written with a new generation, the reading-state file removed) at every commit and
// whole save, at a flush (quit, sleep), at most every `foldInterval` while reading goes on, and
// whenever there is no storage file of a known generation yet. What refreshes change alone
// (schedules, renewed validators; LibraryReadingState::readingOnly) waits for the next commit or
// flush: a background refresh every few minutes would otherwise rewrite every stored manifest
// as often, and losing it costs no more than a request.
//
// A write that fails is written again after a pause that doubles from `firstRetryDelay` up to
// `longestRetryDelay`, or at once with the next change; the status handler hears of each failure
// and of the success that ends them. A write refused because another program put its file in
// place, once this reader's view is set aside (ReplacedLibraryFileError), is not written again:
// the owner takes that file up.
//
// A commit is a copy whose save the owner waits for (a change of membership or content): it is
// written before anything handed over later, and until the owner releases the writer, the copies
// handed over meanwhile are held, not written, since they lack the commit's change.
//
// Threads: the owner's thread (the library's, the main thread) calls every member function; the
// writer's thread only reads the copies it was handed and calls the storage's saves. Never two
// saves at once: the owner's own save (flush) waits for the save in flight.
class InstallationFileWriter final {
public:
    struct Timing {
        std::chrono::milliseconds gatherDelay{500};
        std::chrono::milliseconds foldInterval{std::chrono::minutes(5)};
        std::chrono::milliseconds firstRetryDelay{1000};
        std::chrono::milliseconds longestRetryDelay{std::chrono::minutes(1)};
    };

    // How the writes behind the owner's back go.
    struct Status {
        // The error of the last write; null once a write succeeded.
        std::exception_ptr failure;
        // The Channels whose viewed marks, and whose refresh schedules, that write failed to
        // store.
        std::set<QUuid> unwrittenViewingState;
        std::set<QUuid> unwrittenSchedules;
    };
    // Called on the writer's thread, or on the owner's in flush, without the writer's lock held.
    using StatusHandler = std::function<void(const Status&)>;

    explicit InstallationFileWriter(ChannelInstallationStorage& storage);
    InstallationFileWriter(ChannelInstallationStorage& storage, Timing timing);
    // Writes what still waits, then ends the thread; a failing write is logged.
    ~InstallationFileWriter();

    InstallationFileWriter(const InstallationFileWriter&) = delete;
    InstallationFileWriter& operator=(const InstallationFileWriter&) = delete;

    // Set once, before anything is handed over.
    void setStatusHandler(StatusHandler handler) { statusHandler_ = std::move(handler); }
    // What the owner loaded: the storage file's generation (none without one), and the file
    // with any reading state applied from the reading-state file, `readingStateApart` then;
    // `stored` are the validators the storage file itself holds.
    void adoptLoaded(std::optional<QUuid> generation, const InstallationFile& loaded,
                     bool readingStateApart, StoredCacheValidators stored);

    // Queues the file to be written, replacing a copy that still waits.
    void writeBehind(std::shared_ptr<const InstallationFile> file);
    // Folds what is not in the storage file yet (a copy that waits, one whose write failed, or
    // reading state written apart) into it now, and returns once nothing waits or is in flight.
    // Throws the encoder's or the storage's error when that write failed; its copy is then kept
    // to be written again.
    void flush();
    // Whether a copy waits, is being written or failed to be written.
    bool hasUnwrittenChanges();
    // Finishes once everything handed over so far is on disk (in either file), with null, or
    // with the error of the write that failed to store it. A copy that waits is written at once.
    QFuture<std::exception_ptr> whenWritten();

    // What commit hands back: the future gives the save's error, null once the file is durable.
    struct CommitTicket {
        QFuture<std::exception_ptr> written;
        // A copy waited, was being written or had failed: the committed file holds its state,
        // which must be handed over again should the commit fail.
        bool replacedUnwritten = false;
    };
    // Queues `file`, which holds all the state that waits, to be encoded and saved whole on the
    // writer's thread after the save in flight, in place of the copy that waits; from now on
    // copies are held until release. The future finishes on the writer's thread. The owner
    // waits for it and releases the writer before it calls flush.
    CommitTicket commit(std::shared_ptr<const InstallationFile> file);
    // Ends the holding that commit began: the newest copy handed over is written behind.
    void release();

    // Drops every copy not on disk yet, once the save in flight is done, when the owner takes up
    // another file in place of its own (adoptLoaded follows); whoever waits for them hears
    // `reason`. No commit may be in flight.
    void discardUnwritten(const std::exception_ptr& reason);
    // From now on nothing is written: every commit, flush and wait ends with `reason`, and
    // copies handed over are dropped. For an owner whose file could not be taken up.
    void refuseWrites(const std::exception_ptr& reason);

private:
    using Clock = std::chrono::steady_clock;
    using Lock = std::unique_lock<std::mutex>;
    struct Waiter {
        std::uint64_t sequence;
        std::shared_ptr<QPromise<std::exception_ptr>> promise;
    };

    void run();
    // Writes the copy that is due, if any; otherwise says when one will be.
    bool writeDueCopy(Lock& lock, std::optional<Clock::time_point>& wakeAt);
    // Writes `file` (handed over as number `sequence`) with the lock released, marked as
    // writing: its reading state apart when it can be, else the whole file; with `fold` the whole
    // file first, and when only that fails, the reading state apart. Records the outcome and
    // returns the failure.
    std::exception_ptr write(Lock& lock, std::shared_ptr<const InstallationFile> file,
                             std::uint64_t sequence, bool fold);
    // Saves the whole file with a new generation with the lock released, marked as writing;
    // returns the failure.
    std::exception_ptr saveWholeUnlocked(Lock& lock, const InstallationFile& file);
    // After the whole file was written: the reading-state file goes, the generation is new.
    void removeReadingStateFile();
    void adoptFold(const QUuid& generation, const InstallationFile& file);
    // Whether `file` holds reading (not only refresh state) the storage file on disk lacks.
    bool holdsReadingSinceFold(const InstallationFile& file) const;
    // What follows a write's success or failure: the retry, the waiters, the status. `what`
    // says in the log which file could not be written.
    void recordSuccess(Lock& lock, const InstallationFile& file, std::uint64_t sequence);
    void recordFailure(Lock& lock, const std::shared_ptr<const InstallationFile>& file,
                       std::uint64_t sequence, const std::exception_ptr& failure, const char* what);
    void finishWaiters(std::uint64_t through, const std::exception_ptr& result);
    void report(Lock& lock, Status status);
    // Saves the queued commit with the lock released and finishes its promise.
    void writeCommit(Lock& lock);
    void startThread();

    ChannelInstallationStorage& storage_;
    const Timing timing_;
    StatusHandler statusHandler_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The newest copy not yet taken up by the writer's thread, its number, and since when a copy
    // has waited.
    std::shared_ptr<const InstallationFile> waiting_;
    std::uint64_t waitingSequence_ = 0;
    Clock::time_point waitingSince_;
    // The copy whose last write failed, its number and the write's error, and when to try again.
    std::shared_ptr<const InstallationFile> failed_;
    std::uint64_t failedSequence_ = 0;
    std::exception_ptr failure_;
    Clock::time_point retryAt_;
    std::chrono::milliseconds retryDelay_{0};
    // The newest copy whose reading state is on disk only in the reading-state file, and whether
    // it holds reading that the storage file on disk lacks, which is folded in after a while.
    std::shared_ptr<const InstallationFile> unfolded_;
    bool unfoldedReading_ = false;
    // The reading (LibraryReadingState::readingOnly) of the storage file on disk; none while it
    // is not known.
    std::optional<LibraryReadingState> foldedReading_;
    // The generation of the storage file on disk; none while it has none.
    std::optional<QUuid> generation_;
    // The validators the storage file on disk holds: a refresh that renewed others without new
    // content has them carried with the reading state.
    StoredCacheValidators storedValidators_;
    Clock::time_point lastFold_ = Clock::now();
    // The reading state on disk, which a failed write is compared with.
    std::optional<LibraryReadingState> durable_;
    // Copies are numbered as they are handed over; those through `written_` are on disk.
    std::uint64_t handedOver_ = 0;
    std::uint64_t written_ = 0;
    std::vector<Waiter> waiters_;
    bool failing_ = false;
    bool writing_ = false;
    // The commit not yet taken up by the writer's thread, and whether copies are held.
    std::shared_ptr<const InstallationFile> commit_;
    std::uint64_t commitSequence_ = 0;
    std::shared_ptr<QPromise<std::exception_ptr>> commitPromise_;
    bool holding_ = false;
    bool stopping_ = false;
    // Why nothing is written any more; null while writes go on.
    std::exception_ptr refusal_;
    std::thread thread_;
};

} // namespace orrisweave
