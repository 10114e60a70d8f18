#include "app/management/storage_folder_lock.h"

#include "app/management/installation_library_factory.h"
#include "app/management/library_access_error.h"
#include "app/management/storage_directory.h"
#include "core/library/linked_file.h"
#include "core/library/regular_file.h"
#include "core/model/file_error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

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
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), access, AT_EACCESS) == 0) {
        return false;
    }
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

} // namespace

StorageFolderLock::StorageFolderLock(const QString& folder) : folder_(folder) {
    if (folder.isEmpty()) {
        return;
    }
    errno = 0;
    if (!QDir().mkpath(folder)) {
        refuse(u"the folder can’t be made (%1)."_s.arg(plainReason(errno != 0 ? errno : EIO)));
        return;
    }
    folderReadOnly_ = isRefused(folder, W_OK);
    // Without search permission nothing in the folder can be opened: it cannot even be read.
    folderUnreadable_ = isRefused(folder, X_OK);
    take(QDir(folder).filePath(fileName.toString()));
}

StorageFolderLock::~StorageFolderLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void StorageFolderLock::take(const QString& path) {
    // Opened without waiting, so that a pipe in the file's place cannot hold the start in open(2).
    const QByteArray encoded = QFile::encodeName(path);
    descriptor_ =
        ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (descriptor_ < 0) {
        takeReadOnly(path, errno);
        return;
    }
    if (!isRegularFile(descriptor_)) {
        refuse(u"%1 is not a regular file."_s.arg(fileName));
        return;
    }
    if (lockDescriptor()) {
        state_ = State::held;
        writeProcessID();
    } else if (state_ == State::heldElsewhere) {
        holder_ = holderOf(descriptor_, path);
    }
}

// The lock file cannot be written (or made). A reader holding it through a read-only descriptor
// is still named; in a folder nothing can be written to, the lock is taken that way, or, without
// a lock file, not at all. Anywhere else the start is refused: a reader that writes the library
// must hold a lock that every other start finds.
void StorageFolderLock::takeReadOnly(const QString& path, int openError) {
    const QByteArray encoded = QFile::encodeName(path);
    descriptor_ = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const bool locked = descriptor_ >= 0 && isRegularFile(descriptor_) && lockDescriptor();
    if (state_ == State::heldElsewhere) {
        // The id in the file may be an earlier holder's: a reader that opened the file only for
        // reading could not write its own.
        return;
    }
    if (!folderReadOnly_) {
        refuse(unopenableReason(openError));
        return;
    }
    state_ = locked ? State::held : State::readOnly;
    refusal_.clear();
}

bool StorageFolderLock::lockDescriptor() {
    int result = 0;
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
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
    return u"Orrisweave can’t lock its library folder %1: %2"_s.arg(folder_, refusal_);
}

QString StorageFolderLock::readOnlyFolderMessage() {
    return u"This library’s folder is read-only, so changes can’t be saved."_s;
}

QString StorageFolderLock::unreadableFolderMessage() const {
    return LibraryAccessError(LibraryAccessError::Reason::unreadableFolder, folder_,
                              plainReason(EACCES))
        .errorDescription();
}

QString libraryLockFolder(const QString& filePath) {
    // Not cleaned: ".." after a linked folder leads elsewhere than cleaning says.
    const QString file = linkedFilePath(filePath);
    return file.left(std::max(file.lastIndexOf(u'/'), qsizetype(1)));
}

std::unique_ptr<StorageFolderLock> lockStorageFolder() {
    QString folder;
    try {
        folder = resolveStorageDirectory();
    } catch (const std::exception&) {
        return std::make_unique<StorageFolderLock>(QString());
    }
    return std::make_unique<StorageFolderLock>(
        libraryLockFolder(folder + u'/' + installationStorageFileName));
}

} // namespace orrisweave
