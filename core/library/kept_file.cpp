/*
 * Reads, replaces and removes one file, resolving its link anew for each operation and recording
 * the target it found. The lock covers single accesses to that record, not the file operations, so
 * it does not put concurrent saves in order.
 */
#include "core/library/kept_file.h"

#include "core/library/atomic_file.h"
#include "core/library/linked_file.h"
#include "core/model/file_error.h"
#include "core/model/file_path_bytes.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace orrisweave {

KeptFile::KeptFile(QString path, UnusualFileInPlace unusual)
    : path_(std::move(path)), unusual_(unusual) {}

std::optional<QByteArray> KeptFile::read(qsizetype largestSize,
                                         const ReadAbandonment& abandoned) const {
    std::optional<QByteArray> bytes = readRegularFileIfPresent(path_, largestSize, abandoned);
    // When no file is found the old record stays, so a later replace can still recognise a target
    // that has vanished.
    if (bytes) {
        try {
            const LinkedFile file = linkedFile(path_);
            remember(file.throughLink ? file.path : QByteArray());
        } catch (const UnreachableLinkError&) {
            // Changed since the read: the next save finds out.
        }
    }
    return bytes;
}

void KeptFile::replace(QByteArrayView bytes, const BeforeReplacing& beforeReplacing) {
    const LinkedFile file = linkedFile(path_);
    // If the link last led to X and X is gone, this throws; if it now leads to a missing Y, Y is
    // created.
    if (file.throughLink && !file.exists && wasFoundAt(file.path)) {
        throw UnreachableLinkError(path_, ENOENT);
    }
    replaceFileAtomically(file, bytes, unusual_, beforeReplacing);
    // Reached only after a successful replacement, so a failed one leaves the record unchanged.
    remember(file.throughLink ? file.path : QByteArray());
}

void KeptFile::remove() {
    LinkedFile file;
    try {
        file = linkedFile(path_);
    } catch (const UnreachableLinkError& error) {
        if (error.posixCode() != ENOENT) {
            throw;
        }
        // An empty path makes the unlink below be skipped.
        file.path.clear();
    }
    if (!file.path.isEmpty() && ::unlink(file.path.constData()) != 0 && errno != ENOENT) {
        throw FileError::fromPOSIX(errno, FileError::Operation::writing,
                                   filePathFromBytes(file.path));
    }
    // Without this, the next replace would take the removed target for a lost one and throw.
    forget();
}

void KeptFile::forget() {
    remember(QByteArray());
}

void KeptFile::remember(const QByteArray& target) const {
    const std::lock_guard lock(found_->mutex);
    found_->path = target;
}

bool KeptFile::wasFoundAt(const QByteArray& target) const {
    const std::lock_guard lock(found_->mutex);
    return !found_->path.isEmpty() && found_->path == target;
}

} // namespace orrisweave
