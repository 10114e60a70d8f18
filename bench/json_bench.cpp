// Whole-document JSON check over a 16 MiB manifest-like document, beside RapidJSON's validating
// DOM parse of the same bytes, and the memory the resulting tree keeps alive.

#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#if ORRISWEAVE_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#endif

namespace {

using orrisweave::checkJSONDocument;
using orrisweave::JSONValue;

// Times checkJSONDocument over one generated document and, when RapidJSON is built in, its DOM
// parse over the same bytes. Generator supplies pseudo-random values, record() turns them into a
// JSON object, and manifestLikeDocument() strings such objects together until the text nears
// documentBytes. document() keeps the finished text, and the benchmarks fetch it before their
// loops, so generating it stays out of the timings.
constexpr qsizetype documentBytes = 16 * 1024 * 1024;

// A small deterministic generator, so that every run measures the same bytes.
class Generator {
public:
    // A linear congruential step: the unsigned multiplication wraps modulo 2^64, which is well
    // defined. The low bits of such a generator repeat with short periods, so the top 31 are
    // returned and results stay below 2^31.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Gives 0 to bound - 1; bound must not be zero.
    std::uint32_t below(std::uint32_t bound) { return next() % bound; }

    QByteArray uuid() {
        // 36 characters, hyphens included, and the terminating null. The masks match the field
        // widths, because a printf width is only a minimum and a larger value would lengthen the
        // text.
        char text[37];
        std::snprintf(text, sizeof text, "%08X-%04X-4%03X-8%03X-%04X%08X", next(), next() & 0xFFFF,
                      next() & 0xFFF, next() & 0xFFF, next() & 0xFFFF, next());
        return QByteArray(text, 36);
    }

    QByteArray words(int count) {
        static const char* const vocabulary[] = {
            "harbour", "tide",   "walk",        "lighthouse", "quay",  "market", "ferry", "north",
            "steps",   "guide",  "caf\xC3\xA9", "route",      "old",   "garden", "pier",  "lamp",
            "stone",   "bridge", "archive",     "evening",    "river", "map",    "south", "notes"};
        QByteArray text;
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                text += ' ';
            }
            text += vocabulary[below(sizeof vocabulary / sizeof *vocabulary)];
        }
        if (below(16) == 0) {
            text += "\\n\\\"quoted\\\" \\u00e9t\\u00e9";
        }
        return text;
    }

private:
    // Each Generator starts here and yields the same sequence, so one instance has to be passed
    // through all record() calls; a new one per record would repeat the same values.
    std::uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

// Adds the quotes but escapes nothing, so text must already be valid inside a JSON string.
QByteArray quoted(const QByteArray& text) {
    return '"' + text + '"';
}

QByteArray record(Generator& g, const QByteArray& typeId) {
    // The id has to stay first and without spaces: manifestLikeDocument() cuts it out by position,
    // after the seven characters {"id":".
    QByteArray r = "{\"id\":" + quoted(g.uuid()) +
                   ",\"slug\":" + quoted("item-" + QByteArray::number(g.next())) +
                   ",\"objectTypeId\":" + quoted(typeId) + ",\"objectTypeVersion\":1,\"values\":{";
    r += "\"title\":" + quoted(g.words(3 + static_cast<int>(g.below(5))));
    r += ",\"summary\":" + quoted(g.words(8 + static_cast<int>(g.below(20))));
    r += ",\"year\":" + QByteArray::number(1900 + g.below(125));
    r += ",\"rating\":" + QByteArray::number(g.below(50) / 10.0, 'f', 1);
    r += ",\"available\":" + QByteArray(g.below(2) ? "true" : "false");
    r += ",\"cover\":" + (g.below(4) == 0 ? QByteArray("null")
                                          : quoted("https://channels.example.org/img/" +
                                                   QByteArray::number(g.next()) + ".jpg"));
    r += ",\"tags\":[";
    const int tags = static_cast<int>(g.below(5));
    for (int t = 0; t < tags; ++t) {
        r += (t > 0 ? "," : "") + quoted(g.words(1));
    }
    // Steps of a hundredth of a degree give -90.00 to 89.99 and -180.00 to 179.99: a latitude draw
    // of 4512 becomes -44.880000. The four closing braces end position, place, values and the
    // record.
    r += "],\"place\":{\"name\":" + quoted(g.words(2)) +
         ",\"position\":{\"latitude\":" + QByteArray::number(-90 + g.below(18000) / 100.0, 'f', 6) +
         ",\"longitude\":" + QByteArray::number(-180 + g.below(36000) / 100.0, 'f', 6) + "}}}}";
    return r;
}

// About 16 MiB shaped like a large Channel manifest: metadata, views, object types, records with
// typed values nested six deep, and collections that place the records.
QByteArray manifestLikeDocument() {
    Generator g;
    const QByteArray typeId = g.uuid();
    QByteArray doc;
    doc.reserve(documentBytes + 4096);
    doc += "{\n\"schemaVersion\":9,\"publication\":{\"id\":" + quoted(g.uuid()) +
           ",\"publishedAt\":\"2025-03-14T09:30:00Z\"},\"home\":{\"kind\":\"overview\"},"
           "\"channel\":{\"id\":" +
           quoted(g.uuid()) +
           ",\"slug\":\"bench\",\"name\":\"Bench\","
           "\"summary\":null,\"iconUrl\":null,\"ownerHandle\":\"bench\","
           "\"createdAt\":\"2024-01-01T00:00:00Z\",\"updatedAt\":\"2025-01-01T00:00:00Z\"},\n"
           "\"views\":[],\"objectTypes\":[{\"id\":" +
           quoted(typeId) +
           ",\"key\":\"item\",\"name\":\"Item\",\"version\":1,\"display\":{\"titleField\":"
           "\"title\"},\"fields\":[]}],\n\"records\":[\n";
    QByteArray placements;
    bool first = true;
    // Placements follow the records in the text but grow with them, so both count here. Stopping
    // 4096 bytes early leaves room for the last record, its placement and the closing text within
    // the reserved capacity.
    while (doc.size() + placements.size() < documentBytes - 4096) {
        const QByteArray r = record(g, typeId);
        doc += (first ? "" : ",\n") + r;
        const QByteArray recordId = r.mid(7, 36);
        placements += (first ? "" : ",") + QByteArray("{\"id\":") + quoted(g.uuid()) +
                      ",\"kind\":\"record\",\"recordId\":" + quoted(recordId) + "}";
        first = false;
    }
    doc += "\n],\n\"collections\":[{\"id\":" + quoted(g.uuid()) +
           ",\"slug\":\"all\",\"name\":\"All\",\"summary\":null,\"imageUrl\":null,"
           "\"placements\":[" +
           placements + "]}]\n}\n";
    return doc;
}

const QByteArray& document() {
    // Exactly sized, as a body read to its announced length is: the tree keeps the buffer alive, so
    // growth slack would count against the tree.
    static const QByteArray bytes = [] {
        QByteArray built = manifestLikeDocument();
        built.squeeze();
        return built;
    }();
    return bytes;
}

// The end time is read before value is destroyed, so freeing the tree is not counted.
double checkSeconds(const QByteArray& body) {
    const auto start = std::chrono::steady_clock::now();
    JSONValue value = checkJSONDocument(body, 64);
    benchmark::DoNotOptimize(value);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CheckJSONDocument(benchmark::State& state) {
    const QByteArray& body = document();
    std::size_t footprint = 0;
    for (auto _ : state) {
        // Here the loop's timer also covers reading the footprint and destroying value at the end
        // of each pass.
        JSONValue value = checkJSONDocument(body, 64);
        footprint = value.storageFootprint();
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * body.size());
    state.counters["input_bytes"] = static_cast<double>(body.size());
    state.counters["tree_bytes"] = static_cast<double>(footprint);
    state.counters["tree_to_input"] = static_cast<double>(footprint) / body.size();
}
BENCHMARK(BM_CheckJSONDocument)->Unit(benchmark::kMillisecond);

#if ORRISWEAVE_HAVE_RAPIDJSON

double rapidJSONSeconds(const QByteArray& body, std::size_t* allocated = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    rapidjson::Document dom;
    // With this flag RapidJSON rejects malformed UTF-8 in strings, which it would otherwise copy
    // unchecked.
    dom.Parse<rapidjson::kParseValidateEncodingFlag>(body.constData(),
                                                     static_cast<std::size_t>(body.size()));
    if (dom.HasParseError()) {
        throw std::runtime_error(rapidjson::GetParseError_En(dom.GetParseError()));
    }
    benchmark::DoNotOptimize(dom);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Done after the time is taken. Capacity() counts whole chunks of the pool, unused space
    // included; BM_SpeedRatio passes no pointer and skips this.
    if (allocated != nullptr) {
        *allocated = dom.GetAllocator().Capacity();
    }
    return seconds;
}

void BM_RapidJSONDOMParse(benchmark::State& state) {
    const QByteArray& body = document();
    std::size_t allocated = 0;
    for (auto _ : state) {
        rapidJSONSeconds(body, &allocated);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * body.size());
    state.counters["input_bytes"] = static_cast<double>(body.size());
    // RapidJSON's tree does not keep the input, so add it for a like-for-like figure.
    state.counters["tree_bytes"] = static_cast<double>(allocated + body.size());
    state.counters["tree_to_input"] = static_cast<double>(allocated + body.size()) / body.size();
}
BENCHMARK(BM_RapidJSONDOMParse)->Unit(benchmark::kMillisecond);

// Both parsers in turn on the same bytes; ours_to_rapidjson above 1 means ours is faster.
void BM_SpeedRatio(benchmark::State& state) {
    const QByteArray& body = document();
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        // Alternating within one iteration spreads drift in clock speed or machine load over both
        // sums.
        ours += checkSeconds(body);
        theirs += rapidJSONSeconds(body);
    }
    // Bytes of all iterations in units of 10^6: 16.7 MB checked 20 times is 334 MB, so 0.5 s in
    // ours gives 668 MB/s. With 1.0 s in theirs the ratio is 2.
    const double megabytes = static_cast<double>(body.size()) * state.iterations() / 1e6;
    state.counters["ours_MBps"] = megabytes / ours;
    state.counters["rapidjson_MBps"] = megabytes / theirs;
    state.counters["ours_to_rapidjson"] = theirs / ours;
}
BENCHMARK(BM_SpeedRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

#endif

} // namespace
