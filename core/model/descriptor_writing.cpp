/*
 * Loops over write(2), moving a pointer and a remaining count past each accepted part; empty input
 * makes no system call.
 */
#include "core/model/descriptor_writing.h"

#include "core/model/file_error.h"

#include <cerrno>
#include <unistd.h>

namespace orrisweave {

void writeToDescriptor(int descriptor, QByteArrayView bytes, const QString& path) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0) {
            // EINTR reports that no byte was taken, so the same range is sent again.
            if (errno == EINTR) {
                continue;
            }
            throw FileError::fromPOSIX(errno, FileError::Operation::writing, path);
        }
        data += written;
        left -= written;
    }
}

} // namespace orrisweave
