#include "core/library/installation_storage.h"

#include "core/library/atomic_file.h"

#include <QtGlobal>
#include <utility>

namespace orrisweave {

std::optional<InstallationFile> ChannelInstallationStorage::loadFile() {
    const std::optional<QByteArray> bytes = load();
    if (!bytes) {
        return std::nullopt;
    }
    return InstallationFile::decodedData(*bytes);
}

FileChannelInstallationStorage::FileChannelInstallationStorage(QString filePath)
    : filePath_(std::move(filePath)) {}

std::optional<QByteArray> FileChannelInstallationStorage::load() const {
    return readFileIfPresent(filePath_);
}

void FileChannelInstallationStorage::save(const QByteArray& bytes) {
    replaceFileAtomically(filePath_, bytes);
}

ArchivedInstallationStorage::ArchivedInstallationStorage(QByteArray data)
    : data_(std::move(data)) {}

std::optional<QByteArray> ArchivedInstallationStorage::load() const {
    return data_;
}

void ArchivedInstallationStorage::save(const QByteArray&) {
    qFatal("ArchivedInstallationStorage::save called: an archived account file is read-only and "
           "a library opened over it must never save");
}

} // namespace orrisweave
