// The installation library's storage file: opening a library (reading the file, decoding every
// cached manifest once, fingerprinting and checking it) with 100 Channels of about 100 KB each
// and with one Channel whose cache is a 16 MiB manifest of 50,000 records; committing one
// changed reading location with 100 Channels installed, written atomically with fsync; and
// saving a reading location through the library with 100 Channels of 100 KB or 50 KB, once
// when it is already stored (nothing is written) and once when it changed, with the bytes one
// save writes (as the main thread's time, the file written behind, and as a save on disk); and
// the bytes written per second while a reader clicks ten times a second; and encoding the whole
// file, up to 20 Channels of 8 MiB; and, for 500 Channels of about 50 KB, reading the storage file
// and decoding it, each on its own, as start-up does before the window shows. Load, decode and
// encoding benchmarks report the peak memory they add
// (measured in a forked child); the commit reports the bytes it writes. The files live in a
// temporary folder of the system's temporary location.

#include "bench/counting_file_storage.h"
#include "bench/peak_memory.h"
#include "bench/stored_library_file.h"
#include "core/library/installation_file.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tests/core/library/library_test_support.h"
#include "tools/manifest_generator.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace orrisweave {

namespace {

using bench::CountingFileStorage;

// A storage file in a temporary folder, written once per shape.
struct StoredLibrary {
    QTemporaryDir folder;
    QString path;
    qint64 fileBytes = 0;

    StoredLibrary(const ManifestShape& shape, int channels)
        : path(folder.filePath(QStringLiteral("Channels.plist"))) {
        FileChannelInstallationStorage(path).save(
            bench::generatedLibraryFile(shape, channels).encodedData());
        fileBytes = QFileInfo(path).size();
    }

    std::unique_ptr<ChannelInstallationLibrary> open() const {
        return std::make_unique<ChannelInstallationLibrary>(
            std::make_unique<FileChannelInstallationStorage>(path), nullptr,
            ChannelManifestDecoder(), [] { return Instant::now(); });
    }
    std::unique_ptr<ChannelInstallationLibrary>
    open(std::shared_ptr<CountingFileStorage::Count> count) const {
        return std::make_unique<ChannelInstallationLibrary>(
            std::make_unique<CountingFileStorage>(path, std::move(count)), nullptr,
            ChannelManifestDecoder(), [] { return Instant::now(); });
    }
};

const StoredLibrary& storedLibrary(bool large) {
    static const StoredLibrary hundred(bench::smallChannelShape(100 * 1024), 100);
    static const StoredLibrary one(ManifestShape::mostRecords(), 1);
    return large ? one : hundred;
}

// 100 Channels of about 50 KB, the size the whole-application benchmarks install.
const StoredLibrary& hundredFiftyKilobyteChannels() {
    static const StoredLibrary hundred(bench::smallChannelShape(50 * 1024), 100);
    return hundred;
}

// 500 Channels of about 50 KB, a library at the top of the sizes start-up is measured with.
const StoredLibrary& fiveHundredFiftyKilobyteChannels() {
    static const StoredLibrary fiveHundred(bench::smallChannelShape(50 * 1024), 500);
    return fiveHundred;
}

// Reading the storage file of 500 Channels of about 50 KB into memory.
void BM_LibraryStorageRead(benchmark::State& state) {
    const StoredLibrary& stored = fiveHundredFiftyKilobyteChannels();
    const FileChannelInstallationStorage storage(stored.path);
    for (auto _ : state) {
        benchmark::DoNotOptimize(storage.load());
    }
    state.counters["file_MiB"] = double(stored.fileBytes) / (1024.0 * 1024.0);
}

// Decoding the bytes read into the file's records; releasing them is not timed, since start-up
// keeps them.
void BM_LibraryStorageDecode(benchmark::State& state) {
    const StoredLibrary& stored = fiveHundredFiftyKilobyteChannels();
    const QByteArray bytes = *FileChannelInstallationStorage(stored.path).load();
    std::size_t channels = 0;
    for (auto _ : state) {
        std::optional<InstallationFile> file = InstallationFile::decodedData(bytes);
        channels = file->channels.size();
        state.PauseTiming();
        file.reset();
        state.ResumeTiming();
    }
    const long long peak = bench::peakBytesAdded(
        [&] { benchmark::DoNotOptimize(InstallationFile::decodedData(bytes)); });
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["file_MiB"] = double(stored.fileBytes) / (1024.0 * 1024.0);
    state.counters["channels"] = double(channels);
}

void BM_LibraryLoad(benchmark::State& state) {
    const StoredLibrary& stored = storedLibrary(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stored.open());
    }
    const long long peak = bench::peakBytesAdded([&] { benchmark::DoNotOptimize(stored.open()); });
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["file_MiB"] = double(stored.fileBytes) / (1024.0 * 1024.0);
    state.counters["channels"] = double(stored.open()->channels().size());
}

void BM_LibraryPersistLocation(benchmark::State& state) {
    const StoredLibrary& stored = storedLibrary(false);
    const auto library = stored.open();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        InstallationFile file = library->file();
        InstalledChannel& channel = file.channels[std::size_t(step++ % 100)];
        ChannelNavigationLocation& location = channel.viewLocations->begin()->second;
        location.selection = ChannelNavigationSelection::placement(QUuid::createUuid());
        file.activeLocation = location;
        state.ResumeTiming();
        InstallationLibraryTesting::persistFile(*library, std::move(file));
    }
    const qint64 written = QFileInfo(stored.path).size();
    state.counters["bytes_written"] = double(written);
    state.SetBytesProcessed(state.iterations() * written);
}

// First argument 0: the location saved is the stored one; 1: its selection alternates.
// Second argument: 100 or 50 for 100 installed Channels of that many KB, 16 for the one 16 MiB
// Channel of 50,000 records. Third argument 0: the time is what the calling (main) thread
// spends per change, the file being written behind; 1: each change is flushed, so the time is
// that of a change on disk. Reports the saves made per call and the bytes one save writes.
void BM_LibrarySaveLocation(benchmark::State& state) {
    const StoredLibrary& stored = state.range(1) == 50   ? hundredFiftyKilobyteChannels()
                                  : state.range(1) == 16 ? storedLibrary(true)
                                                         : storedLibrary(false);
    const auto count = std::make_shared<CountingFileStorage::Count>();
    const auto library = stored.open(count);
    // Earlier runs may have left a selection in the file.
    ChannelNavigationLocation saved = *library->activeLocation();
    saved.selection.reset();
    library->saveLocation(saved);
    const ChannelSnapshotPtr snapshot = library->displayedSnapshot(saved.channelID);
    ChannelNavigationLocation selected = saved;
    selected.selection = ChannelNavigationSelection::placement(
        snapshot->collectionWithID(saved.collectionPath.back())->placements.front().id());
    const bool alternates = state.range(0) != 0;
    bool select = true;
    *count = {};
    library->flush();
    *count = {};
    const bool durable = state.range(2) != 0;
    for (auto _ : state) {
        library->saveLocation(alternates && select ? selected : saved);
        select = !select;
        if (durable) {
            library->flush();
        }
    }
    // After the timed loop: what still waits is written before the saves are counted.
    library->flush();
    state.counters["saves_per_call"] = double(count->saves) / double(state.iterations());
    state.counters["bytes_per_save"] =
        count->saves > 0 ? double(count->bytes) / double(count->saves) : 0.0;
    state.counters["file_MiB"] = double(QFileInfo(stored.path).size()) / (1024.0 * 1024.0);
}

// A reader moving through rows ten times a second for three seconds, the file written behind:
// the bytes written per second and the saves made. Argument as for BM_LibrarySaveLocation:
// 50 for 100 Channels of 50 KB, 16 for the one 16 MiB Channel.
void BM_LibraryClickingTenTimesASecond(benchmark::State& state) {
    const StoredLibrary& stored =
        state.range(0) == 16 ? storedLibrary(true) : hundredFiftyKilobyteChannels();
    const auto count = std::make_shared<CountingFileStorage::Count>();
    const auto library = stored.open(count);
    ChannelNavigationLocation saved = *library->activeLocation();
    saved.selection.reset();
    const ChannelSnapshotPtr snapshot = library->displayedSnapshot(saved.channelID);
    ChannelNavigationLocation selected = saved;
    selected.selection = ChannelNavigationSelection::placement(
        snapshot->collectionWithID(saved.collectionPath.back())->placements.front().id());
    library->saveLocation(saved);
    library->flush();
    *count = {};
    constexpr int clicks = 30;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int click = 0; click < clicks; ++click) {
            library->saveLocation(click % 2 == 0 ? selected : saved);
            std::this_thread::sleep_until(started + std::chrono::milliseconds(100 * (click + 1)));
        }
        library->flush();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["bytes_per_second"] = double(count->bytes) / seconds;
    state.counters["saves"] = double(count->saves) / double(state.iterations());
    state.counters["clicks"] = clicks;
}

// The storage file's contents, as a save encodes them: 100 Channels of 100 or 50 KB, the one
// 16 MiB Channel, or 20 Channels of 8 MiB.
const InstallationFile& encodedLibrary(std::int64_t shape) {
    static const InstallationFile twentyEightMebibyteChannels = [] {
        ManifestShape eightMebibytes = ManifestShape::mostRecords();
        eightMebibytes.records = 24'000;
        eightMebibytes.placements = eightMebibytes.records + eightMebibytes.collections - 1;
        eightMebibytes.targetBytes /= 2;
        return bench::generatedLibraryFile(eightMebibytes, 20);
    }();
    if (shape == 8) {
        return twentyEightMebibyteChannels;
    }
    static std::map<std::int64_t, InstallationFile> opened;
    auto found = opened.find(shape);
    if (found == opened.end()) {
        const StoredLibrary& stored = shape == 50   ? hundredFiftyKilobyteChannels()
                                      : shape == 16 ? storedLibrary(true)
                                                    : storedLibrary(false);
        found = opened.emplace(shape, stored.open()->file()).first;
    }
    return found->second;
}

// Argument: 100 or 50 for 100 Channels of that many KB, 16 for one 16 MiB Channel, 8 for 20
// Channels of 8 MiB. Reports the peak memory one encoding adds and the bytes it gives.
void BM_LibraryEncodeFile(benchmark::State& state) {
    const InstallationFile& file = encodedLibrary(state.range(0));
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = file.encodedData().size();
        benchmark::DoNotOptimize(bytes);
    }
    const long long peak =
        bench::peakBytesAdded([&] { benchmark::DoNotOptimize(file.encodedData()); });
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["file_MiB"] = double(bytes) / (1024.0 * 1024.0);
}

// Argument 0: 100 Channels of about 100 KB; argument 1: one 16 MiB cache of 50,000 records.
BENCHMARK(BM_LibraryLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryStorageRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryStorageDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPersistLocation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrarySaveLocation)
    ->Args({0, 100, 1})
    ->Args({1, 100, 1})
    ->Args({1, 50, 1})
    ->Args({1, 16, 1})
    ->Args({1, 50, 0})
    ->Args({1, 16, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryClickingTenTimesASecond)
    ->Arg(50)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryEncodeFile)->Arg(100)->Arg(50)->Arg(16)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orrisweave
