// The whole manifest pipeline on generated manifests of 16 MiB (the reader's byte limit): the
// strict syntax check, typed reading, validation, the whole decode, and the content fingerprints
// of the decoded snapshot. Each stage reports its throughput over the manifest's bytes and, once,
// the peak memory it adds, measured in a forked child so that earlier runs cannot hide it.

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
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace orrisweave;

struct Input {
    ManifestShape shape;
    QByteArray bytes;
    QString contentType;
};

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

// A line of /proc/self/status in kB ("VmHWM:", "VmRSS:"), or -1.
long statusKilobytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return -1;
    }
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Runs `work` once in a child process and returns how far it raised the resident set above
// what the child started with, in bytes; -1 when it cannot be measured. The child returns its
// free heap to the system and resets its high-water mark first, so memory freed by earlier work
// in this process is not reused unseen.
long long peakBytesAdded(const std::function<void()>& work) {
    int channel[2];
    if (pipe(channel) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        malloc_trim(0);
        const int clear = open("/proc/self/clear_refs", O_WRONLY);
        const bool reset = clear >= 0 && write(clear, "5", 1) == 1;
        if (clear >= 0) {
            close(clear);
        }
        const long before = statusKilobytes("VmRSS:");
        long long added = -1;
        try {
            work();
            struct rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            const long peak = reset ? statusKilobytes("VmHWM:") : usage.ru_maxrss;
            added = (peak - before) * 1024LL;
        } catch (...) {
        }
        const ssize_t written = write(channel[1], &added, sizeof added);
        _exit(written == sizeof added ? 0 : 1);
    }
    close(channel[1]);
    long long added = -1;
    if (child < 0 || read(channel[0], &added, sizeof added) != sizeof added) {
        added = -1;
    }
    close(channel[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return added;
}

void reportMemory(benchmark::State& state, const Input& in, const std::function<void()>& work) {
    const long long peak = peakBytesAdded(work);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["peak_per_byte"] = static_cast<double>(peak) / in.bytes.size();
}

void finish(benchmark::State& state, const Input& in) {
    state.SetBytesProcessed(state.iterations() * in.bytes.size());
    state.counters["manifest_MiB"] = in.bytes.size() / (1024.0 * 1024.0);
}

ManifestDecodingContext contextOf(const Input& in) {
    return {parseMediaType(in.contentType), ChannelClientLimits::standard()};
}

void BM_PipelineScan(benchmark::State& state) {
    const Input& in = input(state.range(0) != 0);
    const auto work = [&] { benchmark::DoNotOptimize(checkJSONDocument(in.bytes, 64)); };
    for (auto _ : state) {
        work();
    }
    reportMemory(state, in, work);
    finish(state, in);
}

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
BENCHMARK(BM_PipelineFingerprints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
