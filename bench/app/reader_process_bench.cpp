// The whole reader, measured as its users meet it: the real `orrisweave` binary started as a
// process on Qt's offscreen platform, in a session bus of its own, over a storage folder
// prepared with the installation library.
//
// - Start: from starting the process until the reader is up with its first Channel, with 0, 100
//   and 500 installed Channels of about 50 KB, and with the large library (two 16 MiB Channels
//   of 50,000 records, the first one being read, and 100 Channels of about 50 KB). "Up" is the
//   moment its scripting interface answers and names the Channel being read (none for an empty
//   library). When the reader prints start-up marks (ORRISWEAVE_STARTUP_MARKS=1: lines
//   "orrisweave-startup window-shown <us>" and "orrisweave-startup channel-presented <us>" on
//   standard error, in microseconds of the monotonic clock), the times to those marks are reported
//   too.
// - Start until listed: from starting the process until Channels() answers with the whole list,
//   empty, with the starter Channels only, with 500 Channels and with the large library; the last
//   two also with cloud sync on, as a user's reader starts (the library in the home's data
//   folder, no account configured).
// - Gap while subscribing: the longest gap between answers to Channels(), asked every 50 ms,
//   while two 16 MiB Channels are subscribed and their saves settle, with the machine otherwise
//   quiet and with eight other CPU-bound processes.
// - Show in the large library: the round trip of Show() over the bus, switching among Channels,
//   median and 95th percentile.
// - Peak memory: the reader's peak resident set once it is up and has settled, with 100
//   Channels of about 50 KB and with one 16 MiB Channel of 50,000 records.
// - Memory given back: with 100 Channels of about 50 KB installed, the reader's resident set once
//   it has settled, after subscribing (over the scripting interface) to two 16 MiB Channels that
//   the HTTPS test server on loopback publishes, and five seconds after removing both.
// - Bytes written by RefreshAll: in the large library, every Channel served from the HTTPS test
//   server on loopback with the stored bytes, under a stable entity tag (answered with 304) or
//   under a new entity tag at every request; what the reader process wrote to disk (write_bytes
//   of /proc/<pid>/io) from the call, once the start's own writes have settled, until its writes
//   behind have settled (two seconds without a byte written).

#include "bench/core_application.h"
#include "bench/stored_library_file.h"
#include "core/library/installation_storage.h"
#include "tests/support/https_test_server.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/reader_process.h"
#include "tests/support/reader_scripting_client.h"
#include "tests/support/run_task.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_files.h"

#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef ORRISWEAVE_READER_EXECUTABLE
#error "ORRISWEAVE_READER_EXECUTABLE must name the reader binary"
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::HTTPSTestServer;
using test_support::PrivateDBusSession;
using test_support::ReaderLaunch;
using test_support::ReaderProcess;
using test_support::ReaderScriptingClient;
using test_support::ScriptReply;

std::chrono::microseconds monotonicNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// The monotonic instant of the last start-up mark `name` in the reader's output (which holds
// every start so far); none when the reader printed none.
std::optional<std::chrono::microseconds> startupMark(const QByteArray& output,
                                                     const QByteArray& name) {
    const QByteArray prefix = "orrisweave-startup " + name + ' ';
    std::optional<std::chrono::microseconds> mark;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(prefix)) {
            bool ok = false;
            const qint64 value = line.mid(prefix.size()).trimmed().toLongLong(&ok);
            if (ok) {
                mark = std::chrono::microseconds(value);
            }
        }
    }
    return mark;
}

// The number on the line `field` of /proc/<pid>/<file>; -1 when it cannot be read.
qint64 processFigure(qint64 processID, QStringView file, QByteArrayView field) {
    QFile figures(u"/proc/%1/%2"_s.arg(processID).arg(file));
    if (!figures.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : figures.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').front().toLongLong();
        }
    }
    return -1;
}

// A line of /proc/<pid>/status in kB ("VmHWM:", "VmRSS:"); -1 when it cannot be read.
qint64 statusKilobytes(qint64 processID, QByteArrayView field) {
    return processFigure(processID, u"status", field);
}

// Every connection of the process has a name of its own: a name used before would give back the
// earlier connection, to an earlier bus.
int connections = 0;

// A storage folder with the Channels installed, a session bus and the reader over them. Every
// start after the first finds warm font and settings caches, as a user's start does.
class PreparedReader final {
public:
    // With `trustTestAuthority`, the reader trusts the HTTPS test server's certificates. Without
    // a file, the first start installs the starter Channels. With `cloudSync`, the library lives
    // in the home's data folder and the reader starts cloud sync (no account is configured), as
    // a user's reader does; otherwise it runs over a storage folder of its own, without sync.
    explicit PreparedReader(const std::optional<InstallationFile>& file,
                            bool trustTestAuthority = false, bool cloudSync = false)
        : client_(bus_.connect(u"reader-bench-%1"_s.arg(++connections))), cloudSync_(cloudSync) {
        if (file) {
            // With a generation, as the reader saves it: without one, the reader's first write
            // of mere reading state would have to rewrite the whole file to give it one.
            FileChannelInstallationStorage(storageFolder() + u"/Channels.plist"_s)
                .save(file->encodedData(QUuid::createUuid()));
            expectedListed_ = file->membership ? qsizetype(file->membership->order.size()) : 0;
        } else {
            expectedListed_ = starterCount;
        }
        if (file && file->activeLocation) {
            expectedCurrent_ =
                file->activeLocation->channelID.toString(QUuid::WithoutBraces).toUpper();
        }
        ReaderLaunch launch;
        launch.executable = QStringLiteral(ORRISWEAVE_READER_EXECUTABLE);
        launch.busAddress = bus_.address();
        launch.storageFolder = cloudSync ? QString() : storageFolder();
        launch.homeFolder = home_.path();
        if (trustTestAuthority) {
            launch.trustedCertificatesFile = home_.filePath(u"test-authority.pem"_s);
            test_support::writeTestFile(
                launch.trustedCertificatesFile,
                test_support::TestCertificateAuthority::shared().certificate().toPem());
        }
        launch.extraEnvironment.insert(u"ORRISWEAVE_STARTUP_MARKS"_s, u"1"_s);
        reader_ = std::make_unique<ReaderProcess>(launch);
    }

    QString storageFolder() const {
        return cloudSync_ ? home_.filePath(u"data/org.orrisweave.Reader"_s)
                          : home_.filePath(u"storage"_s);
    }
    // The starter catalog's Channels.
    static constexpr qsizetype starterCount = 2;

    struct Start {
        bool succeeded = false;
        // Why the reader was not taken to be up.
        std::string failure;
        std::chrono::microseconds ready{0};
        std::optional<std::chrono::microseconds> windowShown;
        std::optional<std::chrono::microseconds> channelPresented;
        qint64 processID = 0;
    };

    // Starts the reader and waits until it is up (and has printed its marks, when it prints
    // them); it keeps running until stop().
    // With `untilListed`, the reader is up once Channels() answers with the whole list.
    Start start(bool untilListed = false) {
        Start result;
        // The output holds every earlier start too: only what this start writes counts.
        const qsizetype earlierOutput = reader_->output().size();
        const std::chrono::microseconds started = monotonicNow();
        reader_->start();
        result.processID = reader_->processID();
        listedAt_.reset();
        if (!(untilListed ? waitUntilListed(60s) : waitUntilUp(30s))) {
            result.failure = "the reader did not come up with its first Channel; it lists " +
                             std::to_string(listedCount()) + " Channel(s), names " +
                             std::to_string(currentCount()) + " as being read, and wrote: " +
                             reader_->output().right(600).toStdString();
            return result;
        }
        // The wait asks once more after the answer that ended it: the first full answer counts.
        result.ready = listedAt_.value_or(monotonicNow()) - started;
        // A reader that prints marks prints them by the time it is up, or soon after.
        test_support::spinEventLoopUntil(
            [&] {
                return startupMark(reader_->output().mid(earlierOutput),
                                   expectedCurrent_ ? "channel-presented" : "window-shown")
                    .has_value();
            },
            2s);
        const QByteArray output = reader_->output().mid(earlierOutput);
        if (const auto shown = startupMark(output, "window-shown")) {
            result.windowShown = *shown - started;
        }
        if (const auto presented = startupMark(output, "channel-presented")) {
            result.channelPresented = *presented - started;
        }
        result.succeeded = true;
        return result;
    }

    void stop() {
        reader_->kill();
        client_.waitUntilGone(10s);
    }

    // Keeps a copy of the storage folder as it is now, which restoreStorage() puts back.
    void keepStorage() { copyFiles(storageFolder(), keptStorage_.path()); }
    void restoreStorage() {
        QDir(storageFolder()).removeRecursively();
        copyFiles(keptStorage_.path(), storageFolder());
    }

    qint64 processID() const { return reader_->processID(); }
    ReaderScriptingClient& client() { return client_; }

private:
    static void copyFiles(const QString& from, const QString& to) {
        QDir().mkpath(to);
        for (const QString& name : QDir(from).entryList(QDir::Files)) {
            QFile::remove(to + u'/' + name);
            QFile::copy(from + u'/' + name, to + u'/' + name);
        }
    }

    qsizetype listedCount() {
        return client_.channels()
            .channelList()
            .value_or(QList<test_support::ScriptedChannel>{})
            .size();
    }
    qsizetype currentCount() {
        return client_.currentChannel()
            .channelList()
            .value_or(QList<test_support::ScriptedChannel>{})
            .size();
    }

    bool waitUntilListed(std::chrono::milliseconds timeout) {
        return test_support::spinEventLoopUntil(
            [&] {
                if (!reader_->isRunning() || !client_.isServiceOwned()) {
                    return false;
                }
                const std::optional<QList<test_support::ScriptedChannel>> channels =
                    client_.call(u"Channels"_s, {}, 5s).channelList();
                const bool listed = channels && channels->size() >= expectedListed_;
                if (listed && !listedAt_) {
                    listedAt_ = monotonicNow();
                }
                return listed;
            },
            timeout);
    }

    // Polls closely, so that the poll adds little to what is measured.
    bool waitUntilUp(std::chrono::milliseconds timeout) {
        return test_support::spinEventLoopUntil(
            [&] {
                if (!reader_->isRunning() || !client_.isServiceOwned()) {
                    return false;
                }
                const ScriptReply current = client_.call(u"CurrentChannel"_s, {}, 5s);
                const std::optional<QList<test_support::ScriptedChannel>> channels =
                    current.channelList();
                if (!channels) {
                    return false;
                }
                if (!expectedCurrent_) {
                    return true;
                }
                return !channels->isEmpty() && channels->front().uniqueID == *expectedCurrent_;
            },
            timeout);
    }

    QTemporaryDir home_;
    PrivateDBusSession bus_;
    ReaderScriptingClient client_;
    std::unique_ptr<ReaderProcess> reader_;
    bool cloudSync_ = false;
    std::optional<QString> expectedCurrent_;
    qsizetype expectedListed_ = 0;
    std::optional<std::chrono::microseconds> listedAt_;
    QTemporaryDir keptStorage_;
};

// The storage file of `key` Channels of about 50 KB, for -1 of one 16 MiB Channel of 50,000
// records, for -2 of the large library.
InstallationFile libraryFile(int key) {
    switch (key) {
    case -1:
        return bench::generatedLibraryFile(ManifestShape::mostRecords(), 1);
    case -2:
        return bench::largeLibraryFile();
    default:
        return bench::generatedLibraryFile(bench::smallChannelShape(50 * 1024), key);
    }
}

// A prepared reader of the library `key` names (libraryFile; -3 for the starter Channels only).
// Its first start builds the caches of a new home (and installs the starters) and is not
// measured.
std::unique_ptr<PreparedReader> preparedReader(int key, bool trustTestAuthority = false,
                                               bool cloudSync = false) {
    bench::ensureCoreApplication();
    std::optional<InstallationFile> file;
    if (key != -3) {
        file = libraryFile(key);
    }
    auto reader = std::make_unique<PreparedReader>(file, trustTestAuthority, cloudSync);
    reader->start(true);
    reader->stop();
    return reader;
}

double milliseconds(std::chrono::microseconds value) {
    return double(value.count()) / 1000.0;
}

// Argument: the number of installed Channels of about 50 KB; -2 for the large library.
void BM_ReaderStartUntilFirstChannel(benchmark::State& state) {
    const std::unique_ptr<PreparedReader> prepared = preparedReader(int(state.range(0)));
    PreparedReader& reader = *prepared;
    double shown = 0;
    double presented = 0;
    int marked = 0;
    for (auto _ : state) {
        const PreparedReader::Start start = reader.start();
        reader.stop();
        if (!start.succeeded) {
            state.SkipWithError(start.failure.c_str());
            return;
        }
        state.SetIterationTime(double(start.ready.count()) / 1e6);
        if (start.windowShown) {
            shown += milliseconds(*start.windowShown);
            presented += milliseconds(start.channelPresented.value_or(*start.windowShown));
            ++marked;
        }
    }
    if (marked > 0) {
        state.counters["window_shown_ms"] = shown / marked;
        state.counters["channel_presented_ms"] = presented / marked;
    }
}
BENCHMARK(BM_ReaderStartUntilFirstChannel)
    ->Arg(0)
    ->Arg(100)
    ->Arg(500)
    ->Arg(-2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// From starting the process until Channels() answers with the whole list. Arguments: the
// library (the number of Channels of about 50 KB, -2 for the large library, -3 for the starter
// Channels only), and 1 to start with cloud sync as a user's reader does (the library in the
// home's data folder, no account configured), 0 over a storage folder of its own, without sync.
void BM_ReaderStartUntilChannelsListed(benchmark::State& state) {
    const std::unique_ptr<PreparedReader> prepared =
        preparedReader(int(state.range(0)), false, state.range(1) == 1);
    PreparedReader& reader = *prepared;
    for (auto _ : state) {
        const PreparedReader::Start start = reader.start(true);
        reader.stop();
        if (!start.succeeded) {
            state.SkipWithError(start.failure.c_str());
            return;
        }
        state.SetIterationTime(double(start.ready.count()) / 1e6);
    }
}
BENCHMARK(BM_ReaderStartUntilChannelsListed)
    ->Args({0, 0})
    ->Args({-3, 0})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({-2, 0})
    ->Args({-2, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Starts the reader; none, with the reader stopped and the benchmark skipped, when it does not
// come up.
std::optional<PreparedReader::Start> startOrSkip(PreparedReader& reader, benchmark::State& state) {
    PreparedReader::Start start = reader.start();
    if (!start.succeeded) {
        reader.stop();
        state.SkipWithError(start.failure.c_str());
        return std::nullopt;
    }
    return start;
}

// Show() answered over the bus in the large library (two 16 MiB Channels and 100 of about
// 50 KB), once the reader has settled: 60 calls, each to another of the first four listed
// Channels (both large ones among them), one after the other; the median and 95th percentile of
// the round trips, which include the reading state's write that Show waits for.
void BM_ReaderShowInLargeLibrary(benchmark::State& state) {
    const std::unique_ptr<PreparedReader> prepared = preparedReader(-2);
    PreparedReader& reader = *prepared;
    std::vector<double> times;
    for (auto _ : state) {
        // Each run starts with another Channel being read: it waits for the list only.
        const PreparedReader::Start start = reader.start(true);
        if (!start.succeeded) {
            reader.stop();
            state.SkipWithError(start.failure.c_str());
            return;
        }
        ReaderScriptingClient& client = reader.client();
        const QList<test_support::ScriptedChannel> listed =
            client.channels().channelList().value_or(QList<test_support::ScriptedChannel>{});
        if (listed.size() < 4) {
            reader.stop();
            state.SkipWithError("the reader did not list the large library");
            return;
        }
        // Each Channel once, so that every manifest is checked, then the start settles.
        for (qsizetype index = 0; index < 4; ++index) {
            client.show(listed[index].uniqueID);
        }
        test_support::spinEventLoopUntil([] { return false; }, 1500ms);
        for (int call = 0; call < 60; ++call) {
            QElapsedTimer clock;
            clock.start();
            const ScriptReply reply = client.show(listed[call % 4].uniqueID);
            const double elapsed = double(clock.nsecsElapsed()) / 1e6;
            if (!reply.succeeded) {
                reader.stop();
                state.SkipWithError(reply.errorMessage.toStdString().c_str());
                return;
            }
            times.push_back(elapsed);
        }
        reader.stop();
        state.SetIterationTime(0.001);
    }
    std::ranges::sort(times);
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p95_ms"] = times[(times.size() * 95) / 100];
}
BENCHMARK(BM_ReaderShowInLargeLibrary)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Argument: 100 for 100 Channels of about 50 KB, -1 for one 16 MiB Channel of 50,000 records.
void BM_ReaderPeakMemory(benchmark::State& state) {
    const std::unique_ptr<PreparedReader> prepared = preparedReader(int(state.range(0)));
    PreparedReader& reader = *prepared;
    qint64 peak = 0;
    qint64 resident = 0;
    for (auto _ : state) {
        const std::optional<PreparedReader::Start> start = startOrSkip(reader, state);
        if (!start) {
            return;
        }
        // Work started by the first presentation (row layout, images, caches) settles.
        test_support::spinEventLoopUntil([] { return false; }, 1500ms);
        peak = std::max(peak, statusKilobytes(start->processID, "VmHWM:"));
        resident = std::max(resident, statusKilobytes(start->processID, "VmRSS:"));
        reader.stop();
    }
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["settled_MiB"] = double(resident) / 1024.0;
}
BENCHMARK(BM_ReaderPeakMemory)->Arg(100)->Arg(-1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Lets the reader settle, then reads its resident set in kB.
qint64 settledResidentKilobytes(qint64 processID, std::chrono::milliseconds settling) {
    test_support::spinEventLoopUntil([] { return false; }, settling);
    return statusKilobytes(processID, "VmRSS:");
}

// Publishes two 16 MiB Channels of 50,000 records on the server; returns their addresses.
QStringList publishLargeChannels(HTTPSTestServer& server) {
    const ManifestShape shape = ManifestShape::mostRecords();
    const QByteArray manifest = generateManifest(shape);
    QStringList addresses;
    for (const int index : {300, 301}) {
        const QByteArray path = "/large-" + QByteArray::number(index) + ".json";
        server.route(path,
                     test_support::TestHTTPResponse::withBody(
                         200, bench::generatedManifestWithIndex(manifest, index))
                         .withHeader("Content-Type", generatedManifestContentType(shape).toUtf8()));
        addresses.append(server.urlText(QString::fromUtf8(path)));
    }
    return addresses;
}

void BM_ReaderMemoryAfterRemovingLargeChannels(benchmark::State& state) {
    const std::unique_ptr<PreparedReader> prepared = preparedReader(100, true);
    PreparedReader& reader = *prepared;
    HTTPSTestServer server;
    const QStringList addresses = publishLargeChannels(server);
    qint64 before = 0;
    qint64 withLarge = 0;
    qint64 after = 0;
    for (auto _ : state) {
        const std::optional<PreparedReader::Start> start = startOrSkip(reader, state);
        if (!start) {
            return;
        }
        before = settledResidentKilobytes(start->processID, 1500ms);
        QStringList added;
        for (const QString& address : addresses) {
            const std::optional<test_support::ScriptedChannel> channel =
                reader.client().subscribe(address).channel();
            if (!channel) {
                reader.stop();
                state.SkipWithError("subscribing to a large Channel failed");
                return;
            }
            added.append(channel->uniqueID);
        }
        withLarge = settledResidentKilobytes(start->processID, 1500ms);
        for (const QString& uniqueID : added) {
            if (!reader.client().remove(uniqueID).succeeded) {
                reader.stop();
                state.SkipWithError("removing a large Channel failed");
                return;
            }
        }
        after = settledResidentKilobytes(start->processID, 5s);
        reader.stop();
    }
    state.counters["before_MiB"] = double(before) / 1024.0;
    state.counters["with_large_MiB"] = double(withLarge) / 1024.0;
    state.counters["after_removal_MiB"] = double(after) / 1024.0;
    state.counters["kept_MiB"] = double(after - before) / 1024.0;
}
BENCHMARK(BM_ReaderMemoryAfterRemovingLargeChannels)->Iterations(1)->Unit(benchmark::kMillisecond);

// A field of /proc/<pid>/io in bytes ("write_bytes:", "wchar:"); -1 when it cannot be read.
qint64 ioBytes(qint64 processID, QByteArrayView field) {
    return processFigure(processID, u"io", field);
}

// Waits until the process has written nothing for `quiet` (longer than the reader holds a
// change back before writing it), polling its write_bytes; false when it still writes after
// `timeout`.
bool waitUntilWritesSettle(qint64 processID, std::chrono::milliseconds quiet,
                           std::chrono::milliseconds timeout) {
    qint64 written = ioBytes(processID, "write_bytes:");
    QElapsedTimer unchanged;
    unchanged.start();
    return test_support::spinEventLoopUntil(
        [&] {
            const qint64 now = ioBytes(processID, "write_bytes:");
            if (now != written) {
                written = now;
                unchanged.restart();
            }
            return now >= 0 && unchanged.elapsed() >= quiet.count();
        },
        timeout);
}

// The large library with every Channel installed from `server`, which serves each Channel's
// stored bytes: under its stored entity tag, answering 304 to it, or, with `rotatingTags`, under
// a new entity tag at every request, as load-balanced servers with per-host tags do.
InstallationFile largeLibraryServedBy(HTTPSTestServer& server, bool rotatingTags) {
    InstallationFile file = bench::largeLibraryFile();
    auto answered = std::make_shared<qint64>(0);
    for (qsizetype index = 0; index < qsizetype(file.channels.size()); ++index) {
        InstalledChannel& channel = file.channels[std::size_t(index)];
        const QByteArray path = "/channel-" + QByteArray::number(index) + ".json";
        channel.installURL = server.url(QString::fromUtf8(path));
        channel.cache.manifestURL = channel.installURL;
        for (ChannelMembership& record : file.membership->records) {
            if (record.id == channel.id) {
                record.installURL = channel.installURL;
            }
        }
        const QByteArray tag = channel.cache.entityTag.value_or(u"\"v1\""_s).toUtf8();
        server.route(path, [bytes = channel.cache.bytes,
                            contentType = channel.cache.contentType.toUtf8(), tag, rotatingTags,
                            answered](const test_support::RecordedHTTPRequest& request) {
            if (!rotatingTags && request.header("If-None-Match") == tag) {
                return test_support::TestHTTPResponse::withBody(304, {});
            }
            const QByteArray sent =
                rotatingTags ? "\"r" + QByteArray::number(++*answered) + '"' : tag;
            return test_support::TestHTTPResponse::withBody(200, bytes)
                .withHeader("Content-Type", contentType)
                .withHeader("ETag", sent);
        });
    }
    return file;
}

// Quiet for this long, the reader has written what it holds back: it gathers changes for half a
// second before writing them.
constexpr std::chrono::milliseconds writesSettled = 2s;

// Argument: 0 for a stable entity tag, 1 for a new one at every request.
void BM_ReaderRefreshAllBytesWritten(benchmark::State& state) {
    bench::ensureCoreApplication();
    HTTPSTestServer server;
    const bool rotatingTags = state.range(0) == 1;
    PreparedReader reader(largeLibraryServedBy(server, rotatingTags), true);
    // The first start builds the caches of a new home.
    if (!reader.start(true).succeeded) {
        reader.stop();
        state.SkipWithError("the reader did not come up");
        return;
    }
    reader.stop();
    double mostWritten = 0;
    double mostPassed = 0;
    for (auto _ : state) {
        const std::optional<PreparedReader::Start> start = startOrSkip(reader, state);
        if (!start) {
            return;
        }
        // Only the RefreshAll's writes count: the start's own have settled.
        if (!waitUntilWritesSettle(start->processID, writesSettled, 120s)) {
            reader.stop();
            state.SkipWithError("the reader's start kept writing");
            return;
        }
        const qint64 writtenBefore = ioBytes(start->processID, "write_bytes:");
        const qint64 passedBefore = ioBytes(start->processID, "wchar:");
        QElapsedTimer clock;
        clock.start();
        const ScriptReply reply = reader.client().call(u"RefreshAll"_s, {}, 300s);
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        // The schedules and renewed tags are written behind.
        const bool settled = waitUntilWritesSettle(start->processID, writesSettled, 120s);
        const qint64 written = ioBytes(start->processID, "write_bytes:") - writtenBefore;
        const qint64 passed = ioBytes(start->processID, "wchar:") - passedBefore;
        reader.stop();
        if (!reply.succeeded || writtenBefore < 0) {
            state.SkipWithError(("RefreshAll failed: " + reply.errorMessage.toStdString()).c_str());
            return;
        }
        if (!settled) {
            state.SkipWithError("the reader kept writing after RefreshAll");
            return;
        }
        mostWritten = std::max(mostWritten, double(written) / 1024.0);
        mostPassed = std::max(mostPassed, double(passed) / 1024.0);
        state.SetIterationTime(elapsed);
    }
    state.counters["written_KiB"] = mostWritten;
    state.counters["write_calls_KiB"] = mostPassed;
}
BENCHMARK(BM_ReaderRefreshAllBytesWritten)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Processes that keep every processor busy until they are destroyed.
class BusyProcessors final {
public:
    explicit BusyProcessors(int count) {
        for (int index = 0; index < count; ++index) {
            auto process = std::make_unique<QProcess>();
            process->start(u"/bin/sh"_s, {u"-c"_s, u"while :; do :; done"_s});
            process->waitForStarted();
            processes_.push_back(std::move(process));
        }
    }
    ~BusyProcessors() {
        for (const std::unique_ptr<QProcess>& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// The longest gap between answers to Channels(), asked every 50 ms from this process while the
// reader (the starter Channels installed, every run) subscribes to two 16 MiB Channels, sent one
// right after the other, until both are answered and a second more has passed for their saves to
// settle. A poll is asked only once the one before was answered. Argument: the number of other
// CPU-bound processes running meanwhile.
void BM_ReaderChannelsGapDuringLargeSubscribes(benchmark::State& state) {
    const std::unique_ptr<PreparedReader> prepared = preparedReader(-3, true);
    PreparedReader& reader = *prepared;
    HTTPSTestServer server;
    const QStringList addresses = publishLargeChannels(server);
    // Every run subscribes anew, to Channels the library does not have yet.
    reader.keepStorage();
    double longest = 0;
    for (auto _ : state) {
        reader.restoreStorage();
        const std::optional<PreparedReader::Start> start = startOrSkip(reader, state);
        if (!start) {
            return;
        }
        test_support::spinEventLoopUntil([] { return false; }, 1500ms);
        const BusyProcessors busy(int(state.range(0)));
        ReaderScriptingClient& client = reader.client();
        std::vector<QDBusPendingCall> subscriptions;
        for (const QString& address : addresses) {
            subscriptions.push_back(client.send(u"Subscribe"_s, {address}));
        }
        QElapsedTimer clock;
        clock.start();
        std::optional<qint64> lastAnswer;
        std::optional<qint64> settledAt;
        qint64 gap = 0;
        std::optional<QDBusPendingCall> poll;
        qint64 nextPoll = 0;
        const bool ended = test_support::spinEventLoopUntil(
            [&] {
                const qint64 now = clock.elapsed();
                if (poll && poll->isFinished()) {
                    if (lastAnswer) {
                        gap = std::max(gap, now - *lastAnswer);
                    }
                    lastAnswer = now;
                    poll.reset();
                    nextPoll = now + 50;
                }
                if (!poll && now >= nextPoll) {
                    poll = client.send(u"Channels"_s);
                }
                if (!settledAt && std::ranges::all_of(subscriptions, [](const auto& call) {
                        return call.isFinished();
                    })) {
                    settledAt = now;
                }
                return settledAt && now > *settledAt + 1000;
            },
            120s);
        const bool subscribed = std::ranges::all_of(
            subscriptions, [](const QDBusPendingCall& call) { return !call.isError(); });
        reader.stop();
        if (!ended || !subscribed) {
            state.SkipWithError("the two Subscribe calls did not both succeed");
            return;
        }
        longest = std::max(longest, double(gap));
        state.SetIterationTime(double(gap) / 1000.0);
    }
    state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_ReaderChannelsGapDuringLargeSubscribes)
    ->Arg(0)
    ->Arg(8)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orrisweave
