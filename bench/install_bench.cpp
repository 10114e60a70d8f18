// Adding a Channel whose manifest is 16 MiB of 50,000 records from the HTTPS test server on
// loopback to a library of 100 Channels of 50 KB, stored in a real file: the whole add, from
// the request to the stored file, and the longest time the main thread did not turn its event
// loop meanwhile, seen by a timer that asks to tick every millisecond; and, for comparison, the
// transfer of the manifest alone. A fresh library is opened for every iteration, outside the
// timing.
//
// Removing one of the two 16 MiB Channels of the large library (plus 100 of 50 KB) from a real
// file: the whole removal, until the file no longer holds it, and the longest main-thread stall
// meanwhile.

#include "bench/core_application.h"
#include "bench/main_thread_watchdog.h"
#include "bench/stored_library_file.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/network/url_session_channel_http_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tools/manifest_generator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

using namespace orrisweave;
using test_support::HTTPSTestServer;
using test_support::TestHTTPResponse;

void BM_LibraryAddLargeChannel(benchmark::State& state) {
    bench::ensureCoreApplication();
    HTTPSTestServer server;
    const ManifestShape shape = ManifestShape::mostRecords();
    TestHTTPResponse response = TestHTTPResponse::withBody(200, generateManifest(shape));
    response.withHeader("Content-Type", generatedManifestContentType(shape).toUtf8());
    server.route("/large.json", response);
    const QByteArray smallLibrary =
        bench::generatedLibraryFile(bench::smallChannelShape(50 * 1024), 100).encodedData();
    auto client = std::make_shared<URLSessionChannelHTTPClient>(server.clientConfiguration(),
                                                                ChannelClientLimits::standard());
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Channels.plist"_s);
    double longestStall = 0;
    double wholeAdd = 0;
    QElapsedTimer transfer;
    transfer.start();
    try {
        test_support::runTask(client->fetch(ChannelHTTPRequest(server.url(u"/large.json")), {}),
                              std::chrono::minutes(2));
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    state.counters["transfer_ms"] = double(transfer.nsecsElapsed()) / 1e6;

    for (auto _ : state) {
        state.PauseTiming();
        FileChannelInstallationStorage(path).save(smallLibrary);
        ChannelInstallationLibrary library(std::make_unique<FileChannelInstallationStorage>(path),
                                           client, ChannelManifestDecoder(),
                                           [] { return Instant::now(); });
        state.ResumeTiming();
        QElapsedTimer elapsed;
        elapsed.start();
        bench::MainThreadWatchdog watch;
        watch.start();
        try {
            test_support::runTask(library.installChannel(server.url(u"/large.json")),
                                  std::chrono::minutes(2));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        wholeAdd = std::max(wholeAdd, double(elapsed.nsecsElapsed()) / 1e6);
        longestStall = std::max(longestStall, watch.stop());
    }
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["slowest_add_ms"] = wholeAdd;
}

BENCHMARK(BM_LibraryAddLargeChannel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LibraryRemoveLargeChannel(benchmark::State& state) {
    bench::ensureCoreApplication();
    const InstallationFile file = bench::largeLibraryFile();
    const QByteArray stored = file.encodedData();
    const QUuid removedID = file.channels.front().id;
    auto client = std::make_shared<URLSessionChannelHTTPClient>(ChannelTransferConfiguration{},
                                                                ChannelClientLimits::standard());
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Channels.plist"_s);
    double longestStall = 0;

    for (auto _ : state) {
        state.PauseTiming();
        FileChannelInstallationStorage(path).save(stored);
        auto library = std::make_unique<ChannelInstallationLibrary>(
            std::make_unique<FileChannelInstallationStorage>(path), client,
            ChannelManifestDecoder(), [] { return Instant::now(); });
        state.ResumeTiming();
        bench::MainThreadWatchdog watch;
        watch.start();
        try {
            test_support::runTask(library->removeChannel(removedID), std::chrono::minutes(1));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        longestStall = std::max(longestStall, watch.stop());
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStall;
}

BENCHMARK(BM_LibraryRemoveLargeChannel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
