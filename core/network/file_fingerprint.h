#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

namespace orrisweave {

// What tells one file at a path from another: its file number, size and modification time. A
// file replaced by another of the same size gets a new file number; one written in place changes
// its size or time.
struct FileFingerprint {
    quint64 inode = 0;
    quint64 size = 0;
    std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> modified;

    friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};

// The fingerprint of the item at `path`, a final symbolic link not followed (lstat); none when
// nothing is there. Throws FileError fileWriteInvalidFileName when the item is not a regular file
// (a folder, a symbolic link, a device), and the reading FileError of any other failure.
std::optional<FileFingerprint> readFileFingerprint(const QString& path);

} // namespace orrisweave
