#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

namespace orrisweave {

// One reader per library: while a reader lives it holds an exclusive lock (flock) on the lock
// file in its storage folder, with its process id written in that file, so that a later start
// over the same folder can name it. The kernel drops the lock when the process ends, however it
// ends, so a crash leaves nothing to clean up. Main thread.
class StorageFolderLock final {
public:
    enum class State {
        // This process holds the folder until the lock is destroyed.
        held,
        // Another process holds it.
        heldElsewhere,
        // No lock file can be made in the folder (a read-only folder, say): there is nothing to
        // hold, and nothing that could be written there either. Also when something other than
        // a regular file (a pipe, a device) is in the lock file's place.
        unavailable,
    };

    // The file in the storage folder that is locked. It is never removed: removing it would let
    // a second start lock a new file while the first still holds the old one.
    static constexpr QStringView fileName = u"Orrisweave.lock";

    // Takes the lock on `folder` without waiting, creating the folder (with its parents) and the
    // lock file when they are missing.
    explicit StorageFolderLock(const QString& folder);
    // Releases the lock.
    ~StorageFolderLock();
    StorageFolderLock(const StorageFolderLock&) = delete;
    StorageFolderLock& operator=(const StorageFolderLock&) = delete;

    State state() const { return state_; }
    // The process holding the folder, as it wrote itself into the lock file; absent unless the
    // state is heldElsewhere and the file names a process.
    std::optional<qint64> holderProcessID() const { return holder_; }
    // What a start says when another process holds the folder: "Orrisweave is already running
    // for this library (process N)."
    QString alreadyRunningMessage() const;

private:
    void take(const QString& path);
    void writeProcessID();

    int descriptor_ = -1;
    State state_ = State::unavailable;
    std::optional<qint64> holder_;
};

// The lock on the storage folder of the installation library (resolveStorageDirectory). When the
// folder cannot be resolved, the lock is unavailable: opening the library reports why.
std::unique_ptr<StorageFolderLock> lockStorageFolder();

} // namespace orrisweave
