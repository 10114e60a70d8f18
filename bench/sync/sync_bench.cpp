#include "app/management/sync/channel_membership_sync_coordinator.h"
#include "app/management/sync/membership_sync_managing.h"
#include "bench/core_application.h"
#include "core/model/uuid_text.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/webdav_test_server.h"

#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The first upload of many memberships to Apache mod_dav, as a first sync of a large library
// does: the records are sent, their tags taken from listings of the folder, and their weak tags
// waited for until strong. The counters are the requests by method.
void BM_FirstUploadToApache(benchmark::State& state) {
    bench::ensureCoreApplication();
    if (!WebDAVTestServer::isAvailable()) {
        state.SkipWithError("Apache is not installed");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        WebDAVTestServer server;
        SyncComputer computer = makeComputer(server);
        for (int index = 0; index < count; ++index) {
            computer.queueSave(
                membershipLikeRecord(QUuid::createUuid(), 1, u"Channel %1"_s.arg(index)));
        }
        state.ResumeTiming();
        runTask(computer.engine->sendChanges(), std::chrono::minutes(30));
        state.PauseTiming();
        if (computer.delegate->savedRecords().size() != static_cast<std::size_t>(count)) {
            state.SkipWithError("not every record was saved");
        }
        const QStringList methods = server.requestMethods();
        state.counters["requests"] = static_cast<double>(methods.size());
        for (const QString& method : {u"PUT"_s, u"GET"_s, u"PROPFIND"_s}) {
            state.counters[method.toStdString()] = static_cast<double>(methods.count(method));
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstUploadToApache)->Arg(500)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

class SilentManager final : public MembershipSyncManaging {
public:
    void membershipDidChange(bool) override {}
    void membershipSyncDidFail(std::optional<QString>) override {}
};

// The batch the coordinator hands the engine when every membership waits to be sent, as after
// the sync folder was lost: the batch looks up the record built for each of its saves.
void BM_BatchOfEveryPendingMembership(benchmark::State& state) {
    bench::ensureCoreApplication();
    if (!WebDAVTestServer::isAvailable()) {
        state.SkipWithError("Apache is not installed");
        return;
    }
    const auto count = static_cast<std::size_t>(state.range(0));
    WebDAVTestServer server;
    SyncComputer computer = makeComputer(server);
    // The coordinator makes its own engine.
    runTask(computer.engine->cancelOperations());
    QTemporaryDir storage;
    std::shared_ptr<ChannelInstallationLibrary> library = openLibrary(
        std::make_unique<FileChannelInstallationStorage>(storage.filePath(u"Channels.plist"_s)));
    SilentManager manager;
    const auto coordinator =
        ChannelMembershipSyncCoordinator::create(library, computer.container, manager);
    runTask(coordinator->start(), std::chrono::minutes(1));
    InstallationFile file = library->file();
    for (std::size_t index = 0; index < count; ++index) {
        const QUuid id = QUuid::createUuid();
        ChannelInstallationLibrary::recordMembershipChange(
            file, id,
            *ChannelURL::parse(u"https://channels.example.com/"_s + upperCaseUUIDText(id)),
            u"Channel %1"_s.arg(index), false, false);
    }
    InstallationLibraryTesting::persistFile(*library, std::move(file));
    coordinator->schedulePendingChanges();
    for (auto _ : state) {
        const std::optional<SyncRecordZoneChangeBatch> batch =
            runTask(coordinator->nextRecordZoneChangeBatch(SyncSendChangesContext{},
                                                           *coordinator->engine()),
                    std::chrono::minutes(5));
        if (!batch || batch->recordsToSave().size() != count) {
            state.SkipWithError("not every pending membership is in the batch");
            return;
        }
    }
}
BENCHMARK(BM_BatchOfEveryPendingMembership)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orrisweave
