/*
 * Decides whether this process may work on a library file, combining up to two folder locks and a
 * hard link check into one answer. The constructor does the locking and either fills locks_ or
 * sets refusal_, never both; the other methods only read that result. The state follows the first
 * lock that was not taken, so the order of locks_ matters.
 */
#include "app/management/library_lock.h"

#include "app/management/installation_library_factory.h"
#include "core/library/linked_file.h"
#include "core/model/file_path_bytes.h"

#include <algorithm>
#include <exception>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Why the library file at `file` (the end of its links) cannot be locked for its other names;
// none when it has one name, or is no regular file yet.
std::optional<QString> hardLinkReason(const QString& file) {
    struct stat status {};
    if (::stat(filePathBytes(file).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_nlink <= 1) {
        return std::nullopt;
    }
    // With a link count of 2, "/data/Channels.plist" is reported as "Channels.plist has 2 names".
    return u"%1 has %2 names (hard links), which a save would part. Keep one, and make the others "
           u"symbolic links to it."_s.arg(file.mid(file.lastIndexOf(u'/') + 1),
                                          QString::number(status.st_nlink));
}

// Whether two paths name one folder (also through links on the way).
bool isSameFolder(const QString& first, const QString& second) {
    // Inode numbers are unique only within one device, so both must match. If either folder cannot
    // be examined the answer is false, and the constructor then tries the second lock as well.
    struct stat a {};
    struct stat b {};
    return ::stat(filePathBytes(first).constData(), &a) == 0 &&
           ::stat(filePathBytes(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool isTaken(StorageFolderLock::State state) {
    return state == StorageFolderLock::State::held || state == StorageFolderLock::State::readOnly;
}

} // namespace

LibraryLock::LibraryLock(const QString& filePath) {
    if (filePath.isEmpty()) {
        // A lock over an empty path still fills locks_, which state() relies on when it reads the
        // last element.
        locks_.push_back(std::make_unique<StorageFolderLock>(QString()));
        return;
    }
    const QString file = linkedFilePath(filePath);
    const QString fileFolder = libraryLockFolder(filePath);
    // This check comes before any lock is made, so a refused library leaves locks_ empty and holds
    // no folder.
    if (const std::optional<QString> reason = hardLinkReason(file)) {
        refusal_ = lockRefusalMessage(fileFolder, *reason);
        return;
    }
    const LockFileAccess access = lockFileAccessFollowing(file);
    // The minimum of 1 keeps the root: "/Channels.plist" has its last slash at 0 and gives "/",
    // while "/data/Channels.plist" gives "/data".
    const QString storageFolder = filePath.left(std::max(filePath.lastIndexOf(u'/'), qsizetype(1)));
    locks_.push_back(std::make_unique<StorageFolderLock>(storageFolder, access));
    // The second folder is tried only once the first is taken, and not when both paths lead to one
    // folder, which would otherwise be locked twice.
    if (isTaken(locks_.back()->state()) && !isSameFolder(storageFolder, fileFolder)) {
        locks_.push_back(std::make_unique<StorageFolderLock>(fileFolder, access));
    }
}

const StorageFolderLock* LibraryLock::deciding() const {
    for (const std::unique_ptr<StorageFolderLock>& lock : locks_) {
        if (!isTaken(lock->state())) {
            return lock.get();
        }
    }
    return nullptr;
}

StorageFolderLock::State LibraryLock::state() const {
    // This must come first: with a refusal locks_ is empty, and back() below would be undefined.
    if (refusal_) {
        return StorageFolderLock::State::refused;
    }
    const StorageFolderLock* lock = deciding();
    // When no lock decides, all are taken, and the last one tells held from readOnly.
    return lock != nullptr ? lock->state() : locks_.back()->state();
}

bool LibraryLock::isFolderReadOnly() const {
    return !locks_.empty() && locks_.back()->isFolderReadOnly();
}

bool LibraryLock::isFolderUnreadable() const {
    for (const std::unique_ptr<StorageFolderLock>& lock : locks_) {
        if (lock->isFolderUnreadable()) {
            return true;
        }
    }
    return false;
}

QString LibraryLock::alreadyRunningMessage() const {
    const StorageFolderLock* lock = deciding();
    return lock != nullptr ? lock->alreadyRunningMessage() : QString();
}

QString LibraryLock::refusalMessage() const {
    if (refusal_) {
        return *refusal_;
    }
    const StorageFolderLock* lock = deciding();
    return lock != nullptr ? lock->refusalMessage() : QString();
}

QString LibraryLock::unreadableFolderMessage() const {
    for (const std::unique_ptr<StorageFolderLock>& lock : locks_) {
        if (lock->isFolderUnreadable()) {
            return lock->unreadableFolderMessage();
        }
    }
    return {};
}

std::unique_ptr<LibraryLock> lockLibrary() {
    QString filePath;
    try {
        filePath = installationStorageFilePath();
    } catch (const std::exception&) {
        return std::make_unique<LibraryLock>(QString());
    }
    return std::make_unique<LibraryLock>(filePath);
}

} // namespace orrisweave
