#include "app/management/storage_directory.h"

#include "core/model/file_path_bytes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

StorageDirectoryError::StorageDirectoryError(Reason reason, QString path)
    : reason_(reason), path_(std::move(path)) {}

QString StorageDirectoryError::errorDescription() const {
    switch (reason_) {
    case Reason::emptyVariable:
        return u"The storage folder can’t be used because ORRISWEAVE_STORAGE_DIRECTORY is "
               u"empty."_s;
    case Reason::relativeVariable:
        return u"The storage folder “%1” can’t be used because ORRISWEAVE_STORAGE_DIRECTORY "
               u"must name an absolute path."_s.arg(path_);
    case Reason::relativeFolder:
        return u"The storage folder “%1” can’t be used because it is not an absolute path."_s.arg(
            path_);
    case Reason::noDataLocation:
        return u"The storage folder can’t be found because the system reports no data folder "
               u"for this user."_s;
    }
    return {};
}

std::optional<QString> StorageDirectoryError::recoverySuggestion() const {
    switch (reason_) {
    case Reason::emptyVariable:
    case Reason::relativeVariable:
        return u"Set ORRISWEAVE_STORAGE_DIRECTORY to an absolute path such as /home/me/reader, "
               u"or unset it to use the standard folder."_s;
    case Reason::relativeFolder:
        return std::nullopt;
    case Reason::noDataLocation:
        return u"Set HOME or XDG_DATA_HOME, or set ORRISWEAVE_STORAGE_DIRECTORY to an absolute "
               u"path."_s;
    }
    return std::nullopt;
}

namespace {

// The user's data folder (~/.local/share, or XDG_DATA_HOME) with its bytes kept. Qt decides which
// folder it is, but reads the variables it is made of as UTF-8, turning a byte of another
// encoding into U+FFFD and so naming a folder that is not the user's; where its answer is one of
// those variables' paths read so, the same path from the variable's own bytes stands for it.
QString dataLocation() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString home = filePathFromEnvironment("HOME");
    const QString candidates[] = {filePathFromEnvironment("XDG_DATA_HOME"),
                                  home + u"/.local/share"_s, home + u"/.qttest/share"_s};
    for (const QString& candidate : candidates) {
        if (!candidate.startsWith(u'/')) {
            continue;
        }
        const QString cleaned = QDir::cleanPath(candidate);
        if (QFile::decodeName(filePathBytes(cleaned)) == location) {
            return cleaned;
        }
    }
    return location;
}

} // namespace

QString checkedStorageFolder(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        throw StorageDirectoryError(StorageDirectoryError::Reason::relativeFolder, path);
    }
    return QDir::cleanPath(path);
}

QString resolveStorageDirectory(QStringView folderName) {
    if (qEnvironmentVariableIsSet(storageDirectoryVariable)) {
        const QString path = filePathFromEnvironment(storageDirectoryVariable);
        if (path.isEmpty()) {
            throw StorageDirectoryError(StorageDirectoryError::Reason::emptyVariable, path);
        }
        if (!QDir::isAbsolutePath(path)) {
            throw StorageDirectoryError(StorageDirectoryError::Reason::relativeVariable, path);
        }
        return QDir::cleanPath(path);
    }
    const QString location = dataLocation();
    if (location.isEmpty() || !QDir::isAbsolutePath(location)) {
        throw StorageDirectoryError(StorageDirectoryError::Reason::noDataLocation, location);
    }
    return QDir::cleanPath(location + u'/' + folderName);
}

} // namespace orrisweave
