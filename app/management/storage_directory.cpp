#include "app/management/storage_directory.h"

#include <QDir>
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

QString checkedStorageFolder(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        throw StorageDirectoryError(StorageDirectoryError::Reason::relativeFolder, path);
    }
    return QDir::cleanPath(path);
}

QString resolveStorageDirectory(QStringView folderName) {
    if (qEnvironmentVariableIsSet(storageDirectoryVariable)) {
        const QString path = qEnvironmentVariable(storageDirectoryVariable);
        if (path.isEmpty()) {
            throw StorageDirectoryError(StorageDirectoryError::Reason::emptyVariable, path);
        }
        if (!QDir::isAbsolutePath(path)) {
            throw StorageDirectoryError(StorageDirectoryError::Reason::relativeVariable, path);
        }
        return QDir::cleanPath(path);
    }
    const QString dataLocation =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataLocation.isEmpty() || !QDir::isAbsolutePath(dataLocation)) {
        throw StorageDirectoryError(StorageDirectoryError::Reason::noDataLocation, dataLocation);
    }
    return QDir::cleanPath(dataLocation + u'/' + folderName);
}

} // namespace orrisweave
