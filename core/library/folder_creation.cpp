/*
 * Tries the innermost folder first and climbs only on ENOENT, so an existing parent costs one
 * system call.
 */
#include "core/library/folder_creation.h"

#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"

#include <cerrno>
#include <sys/stat.h>

namespace orrisweave {

void createFolders(const QByteArray& folder) {
    if (::mkdir(folder.constData(), 0777) == 0) {
        return;
    }
    int failure = errno;
    if (failure == ENOENT) {
        const qsizetype slash = folder.lastIndexOf('/');
        // "/a" has its last slash at 0 and "a" at -1: neither leaves a parent to create, so ENOENT
        // stands.
        if (slash > 0) {
            createFolders(folder.left(slash));
            if (::mkdir(folder.constData(), 0777) == 0) {
                return;
            }
            failure = errno;
        }
    }
    struct stat status {};
    // stat follows links, so a link to a folder counts as one.
    if (failure == EEXIST && ::stat(folder.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return;
        }
        failure = ENOTDIR;
    }
    throw FileError::fromPOSIX(failure, FileError::Operation::writing, filePathFromBytes(folder));
}

} // namespace orrisweave
