#include "app/management/installation_library_factory.h"

#include "app/management/storage_directory.h"
#include "core/library/linked_file.h"
#include "core/library/prefetched_installation_storage.h"
#include "core/model/client_limits.h"
#include "core/model/file_error.h"
#include "core/network/refresh_clock.h"
#include "core/network/url_session_channel_http_client.h"

#include <QHash>
#include <cerrno>
#include <exception>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The living libraries by storage file.
QHash<QString, std::weak_ptr<ChannelInstallationLibrary>>& openLibraries() {
    static QHash<QString, std::weak_ptr<ChannelInstallationLibrary>> libraries;
    return libraries;
}

// The storage files being read ahead, by path, until a library takes them.
std::map<QString, std::unique_ptr<PrefetchedInstallationStorage>>& prefetchedFiles() {
    static std::map<QString, std::unique_ptr<PrefetchedInstallationStorage>> files;
    return files;
}

// What gives the loading of the storage file up.
ReadAbandonment& loadingAbandonment() {
    static ReadAbandonment abandonment;
    return abandonment;
}

std::unique_ptr<ChannelInstallationStorage> storageFor(const QString& filePath) {
    auto& prefetched = prefetchedFiles();
    if (auto found = prefetched.find(filePath); found != prefetched.end()) {
        std::unique_ptr<ChannelInstallationStorage> storage = std::move(found->second);
        prefetched.erase(found);
        return storage;
    }
    return std::make_unique<FileChannelInstallationStorage>(filePath, loadingAbandonment());
}

// Why the storage file cannot be read, in plain words.
QString unreadableReason(const FileError& error) {
    switch (error.posixCode()) {
    case 0:
        return error.errorDescription();
    case EISDIR:
        return u"it is a folder"_s;
    case EINVAL:
        // What reading says of a pipe or a device in the file's place.
        return u"it is not a regular file"_s;
    default:
        return plainReason(error.posixCode());
    }
}

} // namespace

QString installationStorageFilePath() {
    return resolveStorageDirectory() + u'/' + installationStorageFileName;
}

std::shared_ptr<ChannelInstallationLibrary>
makeInstallationLibrary(const ChannelTransferConfiguration& transfer) {
    const QString filePath = installationStorageFilePath();
    auto& libraries = openLibraries();
    if (std::shared_ptr<ChannelInstallationLibrary> living = libraries.value(filePath).lock()) {
        return living;
    }
    const ChannelClientLimits limits = ChannelClientLimits::standard();
    auto client = std::make_shared<URLSessionChannelHTTPClient>(transfer, limits);
    auto clock = std::make_shared<SystemChannelRefreshClock>();
    std::shared_ptr<ChannelInstallationLibrary> library;
    try {
        library = std::make_shared<ChannelInstallationLibrary>(
            storageFor(filePath), std::move(client), ChannelManifestDecoder(limits),
            [clock] { return clock->now(); },
            // The window shows before every cached manifest is checked.
            ChannelInstallationLibrary::ContentLoading::deferred);
    } catch (const FileError& error) {
        // Only reading can fail so: the file is named, since the alert and the log are all a
        // user has to find it by.
        throw LibraryAccessError(LibraryAccessError::Reason::unreadableFile, filePath,
                                 unreadableReason(error));
    }
    libraries.insert(filePath, library);
    return library;
}

std::optional<LibraryAccessError> danglingStorageFile() {
    QString filePath;
    try {
        filePath = installationStorageFilePath();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::optional<QString> target = danglingLinkTarget(filePath);
    if (!target) {
        return std::nullopt;
    }
    return LibraryAccessError(LibraryAccessError::Reason::danglingFileLink, filePath, *target);
}

void prefetchInstallationFile() {
    QString filePath;
    try {
        filePath = installationStorageFilePath();
    } catch (const std::exception&) {
        return;
    }
    prefetchedFiles().try_emplace(
        filePath, std::make_unique<PrefetchedInstallationStorage>(filePath, loadingAbandonment()));
}

void abandonInstallationLoadingWhen(ReadAbandonment abandoned) {
    loadingAbandonment() = std::move(abandoned);
}

} // namespace orrisweave
