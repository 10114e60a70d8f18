#pragma once

#include "app/management/storage_folder_lock.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace orrisweave {

// One reader per library, whichever way its file is reached. A reader locks its storage folder
// (StorageFolderLock), so that a second reader over that folder is turned away whatever its
// library file leads to now (a link pointed elsewhere since the first start, a target's folder
// nothing can be written to); and, when the library file is a symbolic link to a file in another
// folder, that folder as well, so that storage folders linked to one library file exclude each
// other. The folders are taken in that order, each without waiting, so that of starts over
// folders linked to one file exactly one runs. Lock files made follow the library file's access
// (lockFileAccessFollowing), so that each user who may write a shared library may take its
// lock. A library file with more than one name (hard links) is refused: its names cannot be
// found from one another to lock them together, and a save, which puts a new file in place of
// one of them, would part them silently. Main thread.
class LibraryLock final {
public:
    // Takes the locks for the library file at `filePath`; an empty path is unavailable.
    explicit LibraryLock(const QString& filePath);
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // held when every folder is held (or read without a lock, readOnly, for the library file's
    // folder); otherwise the state of the first folder that was not.
    StorageFolderLock::State state() const;
    // Whether the library file's folder is read-only: its saves cannot be written.
    bool isFolderReadOnly() const;
    // Whether one of the folders cannot be read at all.
    bool isFolderUnreadable() const;
    // What a start says when another process holds one of the folders.
    QString alreadyRunningMessage() const;
    // What a start says when a lock is refused, or the library file has more than one name:
    // "Orrisweave can’t lock its library folder PATH: REASON"; empty unless refused.
    QString refusalMessage() const;
    // What a reader over an unreadable folder says at start.
    QString unreadableFolderMessage() const;

private:
    // The lock that decides the state: the first that is not held.
    const StorageFolderLock* deciding() const;

    std::vector<std::unique_ptr<StorageFolderLock>> locks_;
    std::optional<QString> refusal_;
};

// The lock on the installation library (the storage file of resolveStorageDirectory). When the
// folder cannot be resolved, the lock is unavailable: opening the library reports why.
std::unique_ptr<LibraryLock> lockLibrary();

} // namespace orrisweave
