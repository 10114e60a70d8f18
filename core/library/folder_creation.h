#pragma once

#include <QByteArray>

namespace orrisweave {

// mkdir -p on the file system's bytes: creates `folder` and every missing folder above it (mode
// 0777 less the umask); a folder already there is no failure. Throws the writing FileError of the
// step that failed (ENOTDIR where a file is in the way). Any thread.
void createFolders(const QByteArray& folder);

} // namespace orrisweave
