/*
 * Opens files without waiting on pipes or devices, refuses what is no regular file, and reads a
 * bounded amount from the start in pieces. The size taken from fstat at opening travels through
 * readStart to readStartOf, where it only sizes the first buffer; the bytes pread returns decide
 * where the file ends. readRegularFileIfPresent joins opening and reading under a size limit. A
 * missing file comes back as an empty optional, while other failures leave as exceptions.
 */
#include "core/library/regular_file.h"

#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"
#include "core/model/task_cancelled_error.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orrisweave {

namespace {

// The number is taken by value, so errno is read at the call, before building the exception can
// change it.
[[noreturn]] void throwReading(int failure, const QString& path) {
    throw FileError::fromPOSIX(failure, FileError::Operation::reading, path);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "no regular file";
}

// Grown in steps this large at least, for kernel files that tell no size.
constexpr qsizetype smallestGrowth = 64 * 1024;

} // namespace

std::optional<RegularFile> RegularFile::openIfPresent(const QString& path, int flags, mode_t mode) {
    const QByteArray encoded = filePathBytes(path);
    int descriptor = -1;
    do {
        descriptor = ::open(encoded.constData(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // With O_CREAT a missing file would have been made, so ENOENT then means a missing folder
        // and is an error, not an absent file.
        if ((errno == ENOENT || errno == ENOTDIR) && (flags & O_CREAT) == 0) {
            return std::nullopt;
        }
        throwReading(errno, path);
    }
    // Owned from here on, so that the throws below close the descriptor.
    RegularFile file(descriptor, path);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        throwReading(errno, path);
    }
    // Asked of the open descriptor, not the path, so the file checked is the one read even if the
    // path is replaced meanwhile.
    if (!S_ISREG(status.st_mode)) {
        qWarning("“%s” is not read: it is %s, not a regular file.", qUtf8Printable(path),
                 kindOf(status.st_mode));
        throwReading(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, path);
    }
    file.size_ = qint64(status.st_size);
    return file;
}

// The source is left with -1, so only one of the two objects closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)),
      size_(other.size_) {}

RegularFile::~RegularFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

int RegularFile::release() {
    return std::exchange(descriptor_, -1);
}

QByteArray RegularFile::readStart(qsizetype count, const ReadAbandonment& abandoned) const {
    return readStartOf(descriptor_, count, path_, size_, abandoned);
}

QByteArray readStartOf(int descriptor, qsizetype count, const QString& path, qint64 expectedSize,
                       const ReadAbandonment& abandoned) {
    // One allocation of the expected size and the byte past it, which only sees the end; more
    // only for a file that has grown since or tells no size (as kernel files do). Its pages are
    // only taken as the pieces fill them.
    QByteArray contents(qsizetype(std::clamp<qint64>(expectedSize + 1, 0, count)),
                        Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < count) {
        if (abandoned && abandoned()) {
            throw TaskCancelledError();
        }
        if (filled == contents.size()) {
            // A file that told size 0 starts with 1 byte, then grows to 65536, 131072 and so on,
            // never past count. As filled is below count here, there is always room for at least
            // one more byte.
            contents.resize(std::min(count, std::max(2 * filled, smallestGrowth)));
        }
        const std::size_t piece = std::size_t(std::min(contents.size() - filled, readPieceSize));
        // pread leaves the descriptor's own position alone, so every call of this function starts
        // at byte 0.
        const ssize_t got = ::pread(descriptor, contents.data() + filled, piece, off_t(filled));
        if (got < 0) {
            if (errno == EINTR) {
                // Goes through the abandonment check again before the retry.
                continue;
            }
            throwReading(errno, path);
        }
        if (got == 0) {
            break;
        }
        filled += qsizetype(got);
    }
    contents.truncate(filled);
    return contents;
}

std::optional<QByteArray> readRegularFileIfPresent(const QString& path, qsizetype largestSize,
                                                   const ReadAbandonment& abandoned) {
    const std::optional<RegularFile> file = RegularFile::openIfPresent(path);
    if (!file) {
        return std::nullopt;
    }
    std::optional<QByteArray> contents;
    if (file->size() <= largestSize) {
        // Asks for one byte past the limit to tell a full file from a longer one: with a limit of
        // 100, 100 bytes pass and 101 are refused, even if the file has grown since fstat.
        contents = file->readStart(largestSize + 1, abandoned);
    }
    if (!contents || contents->size() > largestSize) {
        qWarning("“%s” is not read: it holds more than %lld bytes.", qUtf8Printable(path),
                 static_cast<long long>(largestSize));
        throwReading(EFBIG, path);
    }
    return contents;
}

} // namespace orrisweave
