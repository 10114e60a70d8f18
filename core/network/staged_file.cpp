/*
 * Builds a download in a hidden temporary folder beside its destination and gives it the
 * destination's name only at the end. The order is construct, write any number of times, finish
 * once, then place: finish closes the file, and place works on names through the open folder
 * descriptor. A descriptor of -1 means closed, which lets the constructor's failure path and the
 * destructor share one close helper. Failures of system calls surface as exceptions, except in
 * cleanup and in the final folder flush.
 */
#include "core/network/staged_file.h"

#include "core/model/descriptor_writing.h"
#include "core/model/file_error.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr char stagedFileName[] = "file.download";
// The freedesktop attribute that says where a downloaded file came from.
constexpr char originAttribute[] = "user.xdg.origin.url";

// The error number is a parameter so that a caller can save errno before cleanup calls overwrite
// it.
[[noreturn]] void throwWriting(int failure, const QString& path) {
    throw FileError::fromPOSIX(failure, FileError::Operation::writing, path);
}

// The folder that holds `path`: everything before its last "/".
QString parentFolder(const QString& path) {
    // "/a/b.txt" has its last slash at 2 and gives "/a"; "/b.txt" has it at 0, where left(0) would
    // be empty, so the root is returned instead.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

// The process's umask, read without changing it where the kernel reports it (since Linux 4.7).
mode_t currentUmask() {
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    return mode_t(mask & 0777);
                }
            }
        }
    }
    // umask can only be read by setting it, so 0 goes in for a moment and the old value straight
    // back. The mask belongs to the whole process, so nothing may come between the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Resets the caller's variable, so a second call does nothing and cannot close a number the system
// has since reused.
void closeQuietly(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// Flushes the entries of `folder` (a rename in it) to disk; a failure costs only durability.
void syncFolder(const QString& folder) {
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// Whether a renameat2 failure means the file system (or kernel) lacks RENAME_NOREPLACE.
bool lacksNoReplace(int failure) {
    // EEXIST is not among these, so a taken name is reported as a failure instead of leading to
    // the fallback.
    return failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP;
}

} // namespace

StagedDownloadFile::StagedDownloadFile(const QString& destinationPath) {
    QByteArray folderTemplate =
        QFile::encodeName(parentFolder(destinationPath) + u"/.orrisweave-download-XXXXXX"_s);
    // mkdtemp replaces the X's in place, so from here on folderTemplate holds the real folder's
    // path.
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        throwWriting(errno, destinationPath);
    }
    folderPath_ = QFile::decodeName(folderTemplate);
    filePath_ = folderPath_ + u'/' + QLatin1StringView(stagedFileName);
    folder_ = ::open(folderTemplate.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_ >= 0) {
        file_ = ::openat(folder_, stagedFileName,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    // Covers both opens: if the folder failed, file_ is still -1 and errno is still that of the
    // folder. A throwing constructor runs no destructor, so the empty folder is removed here.
    if (file_ < 0) {
        const int failure = errno;
        closeQuietly(folder_);
        ::rmdir(folderTemplate.constData());
        throwWriting(failure, filePath_);
    }
}

StagedDownloadFile::~StagedDownloadFile() {
    closeQuietly(file_);
    if (folder_ >= 0) {
        ::unlinkat(folder_, stagedFileName, 0); // gone already once placed
        closeQuietly(folder_);
    }
    ::rmdir(QFile::encodeName(folderPath_).constData());
}

void StagedDownloadFile::write(QByteArrayView bytes) {
    writeToDescriptor(file_, bytes, filePath_);
}

void StagedDownloadFile::finish(const QString& originURL) {
    // The file starts as 0600; with a umask of 0022 it becomes 0644.
    if (::fsync(file_) != 0 || ::fchmod(file_, 0666 & ~currentUmask()) != 0) {
        throwWriting(errno, filePath_);
    }
    const QByteArray origin = originURL.toUtf8();
    if (::fsetxattr(file_, originAttribute, origin.constData(), size_t(origin.size()), 0) != 0 &&
        errno != ENOTSUP) {
        throw POSIXError(errno);
    }
    // file_ is cleared before the close, because Linux releases the descriptor even when close
    // reports an error, and the destructor must not close it again.
    const int descriptor = file_;
    file_ = -1;
    if (::close(descriptor) != 0) {
        throwWriting(errno, filePath_);
    }
}

void StagedDownloadFile::place(const QString& destinationPath, Placement placement) {
    const QByteArray destination = QFile::encodeName(destinationPath);
    if (placement == Placement::replace) {
        if (::renameat(folder_, stagedFileName, AT_FDCWD, destination.constData()) != 0) {
            throwWriting(errno, destinationPath);
        }
    } else if (::renameat2(folder_, stagedFileName, AT_FDCWD, destination.constData(),
                           RENAME_NOREPLACE) != 0) {
        const int failure = errno;
        if (!lacksNoReplace(failure)) {
            throwWriting(failure, destinationPath);
        }
        // A link, unlike a rename, never replaces what is there.
        if (::linkat(folder_, stagedFileName, AT_FDCWD, destination.constData(), 0) != 0) {
            throwWriting(errno, destinationPath);
        }
        ::unlinkat(folder_, stagedFileName, 0);
    }
    syncFolder(parentFolder(destinationPath));
}

} // namespace orrisweave
