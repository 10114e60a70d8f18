// The whole manifest pipeline on generated manifests of 16 MiB (the reader's byte limit): the
// strict syntax check, typed reading, validation, the whole decode, and the content fingerprints
// of the decoded snapshot. Each stage reports its throughput over the manifest's bytes and, once,
// the peak memory it adds, measured in a forked child so that earlier runs cannot hide it.

#include "bench/peak_memory.h"
#include "core/model/channel_interface_content.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/decoding/channel_snapshot_validator.h"
#include "core/model/decoding/manifest_top_level_reader.h"
#include "core/model/manifest_decoding_context.h"
#include "core/model/manifest_media_type.h"
#include "core/model/strict_json_scanner.h"
#include "tools/manifest_generator.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

using namespace orrisweave;

// Keeps the shape's bytes and content type together, because decoding needs the type that was
// generated for the same shape.
struct Input {
    ManifestShape shape;
    QByteArray bytes;
    QString contentType;
};

// The first call generates both manifests, whichever one is asked for. They then live until the
// process ends, so the references held by the benchmarks stay valid.
const Input& input(bool mostRecords) {
    static const Input pipeline = [] {
        ManifestShape shape;
        return Input{shape, generateManifest(shape), generatedManifestContentType(shape)};
    }();
    static const Input records = [] {
        const ManifestShape shape = ManifestShape::mostRecords();
        return Input{shape, generateManifest(shape), generatedManifestContentType(shape)};
    }();
    return mostRecords ? records : pipeline;
}

// Called after the timed loop, so the fork and the extra run do not count towards the time.
// peak_per_byte relates the peak to the manifest size: 48 MiB added for a 16 MiB manifest gives 3.
// A failed measurement arrives as -1 byte and shows as a value just below zero.
void reportMemory(benchmark::State& state, const Input& in, const std::function<void()>& work) {
    const long long peak = bench::peakBytesAdded(work);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["peak_per_byte"] = static_cast<double>(peak) / in.bytes.size();
}

// The library divides the processed bytes by the measured time, so the total has to cover all
// iterations and not just one manifest.
void finish(benchmark::State& state, const Input& in) {
    state.SetBytesProcessed(state.iterations() * in.bytes.size());
    state.counters["manifest_MiB"] = in.bytes.size() / (1024.0 * 1024.0);
}

ManifestDecodingContext contextOf(const Input& in) {
    return {parseMediaType(in.contentType), ChannelClientLimits::standard()};
}

// The same closure is timed and then measured for memory, so both figures describe the same work.
// The other stages follow this pattern too.
void BM_PipelineScan(benchmark::State& state) {
    const Input& in = input(state.range(0) != 0);
    const auto work = [&] { benchmark::DoNotOptimize(checkJSONDocument(in.bytes, 64)); };
    for (auto _ : state) {
        work();
    }
    reportMemory(state, in, work);
    finish(state, in);
}

// The syntax check runs once before the loop, so its time is left out and its tree belongs to the
// child's baseline, not to the reported peak.
void BM_PipelineTypedReading(benchmark::State& state) {
    const Input& in = input(state.range(0) != 0);
    const JSONValue root = checkJSONDocument(in.bytes, 64);
    const ManifestDecodingContext context = contextOf(in);
    const auto work = [&] { benchmark::DoNotOptimize(readManifest(root, context)); };
    for (auto _ : state) {
        work();
    }
    reportMemory(state, in, work);
    finish(state, in);
}

// Works on a finished snapshot, so neither scanning nor typed reading is included in the figures.
void BM_PipelineValidation(benchmark::State& state) {
    const Input& in = input(state.range(0) != 0);
    const ChannelSnapshot snapshot = readManifest(checkJSONDocument(in.bytes, 64), contextOf(in));
    const ChannelClientLimits limits = ChannelClientLimits::standard();
    const auto work = [&] { ChannelSnapshotValidator::validateSnapshot(snapshot, limits); };
    for (auto _ : state) {
        work();
    }
    reportMemory(state, in, work);
    finish(state, in);
}

// Starts from the raw bytes and the content type text each time, so nothing prepared by an earlier
// iteration is passed in.
void BM_PipelineDecode(benchmark::State& state) {
    const Input& in = input(state.range(0) != 0);
    const ChannelManifestDecoder decoder;
    const auto work = [&] { benchmark::DoNotOptimize(decoder.decode(in.bytes, in.contentType)); };
    for (auto _ : state) {
        work();
    }
    reportMemory(state, in, work);
    finish(state, in);
}

// Decoding happens once up front; the loop computes the fingerprints of all views from that one
// snapshot.
void BM_PipelineFingerprints(benchmark::State& state) {
    const Input& in = input(state.range(0) != 0);
    const ChannelSnapshot snapshot = ChannelManifestDecoder().decode(in.bytes, in.contentType);
    const auto work = [&] {
        benchmark::DoNotOptimize(ChannelInterfaceContent::viewFingerprints(snapshot));
    };
    for (auto _ : state) {
        work();
    }
    reportMemory(state, in, work);
    finish(state, in);
}

// Argument 0: the default shape (100,000 placements, 10,000 collections, depth 256);
// argument 1: 50,000 records.
BENCHMARK(BM_PipelineScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineTypedReading)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineValidation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The argument reaches the benchmark as state.range(0), where any value but 0 selects the manifest
// with the most records.
BENCHMARK(BM_PipelineFingerprints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
