#pragma once

#include "core/network/file_fingerprint.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace orrisweave {

// Where a download is to be placed, made when the user chooses it: it records what, if anything,
// is there at that moment, so that the download replaces only that very file. Making it again is
// how a user confirms a replacement after the destination changed.
class ChannelDownloadDestination {
public:
    // Throws FileError fileWriteInvalidFileName when `url` is not an absolute file address with
    // a file name, or when the item there is not a regular file (a folder or a symbolic link is
    // refused, not replaced); rethrows any other failure to read the item.
    explicit ChannelDownloadDestination(QUrl url);

    const QUrl& url() const { return url_; }
    // The file system path of url().
    const QString& path() const { return path_; }
    // Whether a file was there when the destination was made.
    bool hadExistingFile() const { return existing_.has_value(); }

    // Throws ChannelDownloadError::destinationChanged unless the item at the path is still the
    // one recorded: the same file unchanged, or still nothing. Throws as the constructor does
    // when the item cannot be read or is not a regular file.
    void checkUnchanged() const;

private:
    QUrl url_;
    QString path_;
    std::optional<FileFingerprint> existing_;
};

} // namespace orrisweave
