#include "bench/core_application.h"
#include "core/model/uuid_text.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/run_task.h"
#include "tests/support/webdav_test_server.h"

#include <QString>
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

} // namespace
} // namespace orrisweave
