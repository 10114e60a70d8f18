#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <sys/types.h>

namespace orrisweave {

// Who may open the lock file a lock makes: so that whoever may write the library file may take
// the lock after another user's reader has quit (two users of one group sharing a library), the
// lock file takes the library file's read and write bits (the owner's always set) and its group.
struct LockFileAccess {
    mode_t mode = 0600;
    // Absent: the group the folder gives.
    std::optional<gid_t> group;
};

// The access that follows the library file at `filePath` (through its links); the private
// default where there is no such file yet.
LockFileAccess lockFileAccessFollowing(const QString& filePath);

// One reader per library: while a reader lives it holds an exclusive lock (flock) on its storage
// folder itself and on the lock file in it, with its process id written in that file, so that a
// later start over the same folder can name it. The kernel drops the locks when the process ends,
// however it ends, so a crash leaves nothing to clean up. Main thread.
//
// The folder is what excludes: no one puts another folder in the place of one that holds files,
// while a lock file can be removed, or renamed over by a tool that keeps folders in step, and a
// lock on a file that is no longer at its name excludes nobody. The lock file is locked as well,
// for readers that know only it, and tells who holds the folder.
//
// A start that cannot take the lock does not run on the library, whatever the reason: a lock
// that is not held excludes nobody, and two readers writing one library lose each other's
// changes. Only a folder this process cannot write in is read without the lock file, since a
// reader there can change nothing; the folder itself is still locked, and so is a lock file
// already there (through a read-only descriptor, which flock accepts), so that two such readers
// still exclude each other.
class StorageFolderLock final {
public:
    enum class State {
        // This process holds the folder until the lock is destroyed.
        held,
        // Another process holds it.
        heldElsewhere,
        // The folder is read-only, cannot itself be locked (it may be searched but not listed)
        // and holds no lock file that could be locked: there is nothing to hold, and nothing
        // that could be written there either.
        readOnly,
        // The lock cannot be taken for another reason (the lock file is a folder or cannot be
        // written, the folder cannot be made, ...): the reader must not run on this library.
        refused,
        // No storage folder could be resolved: opening the library reports why.
        unavailable,
    };

    // The file in the storage folder that is locked. It is never removed: removing it would let
    // a second start lock a new file while the first still holds the old one.
    static constexpr QStringView fileName = u"Orrisweave.lock";

    // Takes the lock on `folder` without waiting, creating the folder (with its parents) and the
    // lock file when they are missing; a lock file this user owns is given `access`. An empty
    // folder is unavailable.
    explicit StorageFolderLock(const QString& folder, LockFileAccess access = {});
    // Releases the lock.
    ~StorageFolderLock();
    StorageFolderLock(const StorageFolderLock&) = delete;
    StorageFolderLock& operator=(const StorageFolderLock&) = delete;

    State state() const { return state_; }
    // Whether this process can write nothing in the folder (its permissions, a read-only file
    // system); the library is then read and never saved.
    bool isFolderReadOnly() const { return folderReadOnly_; }
    // Whether it can open nothing in the folder either (no permission to search it, as with mode
    // 000): the library can then be neither read nor saved. Such a folder is also read-only.
    bool isFolderUnreadable() const { return folderUnreadable_; }
    // The process holding the folder, as it wrote itself into the lock file; absent unless the
    // state is heldElsewhere and the file names a process.
    std::optional<qint64> holderProcessID() const { return holder_; }
    // What a start says when another process holds the folder: "Orrisweave is already running
    // for this library (process N)."
    QString alreadyRunningMessage() const;
    // What a start says when the lock is refused: "Orrisweave can’t lock its library folder
    // PATH: REASON"; empty unless refused.
    QString refusalMessage() const;
    // What a reader over a read-only folder says at start.
    static QString readOnlyFolderMessage();
    // What a reader over an unreadable folder says at start in its place: "Orrisweave’s library
    // folder PATH can’t be read (permission denied)."
    QString unreadableFolderMessage() const;

    // The folder locked.
    const QString& folder() const { return folder_; }

private:
    void take(const QString& path);
    void takeReadOnly(const QString& path, int openError);
    bool lockFolder();
    bool lockDescriptor();
    void refuse(QString reason);
    void writeProcessID();

    QString folder_;
    LockFileAccess access_;
    int descriptor_ = -1;
    int folderDescriptor_ = -1;
    State state_ = State::unavailable;
    bool folderReadOnly_ = false;
    bool folderUnreadable_ = false;
    std::optional<qint64> holder_;
    QString refusal_;
};

// "Orrisweave can’t lock its library folder FOLDER: REASON", what a start says when it cannot lock
// a library.
QString lockRefusalMessage(const QString& folder, const QString& reason);

// The folder whose lock stands for the library file at `filePath`: the folder of the file its
// symbolic links lead to (linkedFilePath), so that storage folders linked to one library file
// share one lock, and the folder that is judged read-only is the one the saves write in. The
// file's own folder when it is no link, or a link that cannot be followed.
QString libraryLockFolder(const QString& filePath);

} // namespace orrisweave
