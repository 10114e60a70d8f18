#include "app/management/storage_folder_lock.h"

#include "app/management/storage_directory.h"
#include "core/library/regular_file.h"
#include "core/model/file_error.h"

#include <QByteArray>
#include <QDir>
#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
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

std::optional<qint64> holderOf(int descriptor, const QString& path) {
    for (int attempt = 0; attempt < processIDReadAttempts; ++attempt) {
        if (const std::optional<qint64> processID = processIDIn(descriptor, path)) {
            return processID;
        }
        std::this_thread::sleep_for(processIDReadPause);
    }
    return std::nullopt;
}

} // namespace

StorageFolderLock::StorageFolderLock(const QString& folder) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return;
    }
    take(QDir(folder).filePath(fileName.toString()));
}

StorageFolderLock::~StorageFolderLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void StorageFolderLock::take(const QString& path) {
    // A pipe or a device in the file's place holds nothing (and is logged).
    try {
        descriptor_ = RegularFile::openIfPresent(path, O_RDWR | O_CREAT, 0600)->release();
    } catch (const FileError&) {
        return;
    }
    int result = 0;
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        state_ = State::held;
        writeProcessID();
    } else if (errno == EWOULDBLOCK) {
        state_ = State::heldElsewhere;
        holder_ = holderOf(descriptor_, path);
    }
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

std::unique_ptr<StorageFolderLock> lockStorageFolder() {
    QString folder;
    try {
        folder = resolveStorageDirectory();
    } catch (const std::exception&) {
        return std::make_unique<StorageFolderLock>(QString());
    }
    return std::make_unique<StorageFolderLock>(folder);
}

} // namespace orrisweave
