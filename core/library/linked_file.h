#pragma once

#include <QString>
#include <optional>

namespace orrisweave {

// The reader's files may be symbolic links to files kept elsewhere (on another disk, in a folder
// another tool keeps in step). They are written through the link, never in its place, so that
// the link stays and its target holds every change. Any thread.

// The file to replace or remove for `path`: the end of its chain of symbolic links (each relative
// target taken from the folder of the link that holds it; folders on the way are left for the
// kernel to follow) when that end is a regular file or nothing yet. `path` itself when it is no
// link, and when the chain ends in anything else (a device, a pipe, a folder) or cannot be
// followed: nothing but a regular file is ever replaced or removed through a link.
QString linkedFilePath(const QString& path);

// When `path` is a symbolic link whose chain ends where nothing is, that end; none otherwise, also
// when the chain cannot be followed.
std::optional<QString> danglingLinkTarget(const QString& path);

} // namespace orrisweave
