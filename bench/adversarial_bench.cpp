// The whole manifest pipeline on manifests of the adversarial shapes (many views over one
// collection, long addresses placed many times, many choice options, many post schemas, a zone
// outside Qt's list), 16 MiB each: throughput over the manifest's bytes and the peak memory each
// stage adds (the strict syntax check, typed reading, validation) and the whole decode. The goal is
// the same as for the standard shapes: at least 50 MiB/s and a peak of at most four times the
// manifest.
//
// ORRISWEAVE_ADVERSARIAL_BENCH_BYTES sets another size.

#include "bench/peak_memory.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/decoding/channel_snapshot_validator.h"
#include "core/model/decoding/manifest_top_level_reader.h"
#include "core/model/manifest_decoding_context.h"
#include "core/model/manifest_media_type.h"
#include "core/model/strict_json_scanner.h"
#include "tools/adversarial_manifest.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

using namespace orrisweave;

qsizetype manifestBytes() {
    const char* configured = std::getenv("ORRISWEAVE_ADVERSARIAL_BENCH_BYTES");
    const long long bytes = configured ? std::atoll(configured) : 0;
    return bytes > 0 ? bytes : 16 * 1024 * 1024;
}

const QByteArray& manifestOf(AdversarialShape shape) {
    static std::map<AdversarialShape, QByteArray> manifests;
    auto found = manifests.find(shape);
    if (found == manifests.end()) {
        found = manifests.emplace(shape, generateAdversarialManifest(shape, manifestBytes())).first;
    }
    return found->second;
}

// Runs `work` for the benchmark, then once more for its peak memory.
void measure(benchmark::State& state, const QByteArray& manifest,
             const std::function<void()>& work) {
    for (auto _ : state) {
        work();
    }
    const long long peak = bench::peakBytesAdded(work);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["peak_per_byte"] = static_cast<double>(peak) / manifest.size();
    state.SetBytesProcessed(state.iterations() * manifest.size());
    state.counters["manifest_MiB"] = manifest.size() / (1024.0 * 1024.0);
}

ManifestDecodingContext decodingContext() {
    return {parseMediaType(adversarialManifestContentType()), ChannelClientLimits::standard()};
}

void scan(benchmark::State& state, AdversarialShape shape) {
    const QByteArray& manifest = manifestOf(shape);
    measure(state, manifest, [&] { benchmark::DoNotOptimize(checkJSONDocument(manifest, 64)); });
}

void readTyped(benchmark::State& state, AdversarialShape shape) {
    const QByteArray& manifest = manifestOf(shape);
    const JSONValue root = checkJSONDocument(manifest, 64);
    const ManifestDecodingContext context = decodingContext();
    measure(state, manifest, [&] { benchmark::DoNotOptimize(readManifest(root, context)); });
}

void validate(benchmark::State& state, AdversarialShape shape) {
    const QByteArray& manifest = manifestOf(shape);
    const ChannelSnapshot snapshot =
        readManifest(checkJSONDocument(manifest, 64), decodingContext());
    const ChannelClientLimits limits = ChannelClientLimits::standard();
    measure(state, manifest, [&] { ChannelSnapshotValidator::validateSnapshot(snapshot, limits); });
}

void decode(benchmark::State& state, AdversarialShape shape) {
    const QByteArray& manifest = manifestOf(shape);
    const ChannelManifestDecoder decoder;
    const QString contentType = adversarialManifestContentType();
    measure(state, manifest,
            [&] { benchmark::DoNotOptimize(decoder.decode(manifest, contentType)); });
}

// One benchmark per stage and shape, named after the shape.
const bool registered = [] {
    for (const AdversarialShape shape : adversarialShapes()) {
        const std::string name = adversarialShapeName(shape);
        benchmark::RegisterBenchmark(("BM_AdversarialScan/" + name).c_str(), scan, shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_AdversarialTypedReading/" + name).c_str(), readTyped,
                                     shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_AdversarialValidation/" + name).c_str(), validate, shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_AdversarialDecode/" + name).c_str(), decode, shape)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
