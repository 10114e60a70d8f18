#pragma once

#include "core/library/linked_file.h"
#include "core/model/described_error.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace orrisweave {

// Replaces the file at `path` with `bytes` so that, even across a crash or a power cut, the path
// names either the whole old file or the whole new one. Missing folders on the way are created
// first (mode 0777 less the umask). The new file is written unnamed (O_TMPFILE) in the same
// folder, or under a hidden temporary name where the file system has no unnamed files, flushed
// with fsync, renamed over `path`, and the folder is flushed. A new file gets mode 0600: it
// holds the user's private data; one that replaces a file takes that file's mode, and its owner
// and group as far as the user may give them (a library shared with a group stays shared).
// Temporary names that an earlier save left behind, when its process was killed between naming
// the new file and renaming it, are removed first (only for an absolute path, and only regular
// files of that exact name form).
//
// The replaced file's ACL and user attributes are given to the new one too (takeOverAccess).
//
// A symbolic link at `path` to a regular file, or to nothing yet, stays: the file at the end of
// its chain (linkedFile, followed afresh on every call) is replaced, in its own folder, which
// must exist: folders are created only for a path that is no link, so that a link to a disk that
// is not mounted is not answered with new folders where the disk would be. A link whose target
// cannot be reached throws UnreachableLinkError, and nothing is written. A pipe, a device or a
// socket at `path`, or a link to one, is never replaced: UnusualFileInPlaceError, and it stays
// (unless the caller asks for it to be replaced; what a link leads to is never touched).
//
// Throws the writing FileError of the step that failed; the old file is then untouched and no
// temporary file is left behind.
void replaceFileAtomically(const QString& path, QByteArrayView bytes);
// Called once the new file is written and flushed, right before it is renamed over the old one,
// with the new file open (to be looked at, not written). What it throws ends the save as a
// failing step does: the old file stays, the new one goes.
using BeforeReplacing = std::function<void(int newFile)>;
// What a save does with a pipe, a device or a socket in the file's place, or a link to one.
enum class UnusualFileInPlace { refuse, replace };
// The same for the file linkedFile found for a path.
void replaceFileAtomically(const LinkedFile& file, QByteArrayView bytes,
                           UnusualFileInPlace unusual = UnusualFileInPlace::refuse,
                           const BeforeReplacing& beforeReplacing = {});

// Writes `bytes` as a new file at `path` (mode 0600, in a folder that must exist), never over
// anything there: throws the FileError fileWriteFileExists then. The path names the whole file
// or nothing, even across a crash. Throws the writing FileError of the step that failed, leaving
// no temporary file behind.
void createFileAtomically(const QString& path, QByteArrayView bytes);

// A save refused because something other than a regular file or a folder is in the file's
// place: a pipe, a device, a socket, or a link to one. What is there is left as it is.
class UnusualFileInPlaceError final : public DescribedError {
public:
    // `kind` says what is there ("a named pipe").
    UnusualFileInPlaceError(QString path, QString kind);

    const QString& path() const { return path_; }

    // "Orrisweave’s library file PATH is KIND, not a file, so nothing was saved there."
    QString errorDescription() const override;

private:
    QString path_;
    QString kind_;
};

} // namespace orrisweave
