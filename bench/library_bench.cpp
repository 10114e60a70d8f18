// The installation library's storage file: opening a library (reading the file, decoding every
// cached manifest once, fingerprinting and checking it) with 100 Channels of about 100 KB each
// and with one Channel whose cache is a 16 MiB manifest of 50,000 records; and committing one
// changed reading location with 100 Channels installed, written atomically with fsync; and
// saving a reading location through the library, once when it is already stored (nothing is
// written) and once when it changed. Load
// benchmarks report the peak memory a load adds (measured in a forked child); the commit reports
// the bytes it writes. The files live in a temporary folder of the system's temporary location.

#include "bench/peak_memory.h"
#include "core/library/installation_file.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/channel_interface_content.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tools/manifest_generator.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>

namespace orrisweave {

// The library's commit step, which its changing operations end in.
struct InstallationLibraryTesting {
    static void persistFile(ChannelInstallationLibrary& library, InstallationFile file) {
        library.persistFile(std::move(file));
    }
};

namespace {

// The channel id every generated manifest carries.
const QByteArray generatedChannelID = "00000001-0000-4000-8000-000000000001";

QByteArray channelIDText(int index) {
    return "00000001-0000-4000-8000-" +
           QByteArray::number(0x100000 + index, 16).rightJustified(12, '0');
}

// A generated manifest given the `index`-th Channel identity, installed as an installation
// would have left it, with a saved location in its Browse view.
InstalledChannel installed(const QByteArray& generated, const QString& contentType, int index) {
    QByteArray bytes = generated;
    bytes.replace(generatedChannelID, channelIDText(index));
    const ChannelSnapshot snapshot = ChannelManifestDecoder().decode(bytes, contentType);
    const ChannelInterfaceFingerprints fingerprints =
        ChannelInterfaceContent::viewFingerprints(snapshot);
    const ChannelView& browse = snapshot.views.front();
    const ChannelNavigationLocation location{
        snapshot.channel.id, browse.id, {*browse.startCollectionID}, std::nullopt};
    const ChannelURL address =
        *ChannelURL::parse(QStringLiteral("https://channel%1.example.com/channel").arg(index));
    return InstalledChannel{
        snapshot.channel.id,
        snapshot.channel.name,
        address,
        ChannelCache{bytes, contentType, snapshot.publication.id, QStringLiteral("\"v1\""),
                     std::nullopt},
        ChannelSidebarState{true, browse.id},
        snapshot.publication.id,
        snapshot.publication.id,
        ChannelRefreshScheduleState{Instant::now().addingSeconds(900), 0, std::nullopt},
        ChannelViewLocations{{browse.id, location}},
        fingerprints,
        fingerprints,
    };
}

InstallationFile libraryFile(const ManifestShape& shape, int channels) {
    const QByteArray generated = generateManifest(shape);
    const QString contentType = generatedManifestContentType(shape);
    InstallationFile file;
    ChannelMembershipState membership;
    for (int index = 0; index < channels; ++index) {
        InstalledChannel channel = installed(generated, contentType, index);
        membership.records.push_back(
            {channel.id, channel.installURL, channel.name, false, 1, channel.id});
        membership.order.push_back(channel.id);
        file.channels.push_back(std::move(channel));
    }
    file.activeLocation = file.channels.front().viewLocations->begin()->second;
    file.membership = std::move(membership);
    return file;
}

// 100 KiB: 200 records in 16 collections.
ManifestShape smallShape() {
    ManifestShape shape;
    shape.records = 200;
    shape.collections = 16;
    shape.placements = shape.records + shape.collections - 1;
    shape.depth = 5;
    shape.objectTypes = 5;
    shape.targetBytes = 100 * 1024;
    return shape;
}

// A storage file in a temporary folder, written once per shape.
struct StoredLibrary {
    QTemporaryDir folder;
    QString path;
    qint64 fileBytes = 0;

    StoredLibrary(const ManifestShape& shape, int channels)
        : path(folder.filePath(QStringLiteral("Channels.plist"))) {
        FileChannelInstallationStorage(path).save(libraryFile(shape, channels).encodedData());
        fileBytes = QFileInfo(path).size();
    }

    std::unique_ptr<ChannelInstallationLibrary> open() const {
        return std::make_unique<ChannelInstallationLibrary>(
            std::make_unique<FileChannelInstallationStorage>(path), nullptr,
            ChannelManifestDecoder(), [] { return Instant::now(); });
    }
};

const StoredLibrary& storedLibrary(bool large) {
    static const StoredLibrary hundred(smallShape(), 100);
    static const StoredLibrary one(ManifestShape::mostRecords(), 1);
    return large ? one : hundred;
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

// Argument 0: the location saved is the stored one; argument 1: its selection alternates.
void BM_LibrarySaveLocation(benchmark::State& state) {
    const StoredLibrary& stored = storedLibrary(false);
    const auto library = stored.open();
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
    for (auto _ : state) {
        library->saveLocation(alternates && select ? selected : saved);
        select = !select;
    }
}

void BM_LibraryEncodeFile(benchmark::State& state) {
    const auto library = storedLibrary(false).open();
    for (auto _ : state) {
        benchmark::DoNotOptimize(library->file().encodedData());
    }
}

// Argument 0: 100 Channels of about 100 KB; argument 1: one 16 MiB cache of 50,000 records.
BENCHMARK(BM_LibraryLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPersistLocation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrarySaveLocation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryEncodeFile)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orrisweave
