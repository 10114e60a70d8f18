#pragma once

#include <QByteArrayView>
#include <QString>

namespace orrisweave {

// Replaces the file at `path` with `bytes` so that, even across a crash or a power cut, the path
// names either the whole old file or the whole new one. Missing folders on the way are created
// first (mode 0777 less the umask). The new file is written unnamed (O_TMPFILE) in the same
// folder, or under a hidden temporary name where the file system has no unnamed files, flushed
// with fsync, renamed over `path`, and the folder is flushed. A new file gets mode 0600: it
// holds the user's private data. Temporary names that an earlier save left behind, when its
// process was killed between naming the new file and renaming it, are removed first (only for an
// absolute path, and only regular files of that exact name form).
//
// Throws the writing FileError of the step that failed; the old file is then untouched and no
// temporary file is left behind.
void replaceFileAtomically(const QString& path, QByteArrayView bytes);

} // namespace orrisweave
