#include "core/network/download_destination.h"

#include "core/model/file_error.h"
#include "core/network/download_error.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The path of a file address, or none: a relative path or one without a file name would be
// placed somewhere the user did not choose.
std::optional<QString> filePath(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile()) {
        return std::nullopt;
    }
    QString path = url.toLocalFile();
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (!path.startsWith(u'/') || name.isEmpty() || name == u"."_s || name == u".."_s) {
        return std::nullopt;
    }
    return path;
}

} // namespace

ChannelDownloadDestination::ChannelDownloadDestination(QUrl url) : url_(std::move(url)) {
    std::optional<QString> path = filePath(url_);
    if (!path) {
        throw FileError(FileError::Code::fileWriteInvalidFileName, url_.toString());
    }
    path_ = std::move(*path);
    existing_ = readFileFingerprint(path_);
}

void ChannelDownloadDestination::checkUnchanged() const {
    if (readFileFingerprint(path_) != existing_) {
        throw ChannelDownloadError::destinationChanged();
    }
}

} // namespace orrisweave
