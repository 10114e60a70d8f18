#pragma once

#include "core/model/described_error.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace orrisweave {

// The storage folder cannot be used. A folder path that is empty or relative would be taken
// against the process's working directory, where clearing a cache folder could delete the
// user's files, so such a path is refused instead of being used.
class StorageDirectoryError final : public DescribedError {
public:
    enum class Reason {
        emptyVariable,    // ORRISWEAVE_STORAGE_DIRECTORY is set to the empty text
        relativeVariable, // ORRISWEAVE_STORAGE_DIRECTORY names a relative path
        relativeFolder,   // a folder handed in by the caller is empty or relative
        noDataLocation,   // the platform reports no absolute data folder for the user
    };

    StorageDirectoryError(Reason reason, QString path);

    Reason reason() const { return reason_; }
    // The path that was refused (empty for emptyVariable and an absent data folder).
    const QString& path() const { return path_; }

    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;

private:
    Reason reason_;
    QString path_;
};

// The environment variable that moves everything the application stores into one folder.
inline constexpr char storageDirectoryVariable[] = "ORRISWEAVE_STORAGE_DIRECTORY";
// The folder of the application's own storage inside the user's data location, named by the
// application id.
inline constexpr QStringView applicationStorageFolderName = u"org.orrisweave.Reader";

// The folder a store keeps its files in: the path in ORRISWEAVE_STORAGE_DIRECTORY when the
// variable is set, else the user's data location (~/.local/share) followed by `folderName`.
// The result is absolute and cleaned ("/a/b", no trailing "/"); nothing is created. Throws
// StorageDirectoryError when the variable is set but empty or relative, or when there is no
// absolute data location.
QString resolveStorageDirectory(QStringView folderName = applicationStorageFolderName);

// `path` cleaned, when it is absolute; throws StorageDirectoryError relativeFolder otherwise.
QString checkedStorageFolder(const QString& path);

} // namespace orrisweave
