#pragma once

#include "core/model/described_error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace orrisweave {

// The reader's files may be symbolic links to files kept elsewhere (on another disk, in a folder
// another tool keeps in step). They are written through the link, never in its place, so that
// the link stays and its target holds every change. Links and the names they hold are followed
// as the file system's bytes: a folder named in another encoding than UTF-8 is found as it is.
// Any thread.

// A file kept through a link whose target cannot be reached now: the save fails and the link
// stays. The text names the link, the path its user knows.
class UnreachableLinkError final : public DescribedError {
public:
    // `posixCode` is the errno of the step that failed.
    UnreachableLinkError(QString path, int posixCode);

    const QString& path() const { return path_; }
    int posixCode() const { return posixCode_; }

    // "Orrisweave’s library file PATH can’t be reached (REASON)."
    QString errorDescription() const override;

private:
    QString path_;
    int posixCode_;
};

// Where the file kept at a path is replaced or removed.
struct LinkedFile {
    // The end of the path's chain of links, or the path itself, as the file system's bytes.
    QByteArray path;
    // Whether `path` is a link's target (whose folder is never made).
    bool throughLink = false;
    // Whether a regular file is at `path`.
    bool exists = false;
};

// The file to replace or remove for `path`: the end of its chain of symbolic links (each relative
// target taken from the folder of the link that holds it; folders on the way are left for the
// kernel to follow) when that end is a regular file, or nothing yet in a folder that exists.
// `path` itself when it is no link, and when the chain ends in anything else (a device, a pipe,
// a folder): nothing but a regular file is ever replaced or removed through a link.
//
// Throws UnreachableLinkError when `path` is a link whose target cannot be reached: a chain that
// cannot be followed (a loop, a link that cannot be read), an end that cannot be looked at (a
// folder on the way that may not be searched, a network or FUSE mount that is gone), or an end
// whose folder is not there (a disk that is not mounted) or is no folder.
LinkedFile linkedFile(const QString& path);

// linkedFile's path decoded, for what lives beside the file (its lock, a copy set aside); `path`
// itself when its target cannot be reached, which the save then reports.
QString linkedFilePath(const QString& path);

// When `path` is a symbolic link whose chain ends where nothing is, that end (decoded for
// display); none otherwise, also when the chain cannot be followed.
std::optional<QString> danglingLinkTarget(const QString& path);

} // namespace orrisweave
