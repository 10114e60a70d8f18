// The reader's window as the application assembles it over a large library: two 16 MiB Channels
// of 50,000 records and 100 Channels of about 50 KB, stored in the storage file before the
// window opens (the file is built once per process), with the first large Channel read in its
// Browse view.
// - Click-to-presented, as the other window benchmarks click, for a Browse row and for a view
//   in the sidebar, in the first large Channel (argument 0) or in the first small one
//   (argument 2): the median, 95th percentile and longest of up to 100 clicks (fewer when they
//   take more than a minute in all). The time shown is the median.
// - Clicking Browse rows ten times a second for ten seconds of real time: the bytes the storage
//   folder's files received per second (each new or replaced file counted once at its size) and
//   the bytes the process handed to write calls per second, with the clicks the window took.
// - Adding a third 16 MiB Channel from the HTTPS test server on loopback: the whole add, the
//   longest stall of the main thread meanwhile (a 1 ms timer's longest gap between ticks), and
//   then while the new Channel is selected and presented; with the same plain transfer without
//   the reader for comparison. The time shown is the whole add.

#include "bench/main_thread_watchdog.h"
#include "bench/stored_library_file.h"
#include "bench/window/reader_window_fixture.h"
#include "core/library/installation_storage.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tools/manifest_generator.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace orrisweave;
using namespace orrisweave::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using test_support::HTTPSTestServer;
using test_support::TestHTTPResponse;

struct StoredLargeLibrary {
    QByteArray bytes;
    // In the file's order: the two large Channels first.
    std::vector<QUuid> channelIDs;
};

const StoredLargeLibrary& storedLargeLibrary() {
    static const StoredLargeLibrary stored = [] {
        const InstallationFile file = largeLibraryFile();
        // As this version of the reader writes it: with a generation, which the reading-state
        // file is tied to (a file of an older version is folded into once, at the first change).
        StoredLargeLibrary library{file.encodedData(QUuid::createUuid()), {}};
        for (const InstalledChannel& channel : file.channels) {
            library.channelIDs.push_back(channel.id);
        }
        return library;
    }();
    return stored;
}

// The large library with its `readChannel`-th Channel read.
ReaderWindowLibrary largeLibrary(ChannelTransferConfiguration transfer = {},
                                 std::size_t readChannel = 0) {
    const StoredLargeLibrary& stored = storedLargeLibrary();
    ReaderWindowLibrary library;
    library.prepareFolder = [&stored](const QString& folder) {
        FileChannelInstallationStorage(folder + u"/Channels.plist"_s).save(stored.bytes);
    };
    library.channelID = stored.channelIDs.at(readChannel);
    library.transfer = std::move(transfer);
    return library;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Handles events until `deadline`.
void waitUntil(std::chrono::steady_clock::time_point deadline) {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() > 0) {
        QEventLoop loop;
        QTimer::singleShot(remaining, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Clicks until 100 have been made or a minute has passed; reports the median (as the time),
// the 95th percentile and the longest. `click` makes one click and says whether it took effect.
void measureClicks(benchmark::State& state, const std::function<bool(int)>& click) {
    constexpr int most = 100;
    constexpr auto budget = 60s;
    std::vector<double> latencies;
    int missed = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        while (int(latencies.size()) < most &&
               std::chrono::steady_clock::now() - started < budget) {
            const auto clicked = std::chrono::steady_clock::now();
            missed += click(int(latencies.size())) ? 0 : 1;
            latencies.push_back(millisecondsSince(clicked));
        }
        std::sort(latencies.begin(), latencies.end());
        state.SetIterationTime(latencies[latencies.size() / 2] / 1000.0);
    }
    if (missed > 0) {
        state.SkipWithError("a click did not take effect");
        return;
    }
    const std::size_t count = latencies.size();
    state.counters["clicks"] = double(count);
    state.counters["median_ms"] = latencies[count / 2];
    state.counters["p95_ms"] = latencies[std::size_t(std::ceil(0.95 * double(count))) - 1];
    state.counters["max_ms"] = latencies.back();
}

void BM_LargeLibraryClickBrowseRowToPresented(benchmark::State& state) {
    ReaderWindowFixture reader(largeLibrary({}, std::size_t(state.range(0))));
    const std::optional<ReaderWindowFixture::BrowseRows> rows = reader.browseRows();
    if (!rows) {
        state.SkipWithError("Browse shows no column of two rows");
        return;
    }
    measureClicks(state, [&](int click) { return reader.clickBrowseRow(*rows, click); });
}
BENCHMARK(BM_LargeLibraryClickBrowseRowToPresented)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LargeLibraryClickSidebarViewToPresented(benchmark::State& state) {
    ReaderWindowFixture reader(largeLibrary({}, std::size_t(state.range(0))));
    const std::optional<ReaderWindowFixture::ViewRows> rows = reader.viewRows();
    if (!rows) {
        state.SkipWithError("the sidebar does not list the Channel's views");
        return;
    }
    measureClicks(state, [&](int click) { return reader.clickViewRow(*rows, click); });
}
BENCHMARK(BM_LargeLibraryClickSidebarViewToPresented)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Counts the bytes of the files written in a folder (not its subfolders), on a thread of its own
// so that a busy main thread delays no count: each new or rewritten file is counted once, at its
// size, whether it was written under its name, under a temporary name or unnamed and linked in.
class FolderWriteCounter final {
public:
    explicit FolderWriteCounter(const QString& folder)
        : folder_(QFile::encodeName(folder).toStdString()),
          watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (watch_ < 0 || inotify_add_watch(watch_, folder_.c_str(),
                                            IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            throw std::runtime_error("cannot watch the storage folder");
        }
        thread_ = std::thread([this] { run(); });
    }
    ~FolderWriteCounter() {
        stopping_ = true;
        thread_.join();
        close(watch_);
    }
    FolderWriteCounter(const FolderWriteCounter&) = delete;
    FolderWriteCounter& operator=(const FolderWriteCounter&) = delete;

    qint64 bytes() const { return bytes_; }
    int files() const { return files_; }

private:
    void run() {
        alignas(inotify_event) char buffer[16 * 1024];
        while (!stopping_) {
            pollfd ready{watch_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) {
                continue;
            }
            const ssize_t length = read(watch_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    count(event->name);
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    void count(const char* name) {
        struct stat status {};
        if (stat((folder_ + '/' + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size == 0) {
            return;
        }
        const auto key = std::make_tuple(status.st_ino, status.st_mtim.tv_sec,
                                         status.st_mtim.tv_nsec, status.st_size);
        if (seen_.insert(key).second) {
            bytes_ += status.st_size;
            ++files_;
        }
    }

    std::string folder_;
    int watch_;
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> bytes_{0};
    std::atomic<int> files_{0};
    std::set<std::tuple<ino_t, time_t, long, off_t>> seen_;
    std::thread thread_;
};

// The bytes this process has handed to write calls so far (its "wchar"); -1 when unknown.
qint64 processWrittenBytes() {
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

// What the clicks made while `click` ran wrote: the bytes the storage folder's files received
// (each new or replaced file once, at its size), those files, and the bytes the process handed
// to write calls.
struct ClickWrites {
    qint64 fileBytes = 0;
    int files = 0;
    qint64 processBytes = 0;
};

ClickWrites countWrites(const ReaderWindowFixture& reader, const std::function<void()>& click) {
    const FolderWriteCounter counter(reader.storageFolder());
    const qint64 writtenBefore = processWrittenBytes();
    click();
    // The counter sees the last file.
    waitUntil(std::chrono::steady_clock::now() + 200ms);
    return {counter.bytes(), counter.files(), processWrittenBytes() - writtenBefore};
}

// The Browse rows of the large library's window, with what opening the library wrote written
// before any count starts; none, the benchmark skipped, when Browse shows no two rows.
std::optional<ReaderWindowFixture::BrowseRows> clickableRows(ReaderWindowFixture& reader,
                                                             benchmark::State& state) {
    std::optional<ReaderWindowFixture::BrowseRows> rows = reader.browseRows();
    if (!rows) {
        state.SkipWithError("Browse shows no column of two rows");
        return std::nullopt;
    }
    reader.manager.flushLibrary();
    return rows;
}

void BM_LargeLibraryClickingTenTimesASecond(benchmark::State& state) {
    ReaderWindowFixture reader(largeLibrary());
    const std::optional<ReaderWindowFixture::BrowseRows> rows = clickableRows(reader, state);
    if (!rows) {
        return;
    }
    constexpr auto period = 100ms;
    constexpr auto duration = 10s;
    int clicks = 0;
    int missed = 0;
    double seconds = 0;
    ClickWrites writes;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        writes = countWrites(reader, [&] {
            // A click is due every period; a window still busy with the last one takes the
            // next as soon as it is free, as queued clicks would be.
            for (auto due = started; due - started < duration; due += period) {
                waitUntil(due);
                if (std::chrono::steady_clock::now() - started >= duration) {
                    break;
                }
                missed += reader.clickBrowseRow(*rows, clicks++) ? 0 : 1;
            }
            waitUntil(started + duration);
            seconds = millisecondsSince(started) / 1000.0;
        });
    }
    if (missed > 0) {
        state.SkipWithError("a click did not take effect");
        return;
    }
    state.counters["clicks"] = clicks;
    state.counters["file_bytes_per_second"] = double(writes.fileBytes) / seconds;
    state.counters["files_written"] = writes.files;
    state.counters["process_written_bytes_per_second"] = double(writes.processBytes) / seconds;
}
BENCHMARK(BM_LargeLibraryClickingTenTimesASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sixty Browse-row clicks as at one a second: each click is written before the next (the writer
// gathers changes for half a second only, so clicks a second apart are written one by one),
// without waiting out the rest of each second. Reports the bytes written per click, and the same
// with the share of the fold that writes the whole storage file once every five minutes of such
// reading (its size over 300 clicks).
void BM_LargeLibraryClickingOnceASecond(benchmark::State& state) {
    ReaderWindowFixture reader(largeLibrary());
    const std::optional<ReaderWindowFixture::BrowseRows> rows = clickableRows(reader, state);
    if (!rows) {
        return;
    }
    const std::shared_ptr<ChannelInstallationLibrary> library = reader.manager.openLibrary();
    constexpr int clicks = 60;
    int missed = 0;
    ClickWrites writes;
    for (auto _ : state) {
        writes = countWrites(reader, [&] {
            for (int click = 0; click < clicks; ++click) {
                missed += reader.clickBrowseRow(*rows, click) ? 0 : 1;
                // Written when the writer's gathering ends, as it would be.
                while (library->hasUnwrittenChanges()) {
                    waitUntil(std::chrono::steady_clock::now() + 20ms);
                }
            }
        });
    }
    if (missed > 0) {
        state.SkipWithError("a click did not take effect");
        return;
    }
    const double storageFileBytes =
        double(QFileInfo(reader.storageFolder() + u"/Channels.plist"_s).size());
    state.counters["clicks"] = clicks;
    state.counters["file_bytes_per_click"] = double(writes.fileBytes) / clicks;
    state.counters["files_written"] = writes.files;
    state.counters["process_written_bytes_per_click"] = double(writes.processBytes) / clicks;
    state.counters["with_folds_bytes_per_click"] =
        double(writes.fileBytes) / clicks + storageFileBytes / 300;
}
BENCHMARK(BM_LargeLibraryClickingOnceASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// The manifest at the path, fetched as a plain transfer with the reader's TLS settings; false
// when it fails.
bool transfer(const HTTPSTestServer& server, const QString& path, const QSslConfiguration& tls) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server.urlText(path)));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = network.get(request);
    test_support::spinEventLoopUntil([reply] { return reply->isFinished(); }, 60s);
    const bool succeeded = reply->isFinished() && reply->error() == QNetworkReply::NoError &&
                           reply->readAll().size() == 16 * 1024 * 1024;
    delete reply;
    return succeeded;
}

void BM_LargeLibraryAddLargeChannel(benchmark::State& state) {
    const ManifestShape shape = ManifestShape::mostRecords();
    HTTPSTestServer server;
    server.route(
        "/large.json",
        TestHTTPResponse::withBody(200, generatedManifestWithIndex(generateManifest(shape), 200))
            .withHeader("Content-Type", generatedManifestContentType(shape).toUtf8()));
    ReaderWindowFixture reader(largeLibrary(server.clientConfiguration()));
    reader.manager.flushLibrary();
    // Trusting the test server's authority lists the system's authorities too, which are read
    // from disk once per process, on the thread that asks (about 0.2 s). The application trusts
    // no authority of its own and leaves the system's to the TLS library, which does not read
    // them on the main thread; so that read is made here, before anything is measured, as the
    // library's own add benchmark makes it in its first transfer.
    const QSslConfiguration tls = server.clientConfiguration().sslConfiguration();
    MainThreadWatchdog watchdog;

    QElapsedTimer timer;
    watchdog.start();
    timer.start();
    if (!transfer(server, u"/large.json"_s, tls)) {
        state.SkipWithError("the plain transfer failed");
        return;
    }
    const double transferMilliseconds = double(timer.nsecsElapsed()) / 1e6;
    const double transferStall = watchdog.stop();

    double longestStall = 0;
    double longestPresentingStall = 0;
    double adds = 0;
    for (auto _ : state) {
        watchdog.start();
        timer.start();
        ChannelInstallationResult result;
        try {
            result = test_support::runTask(
                reader.manager.installChannel(server.url(u"/large.json"_s)), 300s);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        const double add = double(timer.nsecsElapsed()) / 1e6;
        longestStall = std::max(longestStall, watchdog.stop());
        // The new Channel is selected a turn later, and then presented.
        watchdog.start();
        waitUntil(std::chrono::steady_clock::now() + 300ms);
        longestPresentingStall = std::max(longestPresentingStall, watchdog.stop());
        state.SetIterationTime(add / 1000.0);
        adds += add;
        const std::optional<ChannelSidebarSelection>& shown = reader.manager.sidebarSelection();
        if (!result.isNewInstallation || !shown || shown->channelID() != result.channelID) {
            state.SkipWithError("the Channel was installed already, or is not shown once added");
            return;
        }
        test_support::runTask(reader.manager.removeChannel(result.channelID),
                              std::chrono::minutes(1));
        settle(reader.window);
        reader.manager.flushLibrary();
    }
    state.counters["add_ms"] = adds / double(state.iterations());
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["presenting_stall_ms"] = longestPresentingStall;
    state.counters["transfer_ms"] = transferMilliseconds;
    state.counters["transfer_stall_ms"] = transferStall;
}
BENCHMARK(BM_LargeLibraryAddLargeChannel)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
