// A large file downloaded from the HTTPS test server, under a public name through the CONNECT
// test proxy, into a staged file that is then placed: the body streams to disk, so the process's
// peak resident memory (getrusage) does not grow with the file. Runs 16 and 128 MiB by default;
// ORRISWEAVE_DOWNLOAD_BENCH_MIB=1024 adds a 1 GiB run.

#include "bench/core_application.h"
#include "core/network/file_downloader.h"
#include "tests/support/proxied_test_server.h"
#include "tests/support/run_task.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

using namespace orrisweave;
using test_support::ProxiedHTTPSTestServer;
using test_support::TestHTTPResponse;

constexpr qsizetype mebibyte = 1024 * 1024;

// The largest resident set the process has had so far, in MiB.
double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

QByteArray patternedMebibyte() {
    QByteArray block(mebibyte, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i) {
        block[i] = char((i * 131 + i / 4096) & 0xFF);
    }
    return block;
}

void BM_DownloadLargeFile(benchmark::State& state) {
    bench::ensureCoreApplication();
    const qint64 mebibytes = state.range(0);
    ProxiedHTTPSTestServer site;
    TestHTTPResponse response = TestHTTPResponse::withBody(200, patternedMebibyte());
    response.bodyRepetitions = mebibytes; // the server holds one mebibyte, not the whole file
    response.pieceSize = 256 * 1024;
    site.server().route("/large.bin", response);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"large.bin"_s);
    const ChannelURL source = *ChannelURL::parse(u"https://files.example.com/large.bin"_s);
    URLSessionChannelFileDownloader downloader(site.clientConfiguration());
    const double peakBefore = peakResidentMiB();

    for (auto _ : state) {
        QFile::remove(path);
        try {
            test_support::runTask(
                downloader.download(source, ChannelDownloadDestination(QUrl::fromLocalFile(path)),
                                    {}, {}),
                std::chrono::minutes(10));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        if (QFileInfo(path).size() != mebibytes * mebibyte) {
            state.SkipWithError("the placed file has the wrong size");
            return;
        }
    }

    state.SetBytesProcessed(state.iterations() * mebibytes * mebibyte);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.counters["peak_rss_growth_MiB"] = peakResidentMiB() - peakBefore;
}

void registerSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(16)->Arg(128);
    if (const char* extra = std::getenv("ORRISWEAVE_DOWNLOAD_BENCH_MIB")) {
        const long mebibytes = std::strtol(extra, nullptr, 10);
        if (mebibytes > 0) {
            benchmark->Arg(mebibytes);
        }
    }
}

BENCHMARK(BM_DownloadLargeFile)
    ->Apply(registerSizes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace
