/*
 * Writes a manifest of a requested shape as one JSON text, appended piece by piece to a single
 * buffer. The shape is checked first, because the writing code divides by its counts and relies on
 * there being enough placements. One pass without padding shows the natural size; if a larger
 * target is set, a second writer repeats the pass and spreads the missing bytes over the record
 * bodies. The passes differ in nothing else, since padding is drawn from its own source of words.
 */
#include "tools/manifest_generator.h"

#include "tools/manifest_text.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace orrisweave {

namespace {

using manifest_text::field;
using manifest_text::Group;
using manifest_text::quoted;
using manifest_text::uuid;
using manifest_text::Words;

// Throws on the first rule that fails. Once it returns, the counts used as divisors are at least 1
// and no placement total can come out negative.
void checkShape(const ManifestShape& shape) {
    const auto refuse = [](const char* why) { throw std::invalid_argument(why); };
    if (shape.schemaVersion < 2) {
        refuse("schema versions start at 2");
    }
    // Records take their types in turn, so with no more types than records every type is used.
    if (shape.records < 1 || shape.objectTypes < 1 || shape.objectTypes > shape.records) {
        refuse("at least one record and one object type, no more types than records");
    }
    if (shape.collections < 1 || shape.depth < 1 || shape.depth > shape.collections) {
        refuse("the depth must be between 1 and the number of collections");
    }
    // Collections beside the chain hang at least one level under the root, which a depth of 1
    // would not allow.
    if (shape.collections > shape.depth && shape.depth < 2) {
        refuse("collections beside the chain need a depth of at least 2");
    }
    // Past the first 100, collections go under those sections and so reach the third level.
    if (shape.collections > shape.depth + 100 && shape.depth < 3) {
        refuse("more than 100 collections beside the chain need a depth of at least 3");
    }
    if (shape.optionalFieldsEvery < 3) {
        refuse("optional fields go on three records in at least three");
    }
    // With 5 records and 3 collections, 7 placements are the least: one per record and one for
    // each collection but the root.
    if (shape.placements < shape.records + shape.collections - 1) {
        refuse("every record and every nested collection needs a placement");
    }
}

// The collection that places collection k (k >= 1): the chain first, then up to 100 sections
// under the root, then everything else spread over those sections.
int parentOf(int k, int depth) {
    // With a depth of 4, collections 1 to 3 have the parents 0, 1 and 2, collections 4 to 103 hang
    // under the root, and 104 and 204 both go under 4. A parent always has a smaller number than
    // its child, so no cycle can arise.
    if (k < depth) {
        return k - 1;
    }
    if (k < depth + 100) {
        return 0;
    }
    return depth + (k - depth - 100) % 100;
}

// Good for one manifest: write() gives the buffer away and the word sources have moved on by then.
// The shape is held by reference and must outlive the writer.
class ManifestWriter {
public:
    ManifestWriter(const ManifestShape& shape, qsizetype bodyPadding)
        : shape_(shape), bodyPadding_(bodyPadding) {}

    QByteArray write() {
        // Reserving the target size up front spares the buffer repeated growth; without a target
        // it starts at 1 MiB.
        out_.reserve(shape_.targetBytes > 0 ? shape_.targetBytes : 1 << 20);
        const std::int64_t v = shape_.schemaVersion;
        out_ += "{\"schemaVersion\":" + QByteArray::number(v);
        // From version 4 on, "home" is written here and writeChannel leaves out "defaultViewId".
        // Both tests must use the same version, or a manifest would have both or neither.
        if (v >= 4) {
            out_ += ",\"home\":{\"kind\":\"overview\"}";
        }
        out_ += ",\"publication\":{\"id\":" + quoted(uuid(Group::publication, 0)) +
                ",\"publishedAt\":\"2024-05-01T10:00:00Z\"}";
        writeChannel();
        writeViews();
        writeObjectTypes();
        // Records and collections draw from the same words, so swapping these two calls would
        // change the generated texts.
        writeRecords();
        writeCollections();
        out_ += "}\n";
        // A member is not moved on return by itself; without the explicit move the whole manifest
        // would be copied.
        return std::move(out_);
    }

    // Bytes that padding adds per record; the writer pads the first `extra` records by one more.
    void setExtraPaddedRecords(int extra) { extraPadded_ = extra; }

private:
    void writeChannel() {
        out_ += ",\"channel\":{\"id\":" + quoted(uuid(Group::channel, 0)) +
                ",\"slug\":\"generated\",\"name\":\"Generated Channel\","
                "\"summary\":\"A Channel at the reader's limits.\","
                "\"iconUrl\":\"https://channels.example.org/icon.png\"";
        if (shape_.schemaVersion < 4) {
            out_ += ",\"defaultViewId\":" + quoted(uuid(Group::view, 0));
        } else {
            out_ += ",\"ownerHandle\":\"generator\",\"createdAt\":\"2024-01-01T00:00:00Z\","
                    "\"updatedAt\":\"2024-05-01T10:00:00Z\"";
        }
        out_ += '}';
    }

    // The start and the search are finished JSON text, so the caller quotes an id or passes null.
    // Only index 0 goes without a leading comma, so it has to be written first.
    void writeView(int index, const char* name, const char* kind, const QByteArray& start,
                   const QByteArray& search) {
        out_ += index == 0 ? "" : ",";
        out_ += "{\"id\":" + quoted(uuid(Group::view, index)) + ",\"name\":\"" + name +
                "\",\"kind\":\"" + kind + "\",\"startCollectionId\":" + start +
                ",\"downloadFields\":null,\"eventFields\":null,\"search\":" + search + '}';
    }

    void writeViews() {
        out_ += ",\"views\":[";
        writeView(0, "Everything", "browse", quoted(uuid(Group::collection, 0)), "null");
        // A shape with just the root has no collection 1, so the view then opens the root instead
        // of an id that does not exist.
        const int bookmarked = shape_.collections > 1 ? 1 : 0;
        writeView(1, "Bookmarks", "bookmarks", quoted(uuid(Group::collection, bookmarked)), "null");
        // The path contains the search view's own id, so the index 2 here must equal the one
        // passed to writeView below.
        const QByteArray endpoint =
            "/channels/" + uuid(Group::channel, 0) + "/search/" + uuid(Group::view, 2);
        writeView(2, "Search", "search", "null",
                  "{\"endpoint\":" + quoted(endpoint) + ",\"method\":\"POST\",\"maxPages\":5}");
        out_ += ']';
    }

    void writeObjectTypes() {
        out_ += ",\"objectTypes\":[";
        // All types have the same ten fields, which is why writeRecord can fill a record without
        // looking at its type.
        for (int t = 0; t < shape_.objectTypes; ++t) {
            out_ += t == 0 ? "{" : ",{";
            out_ += "\"id\":" + quoted(uuid(Group::objectType, t)) + ",\"key\":\"kind-" +
                    QByteArray::number(t) + "\",\"name\":\"Kind " + QByteArray::number(t) +
                    "\",\"version\":1,\"display\":{\"titleField\":\"title\","
                    "\"subtitleField\":\"body\",\"imageField\":\"cover\","
                    "\"primaryActionUrlField\":\"link\"},\"fields\":[" +
                    field("title", "text", true) + ',' + field("body", "longText", true) + ',' +
                    field("pages", "integer", false) + ',' + field("price", "decimal", false) +
                    ',' + field("inPrint", "boolean", false) + ',' +
                    field("released", "date", false) + ',' + field("updated", "dateTime", false) +
                    ',' + field("link", "url", false) + ',' + field("cover", "image", false) + ',' +
                    field("genre", "choice", false,
                          "{\"options\":[\"novel\",\"poetry\",\"essay\",\"caf\xC3\xA9\"]}") +
                    "]}";
        }
        out_ += ']';
    }

    // Two required texts on every record; the other field kinds on three records in
    // optionalFieldsEvery.
    void writeRecord(int r) {
        // Must match the options of "genre" in writeObjectTypes. The last one ends in a two-byte
        // UTF-8 letter, so it has more bytes than characters.
        static const char* const genres[] = {"novel", "poetry", "essay", "caf\xC3\xA9"};
        out_ += r == 0 ? "{" : ",{";
        out_ += "\"id\":" + quoted(uuid(Group::record, r)) + ",\"slug\":\"i" +
                QByteArray::number(r) +
                "\",\"objectTypeId\":" + quoted(uuid(Group::objectType, r % shape_.objectTypes)) +
                ",\"objectTypeVersion\":1,\"values\":{\"title\":" + quoted(words_.take(2)) +
                ",\"body\":\"" + words_.take(2) +
                padding_.pad(bodyPadding_ + (r < extraPadded_ ? 1 : 0)) + '"';
        // With optionalFieldsEvery at 5, records 0 and 5 get the numbers, 1 and 6 the dates, 2 and
        // 7 the links, and the rest just their two texts.
        switch (r % shape_.optionalFieldsEvery) {
        case 0:
            // Record 125 gets 165 pages, the price 25.55 and inPrint true. The price is put
            // together as text, so no floating-point rounding can alter it.
            out_ += ",\"pages\":" + QByteArray::number(40 + r % 900) +
                    ",\"price\":" + QByteArray::number(r % 100) + '.' + QByteArray::number(r % 10) +
                    "5,\"inPrint\":" + (r % 3 ? "true" : "false");
            break;
        case 1: {
            char date[32];
            // The day stops at 28, so it exists in every month. Record 61 gives "1961-02-06",
            // quotes included.
            std::snprintf(date, sizeof date, "\"%04d-%02d-%02d\"", 1900 + r % 125, 1 + r % 12,
                          1 + r % 28);
            out_ += ",\"released\":" + QByteArray(date) +
                    ",\"updated\":\"2024-05-01T10:00:00.250+02:00\"";
            break;
        }
        case 2: {
            const QByteArray n = QByteArray::number(r);
            // The division by 4 keeps the genres changing: with optionalFieldsEvery at 4, records
            // 2, 6, 10 and 14 take each genre once, while r % 4 would be 2 for all of them.
            out_ += ",\"link\":\"https://example.org/" + n + "\",\"cover\":\"https://example.org/" +
                    n + ".jpg\",\"genre\":\"" + genres[(r / 4) % 4] + '"';
            break;
        }
        default:
            break;
        }
        out_ += "}}";
    }

    void writeRecords() {
        out_ += ",\"records\":[";
        for (int r = 0; r < shape_.records; ++r) {
            writeRecord(r);
        }
        out_ += ']';
    }

    // Placement texts per collection, in the order they are written.
    std::vector<std::vector<QByteArray>> placements() {
        std::vector<std::vector<QByteArray>> lists(static_cast<std::size_t>(shape_.collections));
        long long next = 0;
        // Ids are numbered across all collections in the order of these calls, so they do not run
        // in sequence through the finished text.
        const auto place = [&](int collection, const QByteArray& body) {
            lists[static_cast<std::size_t>(collection)].push_back(
                "{\"id\":" + quoted(uuid(Group::placement, next++)) + ',' + body + '}');
        };
        // Starts at 1 because the root has no parent. Nested collections come before records in
        // each list.
        for (int k = 1; k < shape_.collections; ++k) {
            place(parentOf(k, shape_.depth),
                  "\"kind\":\"collection\",\"collectionId\":" + quoted(uuid(Group::collection, k)));
        }
        for (int r = 0; r < shape_.records; ++r) {
            place(r % shape_.collections,
                  "\"kind\":\"record\",\"recordId\":" + quoted(uuid(Group::record, r)));
        }
        // What is left once everything has its one required placement: 20 placements, 10 records
        // and 3 collections leave 8. checkShape keeps this from going below zero.
        const int extra = shape_.placements - shape_.records - (shape_.collections - 1);
        for (int j = 0; j < extra; ++j) {
            // The product is formed in 64 bits, as is the one for the record below, which would
            // overflow a 32-bit int from j = 271,182 on. These extra placements may repeat a
            // record that is already placed.
            const int collection =
                static_cast<int>((static_cast<long long>(j) * 31) % shape_.collections);
            // One in ten, at j = 9, 19 and so on, points outside the manifest.
            if (j % 10 == 9) {
                place(collection, "\"kind\":\"external\",\"title\":" + quoted(words_.take(1)) +
                                      ",\"summary\":null,\"imageUrl\":null,"
                                      "\"url\":\"https://example.org/x" +
                                      QByteArray::number(j) + '"');
            } else {
                const auto record =
                    static_cast<int>((static_cast<long long>(j) * 7919) % shape_.records);
                place(collection,
                      "\"kind\":\"record\",\"recordId\":" + quoted(uuid(Group::record, record)));
            }
        }
        return lists;
    }

    void writeCollections() {
        // Runs before the loop because it draws the titles of external placements from the same
        // words as the summaries below. Keeping that order keeps the texts the same.
        const std::vector<std::vector<QByteArray>> lists = placements();
        out_ += ",\"collections\":[";
        for (int k = 0; k < shape_.collections; ++k) {
            out_ += k == 0 ? "{" : ",{";
            // Odd collections have a null summary and draw no words.
            out_ += "\"id\":" + quoted(uuid(Group::collection, k)) + ",\"slug\":\"shelf-" +
                    QByteArray::number(k) + "\",\"name\":\"Shelf " + QByteArray::number(k) +
                    "\",\"summary\":" + (k % 2 ? "null" : quoted(words_.take(3))) +
                    ",\"imageUrl\":null,\"placements\":[";
            const std::vector<QByteArray>& list = lists[static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < list.size(); ++i) {
                out_ += i == 0 ? "" : ",";
                out_ += list[i];
            }
            out_ += "]}";
        }
        out_ += ']';
    }

    const ManifestShape& shape_;
    qsizetype bodyPadding_;
    int extraPadded_ = 0;
    Words words_;
    // Apart from the words, so that padding changes nothing but the padded texts.
    Words padding_;
    QByteArray out_;
};

} // namespace

QByteArray generateManifest(const ManifestShape& shape) {
    checkShape(shape);
    // This size is the base for the padding, and with no target, or one of exactly this size, it
    // is also the result.
    QByteArray unpadded = ManifestWriter(shape, 0).write();
    if (shape.targetBytes <= 0) {
        return unpadded;
    }
    const qsizetype missing = shape.targetBytes - unpadded.size();
    if (missing < 0) {
        throw std::invalid_argument("the shape needs " + std::to_string(unpadded.size()) +
                                    " bytes, more than the target");
    }
    if (missing == 0) {
        return unpadded;
    }
    // Frees the first text before the second is built, so the two large buffers are not held
    // together.
    unpadded = QByteArray();
    // 10 missing bytes over 4 records give each 2, and the remainder gives the first two one more:
    // 3 + 3 + 2 + 2 = 10.
    ManifestWriter writer(shape, missing / shape.records);
    writer.setExtraPaddedRecords(static_cast<int>(missing % shape.records));
    return writer.write();
}

QString generatedManifestContentType(const ManifestShape& shape) {
    // Takes the version from the shape without checking it, so pass the shape the manifest was
    // generated from.
    return QStringLiteral("application/vnd.veldtwing.channel+json; version=") +
           QString::number(shape.schemaVersion);
}

} // namespace orrisweave
