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
//
// Refreshing a small Channel whose server sends the stored bytes again, without validators or
// under a new entity tag every time, in a library of about 32 MiB: the bytes each refresh
// writes, and those of one click.

#include "bench/core_application.h"
#include "bench/counting_file_storage.h"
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
#include <QFuture>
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

// Refreshing a Channel of about 50 KB in a library of two 16 MiB Channels and 20 of about 50 KB
// (a storage file of about 32 MiB) whose server sends the bytes stored at every refresh, as a 200:
// without validators (no ETag, no Last-Modified; argument 0), or under a new entity tag each
// time (argument 1): the bytes written per refresh, the schedule the scheduler stores after it
// included, in the storage file and the reading-state file together; and, beside it, the bytes
// one click (a new reading location) writes there.
void BM_LibraryUnchangedRefresh(benchmark::State& state) {
    bench::ensureCoreApplication();
    HTTPSTestServer server;
    InstallationFile file = bench::generatedLibraryFile(
        {{ManifestShape::mostRecords(), 2}, {bench::smallChannelShape(50 * 1024), 20}});
    InstalledChannel& refreshed = file.channels.back();
    refreshed.installURL = server.url(u"/small.json");
    refreshed.cache.entityTag.reset();
    refreshed.cache.manifestURL = refreshed.installURL;
    for (ChannelMembership& record : file.membership->records) {
        if (record.id == refreshed.id) {
            record.installURL = refreshed.installURL;
        }
    }
    const bool rotatingTags = state.range(0) == 1;
    qint64 answered = 0;
    server.route("/small.json", [&, bytes = refreshed.cache.bytes,
                                 contentType = refreshed.cache.contentType.toUtf8()](
                                    const test_support::RecordedHTTPRequest&) {
        TestHTTPResponse response = TestHTTPResponse::withBody(200, bytes);
        response.withHeader("Content-Type", contentType);
        if (rotatingTags) {
            response.withHeader("ETag", "\"r" + QByteArray::number(++answered) + '"');
        }
        return response;
    });
    QTemporaryDir folder;
    const QString path = folder.filePath(u"Channels.plist"_s);
    FileChannelInstallationStorage(path).save(file.encodedData(QUuid::createUuid()));
    const qint64 fileBytes = QFile(path).size();

    auto count = std::make_shared<bench::CountingFileStorage::Count>();
    auto client = std::make_shared<URLSessionChannelHTTPClient>(server.clientConfiguration(),
                                                                ChannelClientLimits::standard());
    ChannelInstallationLibrary library(std::make_unique<bench::CountingFileStorage>(path, count),
                                       client, ChannelManifestDecoder(),
                                       [] { return Instant::now(); });
    const auto waitUntilWritten = [&] {
        const QFuture<std::exception_ptr> written = library.whenWritten();
        return test_support::spinEventLoopUntil([&] { return written.isFinished(); },
                                                std::chrono::minutes(1)) &&
               written.result() == nullptr;
    };
    const QUuid channelID = refreshed.id;
    qint64 attempt = 0;
    for (auto _ : state) {
        try {
            test_support::runTask(library.refreshChannel(channelID, false),
                                  std::chrono::minutes(1));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        // As the scheduler plans it: dated by the instant it was planned at.
        ChannelRefreshScheduleState schedule;
        schedule.planNextAttempt(Instant::now(), 900);
        library.updateRefreshSchedule(schedule, channelID);
        if (!waitUntilWritten()) {
            state.SkipWithError("the refresh was not written");
            return;
        }
        ++attempt;
    }
    const double refreshBytes = double(count->bytes) / double(attempt);
    const double refreshSaves = double(count->saves) / double(attempt);

    // A click moves the reading location of the first 16 MiB Channel, which is read.
    *count = {};
    ChannelNavigationLocation location = *library.activeLocation();
    const ChannelSnapshotPtr snapshot = library.displayedSnapshot(location.channelID);
    const std::vector<ChannelPlacement>& placements =
        snapshot->collectionWithID(location.collectionPath.back())->placements;
    constexpr int clicks = 10;
    for (int click = 0; click < clicks; ++click) {
        location.selection = ChannelNavigationSelection::placement(
            placements.at(std::size_t(click) % placements.size()).id());
        library.saveLocation(location);
        if (!waitUntilWritten()) {
            state.SkipWithError("the click was not written");
            return;
        }
    }
    state.counters["bytes_per_refresh"] = refreshBytes;
    state.counters["saves_per_refresh"] = refreshSaves;
    state.counters["bytes_per_click"] = double(count->bytes) / clicks;
    state.counters["file_MiB"] = double(fileBytes) / (1024.0 * 1024.0);
}

BENCHMARK(BM_LibraryUnchangedRefresh)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
