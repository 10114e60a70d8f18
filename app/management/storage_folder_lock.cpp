#include "app/management/storage_folder_lock.h"

#include "app/management/library_access_error.h"
#include "core/library/folder_creation.h"
#include "core/library/linked_file.h"
#include "core/library/regular_file.h"
#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// How often a lock on a folder that another was put in place of meanwhile is taken again.
constexpr int folderLockAttempts = 8;

// How long a start waits for a holder that has just taken the lock to write its process id.
constexpr int processIDReadAttempts = 40;
constexpr std::chrono::milliseconds processIDReadPause(25);
// The most of the lock file read: far more than a process id and its newline.
constexpr qsizetype processIDTextLength = 31;

// The process id at the start of the lock file; absent while the holder has not written it.
std::optional<qint64> processIDIn(int descriptor, const QString& path) {
    QByteArray text;
    try {
        text = readStartOf(descriptor, processIDTextLength, path, 0);
    } catch (const FileError&) {
        return std::nullopt;
    }
    qint64 processID = 0;
    qsizetype index = 0;
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9' && index < 18; ++index) {
        processID = processID * 10 + (text[index] - '0');
    }
    if (index == 0 || processID <= 0) {
        return std::nullopt;
    }
    return processID;
}

bool isRegularFile(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

// Whether `descriptor` is still what is at `path`.
bool isAt(int descriptor, const QByteArray& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// flock without waiting, again when a signal came between.
int lockWithoutWaiting(int descriptor) {
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Gives a lock file this user owns the access that follows the library file. What the user may
// not give (a group they are not in) is no failure: the lock then stays as it is.
void giveAccess(int descriptor, const LockFileAccess& access) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || status.st_uid != ::geteuid()) {
        return;
    }
    if (access.group && status.st_gid != *access.group) {
        static_cast<void>(::fchown(descriptor, uid_t(-1), *access.group) == 0);
    }
    if ((status.st_mode & 07777) != access.mode) {
        static_cast<void>(::fchmod(descriptor, access.mode) == 0);
    }
}

std::optional<qint64> holderOf(int descriptor, const QString& path) {
    for (int attempt = 0; attempt < processIDReadAttempts; ++attempt) {
        if (const std::optional<qint64> processID = processIDIn(descriptor, path)) {
            return processID;
        }
        std::this_thread::sleep_for(processIDReadPause);
    }
    return std::nullopt;
}

// Why the lock file could not be opened for writing.
QString unopenableReason(int error) {
    if (error == EISDIR) {
        return u"%1 is a folder, not a file."_s.arg(StorageFolderLock::fileName);
    }
    return u"%1 can’t be opened for writing (%2)."_s.arg(StorageFolderLock::fileName,
                                                         plainReason(error));
}

// Whether this process may not do `access` (W_OK, X_OK) in `folder`, judged as opening files is
// (by the effective ids and capabilities). Other failures of the check (a folder that vanished,
// say) are left to opening the lock file.
bool isRefused(const QString& folder, int access) {
    if (::faccessat(AT_FDCWD, filePathBytes(folder).constData(), access, AT_EACCESS) == 0) {
        return false;
    }
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

} // namespace

StorageFolderLock::StorageFolderLock(const QString& folder, LockFileAccess access)
    : folder_(folder), access_(access) {
    if (folder.isEmpty()) {
        return;
    }
    try {
        createFolders(filePathBytes(folder));
    } catch (const FileError& error) {
        refuse(u"the folder can’t be made (%1)."_s.arg(plainReason(error.posixCode())));
        return;
    }
    folderReadOnly_ = isRefused(folder, W_OK);
    // Without search permission nothing in the folder can be opened: it cannot even be read.
    folderUnreadable_ = isRefused(folder, X_OK);
    take(folder + u'/' + fileName);
}

StorageFolderLock::~StorageFolderLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (folderDescriptor_ >= 0) {
        ::close(folderDescriptor_);
    }
}

void StorageFolderLock::take(const QString& path) {
    // Opened without waiting, so that a pipe in the file's place cannot hold the start in open(2).
    const QByteArray encoded = filePathBytes(path);
    descriptor_ = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                         access_.mode);
    if (descriptor_ < 0) {
        takeReadOnly(path, errno);
        return;
    }
    if (!isRegularFile(descriptor_)) {
        refuse(u"%1 is not a regular file."_s.arg(fileName));
        return;
    }
    giveAccess(descriptor_, access_);
    // The folder first, as every start takes them: two starts never hold one each.
    lockFolder();
    if (state_ != State::heldElsewhere && lockDescriptor()) {
        state_ = State::held;
        writeProcessID();
    } else if (state_ == State::heldElsewhere) {
        holder_ = holderOf(descriptor_, path);
    }
}

// The lock file cannot be written (or made). Anywhere but in a folder nothing can be written to,
// the start is refused: a reader that writes the library must hold a lock that every other start
// finds, and tell it who holds it. In such a folder the folder is locked, and then a lock file
// already there through a read-only descriptor, so that a reader that locked only the file is
// still found; without either lock, not at all.
void StorageFolderLock::takeReadOnly(const QString& path, int openError) {
    if (!folderReadOnly_) {
        refuse(unopenableReason(openError));
        return;
    }
    const bool lockedFolder = lockFolder();
    if (state_ == State::heldElsewhere) {
        // No process is named: the id in a lock file here may be an earlier holder's, since a
        // reader that could not write the file could not write its own.
        return;
    }
    const QByteArray encoded = filePathBytes(path);
    descriptor_ = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const bool lockedFile = descriptor_ >= 0 && isRegularFile(descriptor_) && lockDescriptor();
    if (state_ == State::heldElsewhere) {
        return;
    }
    state_ = lockedFile || lockedFolder ? State::held : State::readOnly;
    refusal_.clear();
}

// The folder is opened and locked, and then looked at again by its name: a folder put in its
// place meanwhile is locked instead. False when another process holds it (heldElsewhere), and
// when it cannot be locked at all (a folder that may be searched but not listed, a file system
// without locks on folders): the lock file then excludes as it can.
bool StorageFolderLock::lockFolder() {
    const QByteArray encoded = filePathBytes(folder_);
    for (int attempt = 0; attempt < folderLockAttempts; ++attempt) {
        folderDescriptor_ = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderDescriptor_ < 0) {
            return false;
        }
        const int result = lockWithoutWaiting(folderDescriptor_);
        const int failure = errno;
        if (result == 0 && isAt(folderDescriptor_, encoded)) {
            return true;
        }
        ::close(folderDescriptor_);
        folderDescriptor_ = -1;
        if (result != 0) {
            if (failure == EWOULDBLOCK) {
                state_ = State::heldElsewhere;
            }
            return false;
        }
    }
    return false;
}

bool StorageFolderLock::lockDescriptor() {
    const int result = lockWithoutWaiting(descriptor_);
    if (result == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        state_ = State::heldElsewhere;
    } else {
        refuse(u"%1 can’t be locked (%2)."_s.arg(fileName, plainReason(errno)));
    }
    return false;
}

void StorageFolderLock::refuse(QString reason) {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (folderDescriptor_ >= 0) {
        ::close(folderDescriptor_);
        folderDescriptor_ = -1;
    }
    state_ = State::refused;
    refusal_ = std::move(reason);
}

// Written over the old id before the file is cut to length, so that a reader never finds the
// file empty once an id has been written.
void StorageFolderLock::writeProcessID() {
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
    // Failing, it leaves the holder unnamed, or followed by the rest of an older id that the
    // newline ends: the lock itself is held either way.
    if (::pwrite(descriptor_, text.constData(), std::size_t(text.size()), 0) == text.size()) {
        static_cast<void>(::ftruncate(descriptor_, text.size()) == 0);
    }
}

QString StorageFolderLock::alreadyRunningMessage() const {
    if (!holder_) {
        return u"Orrisweave is already running for this library."_s;
    }
    return u"Orrisweave is already running for this library (process %1)."_s.arg(*holder_);
}

QString StorageFolderLock::refusalMessage() const {
    if (state_ != State::refused) {
        return {};
    }
    return lockRefusalMessage(folder_, refusal_);
}

QString lockRefusalMessage(const QString& folder, const QString& reason) {
    return u"Orrisweave can’t lock its library folder %1: %2"_s.arg(folder, reason);
}

QString StorageFolderLock::readOnlyFolderMessage() {
    return u"This library’s folder is read-only, so changes can’t be saved."_s;
}

QString StorageFolderLock::unreadableFolderMessage() const {
    return LibraryAccessError(LibraryAccessError::Reason::unreadableFolder, folder_,
                              plainReason(EACCES))
        .errorDescription();
}

LockFileAccess lockFileAccessFollowing(const QString& filePath) {
    struct stat status {};
    if (::stat(filePathBytes(filePath).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    return {mode_t((status.st_mode & 0666) | 0600), status.st_gid};
}

QString libraryLockFolder(const QString& filePath) {
    // Not cleaned: ".." after a linked folder leads elsewhere than cleaning says.
    const QString file = linkedFilePath(filePath);
    return file.left(std::max(file.lastIndexOf(u'/'), qsizetype(1)));
}

} // namespace orrisweave
