// The manifest decoder stage by stage on a deterministic, valid Channel near the size limit:
// the strict syntax check, typed reading of the parsed tree, and the whole decode. A hostile
// manifest far over the record count shows that refusal costs no more than the syntax check.

#include "core/model/contract_error.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/decoding/manifest_top_level_reader.h"
#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>

namespace {

using namespace orrisweave;

// The version here, the schemaVersion that channelManifest writes and the 8 in the typed reading
// context describe the same format, so they have to change together.
const QString kContentType = QStringLiteral("application/vnd.veldtwing.channel+json; version=8");
// Sets how many nested collections a manifest gets: 5,000 records make 20 of them, 25,000 make
// 100.
constexpr int kRecordsPerCollection = 250;
constexpr int kObjectTypes = 4;

// Random-looking ids, the same on every run: element n of a kind always gets the same one.
QByteArray id(char kind, int n) {
    // The kind fills the upper 32 bits and n the lower ones, so record 3 and collection 3 start
    // from different seeds. References rely on this: calling id again with the same pair yields
    // the id of the element meant, with no table to keep.
    std::uint64_t z = (static_cast<std::uint64_t>(kind) << 32 | static_cast<std::uint32_t>(n)) +
                      0x9E3779B97F4A7C15ull;
    // A SplitMix64 step: z moves on by a fixed odd constant and a mixed copy is returned, so two
    // calls give 128 repeatable bits.
    const auto next = [&z] {
        z += 0x9E3779B97F4A7C15ull;
        std::uint64_t x = z;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    const std::uint64_t high = next();
    const std::uint64_t low = next();
    // 32 hex digits, four hyphens and the terminating null.
    char text[37];
    // The literal 4 and 8 set the version and variant digits of a random UUID. The masks keep each
    // value within its printed width, so the text is 36 characters long for every input.
    std::snprintf(text, sizeof text, "%08X-%04X-4%03X-8%03X-%012llX",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>(high >> 16) & 0xFFFF,
                  static_cast<unsigned>(high) & 0xFFF, static_cast<unsigned>(low >> 48) & 0xFFF,
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    // The JSON quotes are part of the result, so callers insert it as a finished value.
    return QByteArray(1, '"') + QByteArray(text, 36) + '"';
}

// The types differ only in their id. The display entries name keys from the field list below, and
// version 1 is what each record gives as objectTypeVersion, so a rename or a new version has to be
// made in both places.
QByteArray objectType(int n) {
    return "{\"id\":" + id('4', n) + ",\"key\":\"place\",\"name\":\"Place\",\"version\":1," +
           "\"display\":{\"titleField\":\"title\",\"subtitleField\":\"summary\",\"imageField\":"
           "\"cover\",\"primaryActionUrlField\":\"link\"},\"fields\":["
           "{\"key\":\"title\",\"name\":\"Title\",\"kind\":\"text\",\"required\":true,"
           "\"configuration\":null},"
           "{\"key\":\"summary\",\"name\":\"Summary\",\"kind\":\"longText\",\"required\":false,"
           "\"configuration\":null},"
           "{\"key\":\"year\",\"name\":\"Year\",\"kind\":\"integer\",\"required\":false,"
           "\"configuration\":null},"
           "{\"key\":\"rating\",\"name\":\"Rating\",\"kind\":\"decimal\",\"required\":false,"
           "\"configuration\":null},"
           "{\"key\":\"open\",\"name\":\"Open\",\"kind\":\"boolean\",\"required\":false,"
           "\"configuration\":null},"
           "{\"key\":\"day\",\"name\":\"Day\",\"kind\":\"date\",\"required\":false,"
           "\"configuration\":null},"
           "{\"key\":\"cover\",\"name\":\"Cover\",\"kind\":\"image\",\"required\":false,"
           "\"configuration\":null},"
           "{\"key\":\"link\",\"name\":\"Link\",\"kind\":\"url\",\"required\":false,"
           "\"configuration\":null},"
           "{\"key\":\"where\",\"name\":\"Where\",\"kind\":\"geo\",\"required\":false,"
           "\"configuration\":null}]}";
}

// Values of every kind; every tenth record also has one the schema ignores ("where") and one
// it does not know ("draft"), which the decoder drops.
QByteArray record(int n) {
    const QByteArray number = QByteArray::number(n);
    // Record 20, for example, gets type 0, year 1920, rating 20.5, open false and day 2024-05-11,
    // plus the two extra values, as 20 is a multiple of ten. The day stays between 10 and 28, so
    // it has two digits and exists in May.
    return "{\"id\":" + id('5', n) + ",\"slug\":\"place-" + number +
           "\",\"objectTypeId\":" + id('4', n % kObjectTypes) +
           ",\"objectTypeVersion\":1,\"values\":{\"title\":\"Harbour place " + number +
           "\",\"summary\":\"A walk along the old quay, past the ferry steps and the lamp "
           "stones.\",\"year\":" +
           QByteArray::number(1900 + n % 125) + ",\"rating\":" + QByteArray::number(n % 50) +
           ".5,\"open\":" + (n % 2 ? "true" : "false") + ",\"day\":\"2024-05-" +
           QByteArray::number(10 + n % 19) + "\",\"cover\":\"https://harbour.example/img/" +
           number + ".jpg\",\"link\":\"https://harbour.example/places/" + number + "\"" +
           (n % 10 == 0 ? ",\"where\":{\"lat\":1},\"draft\":false" : "") + "}}";
}

// The placements are inserted as they are: the caller supplies the commas between them, and an
// empty array of bytes gives an empty list.
QByteArray collection(int n, const QByteArray& placements) {
    return "{\"id\":" + id('6', n) + ",\"slug\":\"c" + QByteArray::number(n) +
           "\",\"name\":\"Collection\",\"summary\":null,\"imageUrl\":null,\"placements\":[" +
           placements + "]}";
}

// Here n numbers the placement, not the record. Collection placements draw on the same '7' ids, so
// n must be unique across both kinds.
QByteArray recordPlacement(int n, int record) {
    return "{\"id\":" + id('7', n) + ",\"kind\":\"record\",\"recordId\":" + id('5', record) + "}";
}

QByteArray collectionPlacement(int n, int target) {
    return "{\"id\":" + id('7', n) +
           ",\"kind\":\"collection\",\"collectionId\":" + id('6', target) + "}";
}

// A valid version 8 Channel: one Browse view on a root collection that nests one collection per
// 250 records.
QByteArray channelManifest(int records) {
    QByteArray doc;
    doc += "{\"schemaVersion\":8,\"home\":{\"kind\":\"overview\"},"
           "\"publication\":{\"id\":" +
           id('1', 1) +
           ",\"publishedAt\":\"2025-03-14T09:30:00Z\"},"
           "\"channel\":{\"id\":" +
           id('2', 1) +
           ",\"slug\":\"harbour\",\"name\":\"Harbour\",\"summary\":null,\"iconUrl\":null,"
           "\"ownerHandle\":\"harbour\",\"createdAt\":\"2024-01-01T00:00:00Z\","
           "\"updatedAt\":\"2025-01-01T00:00:00Z\"},"
           "\"views\":[{\"id\":" +
           id('3', 1) +
           ",\"name\":\"Places\",\"kind\":\"browse\",\"startCollectionId\":" + id('6', 0) +
           "}],\"objectTypes\":[";
    for (int t = 0; t < kObjectTypes; ++t) {
        doc += (t ? "," : "") + objectType(t);
    }
    doc += "],\"records\":[";
    for (int r = 0; r < records; ++r) {
        doc += (r ? ",\n" : "\n") + record(r);
    }
    doc += "],\"collections\":[";
    // Rounds up so that a partly filled collection is counted: 1 record gives 250 / 250 = 1, and
    // 251 give 500 / 250 = 2.
    const int nested = (records + kRecordsPerCollection - 1) / kRecordsPerCollection;
    // Runs on through both loops below to keep placement ids unique. With 5,000 records the root
    // uses 0 to 19 and the records 20 to 5,019.
    int placement = 0;
    QByteArray root;
    // Nested collections count from 1 because number 0 is the root, which the view's
    // startCollectionId refers to.
    for (int c = 1; c <= nested; ++c) {
        root += (c > 1 ? "," : "") + collectionPlacement(placement++, c);
    }
    doc += collection(0, root);
    for (int c = 1; c <= nested; ++c) {
        QByteArray placements;
        const int first = (c - 1) * kRecordsPerCollection;
        // The first bound cuts the last collection short when the records do not fill it.
        for (int r = first; r < records && r < first + kRecordsPerCollection; ++r) {
            placements += (r > first ? "," : "") + recordPlacement(placement++, r);
        }
        doc += ",\n" + collection(c, placements);
    }
    doc += "]}\n";
    // Gives back the spare capacity left by the many appends, since the callers keep the result in
    // statics.
    doc.squeeze();
    return doc;
}

// Both documents are built on the first call, which the benchmarks make before their timed loops.
// Only two sizes exist: a count above 5,000 gets the 25,000-record document, so a new benchmark
// argument needs a document here too.
const QByteArray& manifest(int records) {
    static const QByteArray small = channelManifest(5'000);
    static const QByteArray large = channelManifest(25'000);
    return records <= 5'000 ? small : large;
}

// Call after the timed loop, when the iteration count covers the work done.
void setCounters(benchmark::State& state, const QByteArray& body) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * body.size());
    state.counters["input_bytes"] = static_cast<double>(body.size());
}

void BM_DecodeSyntaxCheck(benchmark::State& state) {
    const QByteArray& body = manifest(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(checkJSONDocument(body, 64));
    }
    setCounters(state, body);
}
BENCHMARK(BM_DecodeSyntaxCheck)->Arg(5'000)->Arg(25'000)->Unit(benchmark::kMillisecond);

void BM_DecodeTypedReading(benchmark::State& state) {
    const QByteArray& body = manifest(static_cast<int>(state.range(0)));
    // Parsed once outside the loop, so that the syntax check is left out of the measured time.
    const JSONValue root = checkJSONDocument(body, 64);
    const ManifestDecodingContext context{8, ChannelClientLimits::standard()};
    for (auto _ : state) {
        // The snapshot is destroyed at the end of each iteration, so its release is timed as well.
        ChannelSnapshot snapshot = readManifest(root, context);
        benchmark::DoNotOptimize(snapshot);
    }
    setCounters(state, body);
}
BENCHMARK(BM_DecodeTypedReading)->Arg(5'000)->Arg(25'000)->Unit(benchmark::kMillisecond);

void BM_DecodeWhole(benchmark::State& state) {
    const QByteArray& body = manifest(static_cast<int>(state.range(0)));
    const ChannelManifestDecoder decoder;
    for (auto _ : state) {
        ChannelSnapshot snapshot = decoder.decode(body, kContentType);
        benchmark::DoNotOptimize(snapshot);
    }
    setCounters(state, body);
}
BENCHMARK(BM_DecodeWhole)->Arg(5'000)->Arg(25'000)->Unit(benchmark::kMillisecond);

// 600,000 empty records: refused on the raw count, before a single record is typed.
void BM_DecodeRefusesRecordCount(benchmark::State& state) {
    // Static because the library may call the benchmark function several times while it settles on
    // an iteration count.
    static const QByteArray body = [] {
        QByteArray doc = channelManifest(1);
        QByteArray flood = "\"records\":[";
        for (int r = 0; r < 600'000; ++r) {
            flood += "{},";
        }
        // Each flood entry ends in a comma and the one real record still follows, so the array
        // stays well-formed and the syntax check has to read it to the end.
        doc.replace("\"records\":[", flood);
        return doc;
    }();
    const ChannelManifestDecoder decoder;
    for (auto _ : state) {
        try {
            decoder.decode(body, kContentType);
            // Reached only if decode returns normally; the run is then reported as an error
            // instead of a time.
            state.SkipWithError("the flood was accepted");
        } catch (const ChannelContractError& error) {
            benchmark::DoNotOptimize(error);
        }
    }
    setCounters(state, body);
}
BENCHMARK(BM_DecodeRefusesRecordCount)->Unit(benchmark::kMillisecond);

} // namespace
