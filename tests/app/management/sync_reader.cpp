/*
 * Drives membership sync for one simulated computer with a library file, a coordinator and a
 * WebDAV container, blocking on each asynchronous step through runTask. The constructor signs in,
 * opens the library and starts the coordinator; tests then change the library through follow(),
 * sync, and look at the outcome with record().
 */
#include "tests/app/management/sync_reader.h"

#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

SyncReader::SyncReader(const QString& collectionURL, const QString& userName,
                       const QString& password, const ChannelTransferConfiguration& configuration)
    : sync(makeComputer(collectionURL, userName, password, configuration)) {
    // The coordinator makes its own engine.
    runTask(sync.engine->cancelOperations());
    // send(), fetch() and queueSave() of sync dereference this pointer, so they can't be used on a
    // SyncReader.
    sync.engine.reset();
    library = openLibrary(
        std::make_unique<FileChannelInstallationStorage>(storage.filePath(u"Channels.plist"_s)));
    coordinator = ChannelMembershipSyncCoordinator::create(library, sync.container, manager);
    runTask(coordinator->start());
}

void SyncReader::syncNow() {
    runTask(coordinator->syncNow(), std::chrono::seconds(60));
}

void SyncReader::sendOnly() {
    runTask(coordinator->engine()->sendChanges(), std::chrono::seconds(60));
}

void SyncReader::follow(const QUuid& id, const QString& name) {
    // The edit below is made on a copy that is then persisted whole, so an earlier commit has to
    // settle first.
    InstallationLibraryTesting::settleCommit(*library);
    InstallationFile file = library->file();
    ChannelInstallationLibrary::recordMembershipChange(
        file, id, testURL(u"https://channels.example.com/"_s + id.toString(QUuid::WithoutBraces)),
        name, false, false);
    InstallationLibraryTesting::persistFile(*library, std::move(file));
    if (library->membershipDidChange()) {
        library->membershipDidChange()();
    }
}

std::optional<ChannelMembership> SyncReader::record(const QUuid& id) const {
    for (const ChannelMembership& record : library->membershipRecords()) {
        if (record.id == id) {
            return record;
        }
    }
    return std::nullopt;
}

} // namespace orrisweave::test_support
