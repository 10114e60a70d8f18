#pragma once

#include "core/library/linked_file.h"

#include <QByteArrayView>
#include <QString>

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
// A symbolic link at `path` to a regular file, or to nothing yet, stays: the file at the end of
// its chain (linkedFile, followed afresh on every call) is replaced, in its own folder, which
// must exist: folders are created only for a path that is no link, so that a link to a disk that
// is not mounted is not answered with new folders where the disk would be. A link to anything
// else (a device, a pipe) is replaced itself; what it leads to is never touched. A link whose
// target cannot be reached throws UnreachableLinkError, and nothing is written.
//
// Throws the writing FileError of the step that failed; the old file is then untouched and no
// temporary file is left behind.
void replaceFileAtomically(const QString& path, QByteArrayView bytes);
// The same for the file linkedFile found for a path.
void replaceFileAtomically(const LinkedFile& file, QByteArrayView bytes);

} // namespace orrisweave
