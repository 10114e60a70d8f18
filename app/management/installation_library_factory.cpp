#include "app/management/installation_library_factory.h"

#include "app/management/storage_directory.h"
#include "core/library/prefetched_installation_storage.h"
#include "core/model/client_limits.h"
#include "core/network/refresh_clock.h"
#include "core/network/url_session_channel_http_client.h"

#include <QHash>
#include <exception>
#include <map>
#include <utility>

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
    auto library = std::make_shared<ChannelInstallationLibrary>(
        storageFor(filePath), std::move(client), ChannelManifestDecoder(limits),
        [clock] { return clock->now(); },
        // The window shows before every cached manifest is checked.
        ChannelInstallationLibrary::ContentLoading::deferred);
    libraries.insert(filePath, library);
    return library;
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
