#include "app/management/installation_library_factory.h"

#include "app/management/storage_directory.h"
#include "core/model/client_limits.h"
#include "core/network/refresh_clock.h"
#include "core/network/url_session_channel_http_client.h"

#include <QHash>
#include <utility>

namespace orrisweave {

namespace {

// The living libraries by storage file.
QHash<QString, std::weak_ptr<ChannelInstallationLibrary>>& openLibraries() {
    static QHash<QString, std::weak_ptr<ChannelInstallationLibrary>> libraries;
    return libraries;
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
        std::make_unique<FileChannelInstallationStorage>(filePath), std::move(client),
        ChannelManifestDecoder(limits), [clock] { return clock->now(); },
        // The window shows before every cached manifest is checked.
        ChannelInstallationLibrary::ContentLoading::deferred);
    libraries.insert(filePath, library);
    return library;
}

} // namespace orrisweave
