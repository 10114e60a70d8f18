#pragma once

#include "core/library/installation_file.h"
#include "core/library/installation_storage.h"

#include <QFuture>
#include <QPromise>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace orrisweave {

// Writes the storage file behind its owner's back, on a thread of its own, so that no change of
// reading state waits for the disk. The owner hands over immutable copies of the whole file; the
// writer encodes and saves the newest one, one save at a time: a copy handed over while a save is
// in flight waits, and a newer one replaces it. A copy is held back for `gatherDelay` before it
// is written, so that a burst of changes ends in one save: half a second by default, so that
// reading through a large library rewrites its file about once a second rather than several
// times, while a crash still loses no more than about the last second of reading state.
//
// A commit is a copy whose save the owner waits for (a change of membership or content): it is
// written before anything handed over later, and until the owner releases the writer, the copies
// handed over meanwhile are held, not written, since they lack the commit's change.
//
// Threads: the owner's thread (the library's, the main thread) calls every member function; the
// writer's thread only reads the copies it was handed and calls `storage.save`. The owner never
// saves through the storage while a save of the writer may be in flight: takeBack waits for it.
class InstallationFileWriter final {
public:
    explicit InstallationFileWriter(
        ChannelInstallationStorage& storage,
        std::chrono::milliseconds gatherDelay = std::chrono::milliseconds(500));
    // Writes what still waits, then ends the thread; a failing write is logged.
    ~InstallationFileWriter();

    InstallationFileWriter(const InstallationFileWriter&) = delete;
    InstallationFileWriter& operator=(const InstallationFileWriter&) = delete;

    // Queues the file to be written, replacing a copy that still waits.
    void writeBehind(std::shared_ptr<const InstallationFile> file);
    // Writes the copy that waits now, or retries one whose write failed, and returns once nothing
    // waits or is in flight. Throws the encoder's or the storage's error when that write failed;
    // its copy is then kept to be written again by the next flush.
    void flush();
    // Waits for the save in flight and takes back the copy not written yet (one waiting, or one
    // whose write failed), without writing it; null when there is none. The owner calls it before
    // saving a newer whole file itself, and queues the copy again when its own save fails.
    std::shared_ptr<const InstallationFile> takeBack();
    // Whether a copy waits, is being written or failed to be written.
    bool hasUnwrittenChanges();

    // What commit hands back: the future gives the save's error, null once the file is durable.
    struct CommitTicket {
        QFuture<std::exception_ptr> written;
        // A copy waited, was being written or had failed: the committed file holds its state,
        // which must be handed over again should the commit fail.
        bool replacedUnwritten = false;
    };
    // Queues `file`, which holds all the state that waits, to be encoded and saved on the
    // writer's thread after the save in flight, in place of the copy that waits; from now on
    // copies are held until release. The future finishes on the writer's thread. The owner
    // waits for it and releases the writer before it calls flush or takeBack.
    CommitTicket commit(std::shared_ptr<const InstallationFile> file);
    // Ends the holding that commit began: the newest copy handed over is written behind.
    void release();

private:
    void run();
    // Encodes and saves `file` with the lock released, marked as writing; returns the failure.
    std::exception_ptr save(std::unique_lock<std::mutex>& lock, const InstallationFile& file);
    // Encodes and saves `file` with the lock released; records a failure.
    void write(std::unique_lock<std::mutex>& lock, std::shared_ptr<const InstallationFile> file);
    // Saves the queued commit with the lock released and finishes its promise.
    void writeCommit(std::unique_lock<std::mutex>& lock);
    void startThread();

    ChannelInstallationStorage& storage_;
    const std::chrono::milliseconds gatherDelay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The newest copy not yet taken up by the writer's thread.
    std::shared_ptr<const InstallationFile> waiting_;
    // The copy whose last write failed, with that write's error.
    std::shared_ptr<const InstallationFile> failed_;
    std::exception_ptr failure_;
    bool writing_ = false;
    // The commit not yet taken up by the writer's thread, and whether copies are held.
    std::shared_ptr<const InstallationFile> commit_;
    std::shared_ptr<QPromise<std::exception_ptr>> commitPromise_;
    bool holding_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace orrisweave
