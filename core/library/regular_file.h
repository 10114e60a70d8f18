#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace orrisweave {

// Asked between the bounded pieces of a long read, on the reading thread: true gives the read up
// (a reader asked to end does not read 2 GiB first). An empty one reads to the end.
using ReadAbandonment = std::function<bool()>;

// How the reader opens and reads the files it keeps in its storage folder (the storage file, the
// reading-state file, the lock file). Anything else found under such a name (a pipe, a device,
// a socket, a folder, or a symbolic link to one of them) must neither hold the reader in open(2)
// nor feed it bytes without end: files are opened without waiting, read only when fstat says
// they are regular files, and never read past their bound. A symbolic link to a regular file
// is read as that file. Any thread.

// A regular file opened without waiting, closed when it goes away.
class RegularFile final {
public:
    // The file at `path` opened with `flags` plus O_NONBLOCK and O_CLOEXEC (O_RDONLY, or
    // O_RDWR | O_CREAT with `mode`); none when nothing is there and `flags` creates nothing.
    // Throws the reading FileError when it cannot be opened, and when what is there is no regular
    // file, which is logged.
    static std::optional<RegularFile> openIfPresent(const QString& path, int flags = 0,
                                                    mode_t mode = 0);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int descriptor() const { return descriptor_; }
    // The size fstat gave when the file was opened (0 for kernel files that tell none).
    qint64 size() const { return size_; }
    // Hands the descriptor to the caller, who closes it from now on.
    int release();

    // At most `count` bytes from the start of the file: all of it when it is shorter. Throws the
    // reading FileError, and TaskCancelledError once `abandoned` says so.
    QByteArray readStart(qsizetype count, const ReadAbandonment& abandoned = {}) const;

private:
    RegularFile(int descriptor, QString path) : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_;
    QString path_;
    qint64 size_ = 0;
};

// At most `count` bytes from the start of the open file `descriptor` (the file at `path`),
// in pieces of at most readPieceSize, resuming after short reads and signals; never reads past
// `count`. Throws the reading FileError, and TaskCancelledError when `abandoned` says so between
// two pieces.
QByteArray readStartOf(int descriptor, qsizetype count, const QString& path, qint64 expectedSize,
                       const ReadAbandonment& abandoned = {});
inline constexpr qsizetype readPieceSize = 4 * 1024 * 1024;

// The whole regular file at `path`, of at most `largestSize` bytes; none when nothing is there
// (the path or one of its folders does not exist). Throws the reading FileError when it cannot
// be read, when it is no regular file, and when it holds more than `largestSize` bytes, of which
// no more than one byte past the bound is read; those two refusals are logged. A file that is
// there but cannot be read is never taken for a missing one. Read as readStartOf reads.
std::optional<QByteArray> readRegularFileIfPresent(const QString& path, qsizetype largestSize,
                                                   const ReadAbandonment& abandoned = {});

} // namespace orrisweave
