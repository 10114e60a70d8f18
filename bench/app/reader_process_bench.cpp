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
// - Peak memory: the reader's peak resident set once it is up and has settled, with 100
//   Channels of about 50 KB and with one 16 MiB Channel of 50,000 records.
// - Memory given back: with 100 Channels of about 50 KB installed, the reader's resident set once
//   it has settled, after subscribing (over the scripting interface) to two 16 MiB Channels that
//   the HTTPS test server on loopback publishes, and five seconds after removing both.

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

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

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

// A line of /proc/<pid>/status in kB ("VmHWM:", "VmRSS:"); -1 when it cannot be read.
qint64 statusKilobytes(qint64 processID, QByteArrayView field) {
    QFile status(u"/proc/%1/status"_s.arg(processID));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').front().toLongLong();
        }
    }
    return -1;
}

// Every connection of the process has a name of its own: a name used before would give back the
// earlier connection, to an earlier bus.
int connections = 0;

// A storage folder with the Channels installed, a session bus and the reader over them. Every
// start after the first finds warm font and settings caches, as a user's start does.
class PreparedReader final {
public:
    // With `trustTestAuthority`, the reader trusts the HTTPS test server's certificates.
    explicit PreparedReader(const InstallationFile& file, bool trustTestAuthority = false)
        : client_(bus_.connect(u"reader-bench-%1"_s.arg(++connections))) {
        FileChannelInstallationStorage(storageFolder() + u"/Channels.plist"_s)
            .save(file.encodedData());
        if (file.activeLocation) {
            expectedCurrent_ =
                file.activeLocation->channelID.toString(QUuid::WithoutBraces).toUpper();
        }
        ReaderLaunch launch;
        launch.executable = QStringLiteral(ORRISWEAVE_READER_EXECUTABLE);
        launch.busAddress = bus_.address();
        launch.storageFolder = storageFolder();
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

    QString storageFolder() const { return home_.filePath(u"storage"_s); }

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
    Start start() {
        Start result;
        // The output holds every earlier start too: only what this start writes counts.
        const qsizetype earlierOutput = reader_->output().size();
        const std::chrono::microseconds started = monotonicNow();
        reader_->start();
        result.processID = reader_->processID();
        if (!waitUntilUp(30s)) {
            result.failure = "the reader did not come up with its first Channel; it lists " +
                             std::to_string(listedCount()) + " Channel(s), names " +
                             std::to_string(currentCount()) + " as being read, and wrote: " +
                             reader_->output().right(600).toStdString();
            return result;
        }
        result.ready = monotonicNow() - started;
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

    qint64 processID() const { return reader_->processID(); }
    ReaderScriptingClient& client() { return client_; }

private:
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
    std::optional<QString> expectedCurrent_;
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

// A prepared reader of the library `key` names (libraryFile). Its first start builds the caches
// of a new home and is not measured.
std::unique_ptr<PreparedReader> preparedReader(int key, bool trustTestAuthority = false) {
    bench::ensureCoreApplication();
    auto reader = std::make_unique<PreparedReader>(libraryFile(key), trustTestAuthority);
    reader->start();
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

void BM_ReaderMemoryAfterRemovingLargeChannels(benchmark::State& state) {
    const std::unique_ptr<PreparedReader> prepared = preparedReader(100, true);
    PreparedReader& reader = *prepared;
    HTTPSTestServer server;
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

} // namespace
} // namespace orrisweave
