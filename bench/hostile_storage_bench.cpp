// The storage file's loader over generated hostile files: deep nesting (binary, also below a key
// the loader ignores, and XML), arrays that hold the next one twice, a million integers as the
// list of Channels or under an ignored key, 80,000 account archives; and the merge of 40,000
// received membership records and the sync engine state with 100,000 pending zone saves, both
// read at every sync start. Each reports the time of one load (or merge), whether it was refused,
// the file's size and the peak memory it adds (measured in a forked child). The goal: each
// refused or done within 250 ms and 64 MB above the file's size.

#include "bench/core_application.h"
#include "bench/peak_memory.h"
#include "core/library/installation_file.h"
#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tests/support/hostile_property_lists.h"
#include "tests/support/run_task.h"
#ifdef ORRISWEAVE_BENCH_WITH_MANAGEMENT
#include "app/management/sync/sync_engine_state.h"
#endif

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace orrisweave;
using test_support::BinaryPlistObject;
using Kind = BinaryPlistObject::Kind;

// A storage file of no Channels whose root also holds `junk` under a key the loader ignores;
// the junk's references count from its first object.
QByteArray withIgnoredKey(std::vector<BinaryPlistObject> junk) {
    constexpr std::uint64_t first = 8;
    std::vector<BinaryPlistObject> objects{
        {Kind::dictionary, {1, 2, 3, 4, 5, 6, 7, first}, 0, {}},
        {Kind::asciiString, {}, 0, "version"},
        {Kind::asciiString, {}, 0, "channels"},
        {Kind::asciiString, {}, 0, "pendingLegacyChannels"},
        {Kind::asciiString, {}, 0, "ignored"},
        {Kind::integer, {}, 1, {}},
        {Kind::array, {}, 0, {}},
        {Kind::array, {}, 0, {}},
    };
    for (BinaryPlistObject& object : junk) {
        for (std::uint64_t& reference : object.references) {
            reference += first;
        }
        objects.push_back(std::move(object));
    }
    return test_support::binaryPlist(objects);
}

std::vector<BinaryPlistObject> nestedArrays(int levels) {
    std::vector<BinaryPlistObject> objects;
    for (int level = 0; level + 1 < levels; ++level) {
        objects.push_back({Kind::array, {std::uint64_t(level + 1)}, 0, {}});
    }
    objects.push_back({Kind::array, {}, 0, {}});
    return objects;
}

std::vector<BinaryPlistObject> doublingArrays(int levels) {
    std::vector<BinaryPlistObject> objects;
    for (int level = 0; level + 1 < levels; ++level) {
        objects.push_back(
            {Kind::array, {std::uint64_t(level + 1), std::uint64_t(level + 1)}, 0, {}});
    }
    objects.push_back({Kind::array, {}, 0, {}});
    return objects;
}

QByteArray manyAccounts(int count) {
    InstallationFile file;
    file.accountArchives.emplace();
    for (int index = 0; index < count; ++index) {
        file.accountArchives->emplace(QStringLiteral("account-%1").arg(index),
                                      QByteArray::number(index).rightJustified(16, '0'));
    }
    return file.encodedData();
}

const QByteArray& hostileFile(int shape) {
    static std::map<int, QByteArray> files;
    auto found = files.find(shape);
    if (found != files.end()) {
        return found->second;
    }
    QByteArray bytes;
    switch (shape) {
    case 0:
        bytes = test_support::nestedBinaryArrays(100'000);
        break;
    case 1:
        bytes = withIgnoredKey(nestedArrays(100'000));
        break;
    case 2:
        bytes = test_support::nestedXMLArrays(200'000);
        break;
    case 3:
        bytes = test_support::doublingBinaryArrays(22);
        break;
    case 4:
        bytes = withIgnoredKey(doublingArrays(40));
        break;
    case 5:
        bytes = test_support::integerChannelsStorageFile(1'000'000);
        break;
    case 6:
        bytes = withIgnoredKey({{Kind::array, std::vector<std::uint64_t>(1'000'000, 1), 0, {}},
                                {Kind::integer, {}, 7, {}}});
        break;
    default:
        bytes = manyAccounts(80'000);
        break;
    }
    return files.emplace(shape, std::move(bytes)).first->second;
}

// Opens a library over the bytes; true when the load was refused.
bool refused(const QByteArray& bytes) {
    try {
        ChannelInstallationLibrary library(std::make_unique<ArchivedInstallationStorage>(bytes),
                                           nullptr, ChannelManifestDecoder(),
                                           [] { return Instant::now(); });
        benchmark::DoNotOptimize(library.channels());
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// Argument: the hostile shape, in the order of the comment at the top.
void BM_HostileStorageFileLoad(benchmark::State& state) {
    const QByteArray& bytes = hostileFile(int(state.range(0)));
    bool wasRefused = false;
    for (auto _ : state) {
        wasRefused = refused(bytes);
    }
    const long long peak = bench::peakBytesAdded([&] { refused(bytes); });
    state.counters["refused"] = wasRefused ? 1 : 0;
    state.counters["file_MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
}

// The storage the merge writes to, in memory.
class MemoryStorage final : public ChannelInstallationStorage {
public:
    std::optional<QByteArray> load() const override { return bytes_; }
    void save(const QByteArray& bytes) override { bytes_ = bytes; }

private:
    std::optional<QByteArray> bytes_;
};

std::vector<ChannelMembership> receivedRecords(int count) {
    std::vector<ChannelMembership> records;
    records.reserve(std::size_t(count));
    const ChannelURL address = *ChannelURL::parse(QStringLiteral("https://example.com/channel"));
    for (int index = 0; index < count; ++index) {
        const QUuid id = QUuid::createUuid();
        records.push_back({id, address, QStringLiteral("Channel"), index % 2 == 0, 1, id});
    }
    return records;
}

void mergeOnce(const std::vector<ChannelMembership>& records) {
    ChannelInstallationLibrary library(std::make_unique<MemoryStorage>(), nullptr,
                                       ChannelManifestDecoder(), [] { return Instant::now(); });
    bench::ensureCoreApplication();
    test_support::runTask(library.applyRemoteMemberships(records, {}), std::chrono::minutes(1));
}

void BM_HostileMembershipMerge(benchmark::State& state) {
    const std::vector<ChannelMembership> records = receivedRecords(int(state.range(0)));
    for (auto _ : state) {
        mergeOnce(records);
    }
    state.counters["peak_MiB"] =
        double(bench::peakBytesAdded([&] { mergeOnce(records); })) / (1024.0 * 1024.0);
}

BENCHMARK(BM_HostileStorageFileLoad)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileMembershipMerge)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

#ifdef ORRISWEAVE_BENCH_WITH_MANAGEMENT
void BM_HostileEngineStateDecode(benchmark::State& state) {
    QByteArray json = R"({"format":"orrisweave.sync.engineState.1","pendingZoneSaves":[)";
    for (int index = 0; index < state.range(0); ++index) {
        json += (index == 0 ? "\"zone-" : ",\"zone-") + QByteArray::number(index) + '"';
    }
    json += R"(],"pendingRecordSaves":[],"zones":{}})";
    const SyncEngineStateSerialization serialization(json);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SyncEngineState::decode(serialization));
    }
    state.counters["file_MiB"] = double(json.size()) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] =
        double(bench::peakBytesAdded([&] { SyncEngineState::decode(serialization); })) /
        (1024.0 * 1024.0);
}

BENCHMARK(BM_HostileEngineStateDecode)->Arg(100'000)->Unit(benchmark::kMillisecond);
#endif

} // namespace
