/*
 * Reduces a single lstat snapshot of a path to values that a later snapshot can be compared with.
 */
#include "core/network/file_fingerprint.h"

#include "core/model/file_error.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace orrisweave {

std::optional<FileFingerprint> readFileFingerprint(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        const int failure = errno;
        // A missing parent folder also gives ENOENT, so it too counts as nothing there.
        if (failure == ENOENT) {
            return std::nullopt;
        }
        throw FileError::fromPOSIX(failure, FileError::Operation::reading, path);
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileError(FileError::Code::fileWriteInvalidFileName, path);
    }
    using namespace std::chrono;
    // Keeps the sub-second part: 5 s and 20 ns become 5000000020 ns.
    const nanoseconds modified =
        seconds(status.st_mtim.tv_sec) + nanoseconds(status.st_mtim.tv_nsec);
    return FileFingerprint{
        .inode = quint64(status.st_ino),
        .size = quint64(status.st_size),
        .modified = sys_time<nanoseconds>(modified),
    };
}

} // namespace orrisweave
