#include "core/library/prefetched_installation_storage.h"

#include <utility>

namespace orrisweave {

PrefetchedInstallationStorage::PrefetchedInstallationStorage(QString filePath,
                                                             ReadAbandonment abandoned)
    : file_(std::move(filePath), std::move(abandoned)) {
    // The thread reads only the file: nothing else touches it before the first load. Its copy
    // remembers where a link led for this storage's saves.
    prefetch_ = std::async(std::launch::async, [storage = file_]() mutable {
        Prefetch prefetch;
        try {
            prefetch.file = storage.ChannelInstallationStorage::loadFile();
        } catch (...) {
            prefetch.error = std::current_exception();
        }
        return prefetch;
    });
}

std::optional<StoredInstallationFile> PrefetchedInstallationStorage::loadFile() {
    if (!prefetch_.valid()) {
        return ChannelInstallationStorage::loadFile();
    }
    Prefetch prefetch = prefetch_.get();
    if (prefetch.error) {
        std::rethrow_exception(prefetch.error);
    }
    return std::move(prefetch.file);
}

} // namespace orrisweave
