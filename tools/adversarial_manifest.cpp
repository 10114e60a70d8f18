/*
 * Builds JSON manifests of an exact byte length in which parts such as records, placements,
 * options or address text grow together with a scale k. The generator fixes the number of views
 * from the byte count, composes the shape at k = 1 and k = 2 to measure its growth, and settles on
 * a k that fits. Each composition starts from a fresh Document and Words, so sizes at different k
 * can be compared. One function per shape fills the Document, which then joins its pieces into one
 * text. That text holds a mark that is replaced last, by as many bytes as are still missing.
 */
#include "tools/adversarial_manifest.h"

#include "tools/manifest_text.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace orrisweave {

namespace {

using manifest_text::field;
using manifest_text::Group;
using manifest_text::quoted;
using manifest_text::uuid;
using manifest_text::Words;

constexpr int kMaximumViews = 100;
constexpr qsizetype kBytesPerView = 4096;
// Where the padding goes that makes a manifest exactly as long as asked.
constexpr char kPaddingMark[] = "@padding@";

// The one table behind the list of shapes and both name lookups. Its order is the order
// adversarialShapes() returns, so it has to follow the enum. A new shape needs a row here, a
// larger array size and a case in compose().
const std::array<std::pair<AdversarialShape, const char*>, 9> kNames = {{
    {AdversarialShape::eventViews, "event-views"},
    {AdversarialShape::eventAddresses, "event-addresses"},
    {AdversarialShape::choiceOptions, "choice-options"},
    {AdversarialShape::eventTypeOptions, "event-type-options"},
    {AdversarialShape::postAddresses, "post-addresses"},
    {AdversarialShape::postSchemas, "post-schemas"},
    {AdversarialShape::foreignTimeZone, "foreign-time-zone"},
    {AdversarialShape::downloadViews, "download-views"},
    {AdversarialShape::mapViews, "map-views"},
}};

QByteArray number(long long value) {
    return QByteArray::number(value);
}

// An empty list gives an empty text, so a caller that adds the brackets gets "[]". The comma goes
// before each part but the first, which leaves none at the end.
QByteArray joined(const std::vector<QByteArray>& parts) {
    QByteArray text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += i == 0 ? "" : ",";
        text += parts[i];
    }
    return text;
}

// An https address of exactly `length` bytes (at least 32): a host and a path of words.
QByteArray longAddress(qsizetype length, Words& words) {
    // The host takes 26 bytes: a length of 32 leaves 6 for the path, and 1024 leaves 998. A length
    // below 26 would ask for negative padding.
    QByteArray address = "https://images.example.org";
    QByteArray path = words.pad(length - address.size());
    // One byte replaces one byte, so the length asked for is kept while the spaces, which do not
    // belong in an address, disappear.
    path.replace(' ', '/');
    return address + path;
}

// One manifest in the making: its views, object types, records, and the one collection that
// every view opens and that places every record.
class Document {
public:
    // The field arguments are finished JSON text, not plain strings: the default "null" is written
    // as the JSON null. The kind is put between quotes without escaping.
    void addView(const char* kind, const QByteArray& downloadFields = "null",
                 const QByteArray& eventFields = "null", const QByteArray& map = {}) {
        // The count before the insertion is the new view's index, and both its id and its name
        // come from it. The other add functions number their entries in the same way.
        const auto index = static_cast<long long>(views_.size());
        QByteArray view = "{\"id\":" + quoted(uuid(Group::view, index)) + ",\"name\":\"View " +
                          number(index) + "\",\"kind\":\"" + kind +
                          "\",\"startCollectionId\":" + quoted(uuid(Group::collection, 0)) +
                          ",\"downloadFields\":" + downloadFields +
                          ",\"eventFields\":" + eventFields + ",\"search\":null";
        // Without a map the key is left out altogether, whereas unused download and event bindings
        // are written as null.
        if (!map.isEmpty()) {
            view += ",\"map\":" + map;
        }
        views_.push_back(view + '}');
    }

    // Returns the type's index.
    long long addObjectType(const char* key, const QByteArray& display,
                            const std::vector<QByteArray>& fields) {
        // The key need not be unique: postSchemas adds many types under the key "post", and only
        // their ids and names tell them apart.
        const auto index = static_cast<long long>(objectTypes_.size());
        objectTypes_.push_back("{\"id\":" + quoted(uuid(Group::objectType, index)) + ",\"key\":\"" +
                               key + "\",\"name\":\"Type " + number(index) +
                               "\",\"version\":1,\"display\":" + display + ",\"fields\":[" +
                               joined(fields) + "]}");
        return index;
    }

    // Returns the record's index.
    long long addRecord(long long type, const QByteArray& values) {
        // The type must be an index that addObjectType returned, since the record's type id is
        // derived from it and nothing checks it here. The values are the members of the JSON
        // object without its braces, which lets callers append more members to them first. The
        // type version 1 matches the one addObjectType writes.
        const auto index = static_cast<long long>(records_.size());
        records_.push_back("{\"id\":" + quoted(uuid(Group::record, index)) + ",\"slug\":\"r" +
                           number(index) +
                           "\",\"objectTypeId\":" + quoted(uuid(Group::objectType, type)) +
                           ",\"objectTypeVersion\":1,\"values\":{" + values + "}}");
        return index;
    }

    // The record may be placed again and again: the placement's id comes from the number of
    // placements so far, not from the record. This is how a few long records are made to count
    // many times.
    void place(long long record) {
        const auto index = static_cast<long long>(placements_.size());
        placements_.push_back(
            "{\"id\":" + quoted(uuid(Group::placement, index)) +
            ",\"kind\":\"record\",\"recordId\":" + quoted(uuid(Group::record, record)) + '}');
    }

    // The whole manifest, with kPaddingMark as the channel's summary.
    QByteArray text() const {
        // The ids of the publication, the channel and the collection use index 0 of their groups.
        // Every view refers to that same collection id, so a change here must be made in addView
        // too. Calling this does not change the document.
        return "{\"schemaVersion\":9,\"home\":{\"kind\":\"overview\"},\"publication\":{\"id\":" +
               quoted(uuid(Group::publication, 0)) +
               ",\"publishedAt\":\"2024-05-01T10:00:00Z\"},\"channel\":{\"id\":" +
               quoted(uuid(Group::channel, 0)) +
               ",\"slug\":\"adversarial\",\"name\":\"Adversarial Channel\",\"summary\":\"" +
               kPaddingMark +
               "\",\"iconUrl\":null,\"ownerHandle\":\"generator\","
               "\"createdAt\":\"2024-01-01T00:00:00Z\",\"updatedAt\":\"2024-05-01T10:00:00Z\"},"
               "\"views\":[" +
               joined(views_) + "],\"objectTypes\":[" + joined(objectTypes_) + "],\"records\":[" +
               joined(records_) +
               "],\"collections\":[{\"id\":" + quoted(uuid(Group::collection, 0)) +
               ",\"slug\":\"all\",\"name\":\"All\",\"summary\":null,\"imageUrl\":null,"
               "\"placements\":[" +
               joined(placements_) + "]}]}\n";
    }

private:
    // Each entry is a complete JSON object, and its position is the index from which its id was
    // made. Removing or reordering entries would break the indexes already handed out.
    std::vector<QByteArray> views_;
    std::vector<QByteArray> objectTypes_;
    std::vector<QByteArray> records_;
    std::vector<QByteArray> placements_;
};

QByteArray eventBindings() {
    // The left side names what an Events view wants, the right side the key of a field in
    // addEventType, so the two must change together. The names can differ: "coverImage" is bound
    // to the field "image". The field "hidden" is not bound.
    return "{\"name\":\"title\",\"description\":\"description\",\"allDay\":\"allDay\","
           "\"startAt\":\"startAt\",\"endAt\":\"endAt\",\"startDate\":\"startDate\","
           "\"endDate\":\"endDate\",\"timeZone\":\"timeZone\",\"location\":\"location\","
           "\"coverImage\":\"image\",\"eventType\":\"eventType\",\"url\":\"url\","
           "\"linkLabel\":\"linkLabel\",\"recap\":\"recap\",\"canceled\":\"canceled\"}";
}

// `options` is the JSON text of the "eventType" options.
long long addEventType(Document& document, const QByteArray& options = "[\"talk\"]") {
    // The third argument of field() marks a required field. Those are title, allDay, timeZone,
    // hidden and canceled, and eventValues fills in all five.
    return document.addObjectType(
        "event",
        "{\"titleField\":\"title\",\"subtitleField\":\"description\",\"imageField\":\"image\","
        "\"primaryActionUrlField\":\"url\"}",
        {field("title", "text", true), field("description", "longText", false),
         field("allDay", "boolean", true), field("startAt", "dateTime", false),
         field("endAt", "dateTime", false), field("startDate", "date", false),
         field("endDate", "date", false), field("timeZone", "text", true),
         field("location", "text", false), field("image", "image", false),
         field("eventType", "choice", false, "{\"options\":" + options + '}'),
         field("url", "url", false), field("linkLabel", "text", false),
         field("recap", "longText", false), field("hidden", "boolean", true),
         field("canceled", "boolean", true)});
}

QByteArray eventValues(long long index, const char* zone, const QByteArray& image) {
    // The result has no braces and no comma at the end, so eventTypeOptions can append its
    // "eventType" member directly.
    QByteArray values = "\"title\":\"Event " + number(index) +
                        "\",\"allDay\":false,\"startAt\":\"2024-05-01T10:00:00Z\","
                        "\"timeZone\":\"" +
                        zone + "\",\"hidden\":false,\"canceled\":false";
    // The image field is optional, so an empty address drops the member instead of writing an
    // empty string.
    if (!image.isEmpty()) {
        values += ",\"image\":" + quoted(image);
    }
    return values;
}

long long addPostType(Document& document, int extraFields) {
    std::vector<QByteArray> fields;
    // The contract's fields last, where a search through the fields finds them latest.
    for (int i = 0; i < extraFields; ++i) {
        fields.push_back(field("extra" + number(i), "text", false));
    }
    // These six fields come on top of the extra ones: 250 extra fields make a type of 256. The
    // three required ones that a post needs besides its title are date, body and published.
    for (const QByteArray& contract :
         {field("title", "text", true), field("summary", "longText", false),
          field("date", "date", true), field("image", "image", false),
          field("body", "longText", true), field("published", "boolean", true)}) {
        fields.push_back(contract);
    }
    return document.addObjectType("post",
                                  "{\"titleField\":\"title\",\"subtitleField\":\"summary\","
                                  "\"imageField\":\"image\",\"primaryActionUrlField\":null}",
                                  fields);
}

// Events views over k records with 1 KiB image addresses.
void eventViews(Document& document, int views, long long k, Words& words) {
    for (int v = 0; v < views; ++v) {
        document.addView("events", "null", eventBindings());
    }
    const long long type = addEventType(document);
    // Each record is placed once, so the text grows with k while a checker that handles every
    // record anew for every view does views times k steps, each over a 1 KiB address.
    for (long long r = 0; r < k; ++r) {
        document.place(
            document.addRecord(type, eventValues(r, "Europe/Paris", longAddress(1024, words))));
    }
}

// One Events view over 8k placements of eight records with addresses of 64k bytes.
void eventAddresses(Document& document, long long k, Words& words) {
    document.addView("events", "null", eventBindings());
    const long long type = addEventType(document);
    // The document holds no other records, so these get the indexes 0 to 7 and the return values
    // can be ignored.
    for (long long r = 0; r < 8; ++r) {
        document.addRecord(type, eventValues(r, "Europe/Paris", longAddress(32 + 64 * k, words)));
    }
    // The placements go round the eight records. At k = 4 there are 32 placements and each address
    // has 288 bytes: the manifest stores 8 * 288 = 2,304 address bytes, but reading the address at
    // every placement touches 32 * 288 = 9,216. Stored text grows with k, that work with its
    // square.
    for (long long p = 0; p < 8 * k; ++p) {
        document.place(p % 8);
    }
}

// "o0" to "o<count - 1>" as a JSON array.
QByteArray optionList(long long count) {
    std::vector<QByteArray> texts;
    texts.reserve(static_cast<std::size_t>(count));
    // A count of 3 gives ["o0","o1","o2"]. The records refer to these texts by number, so the
    // prefix must stay the same as in choiceOptions and eventTypeOptions.
    for (long long o = 0; o < count; ++o) {
        texts.push_back("\"o" + number(o) + '"');
    }
    return '[' + joined(texts) + ']';
}

// 16k records whose choice field has 512k options.
void choiceOptions(Document& document, long long k) {
    document.addView("browse");
    const long long options = 512 * k;
    const long long type = document.addObjectType(
        "item",
        "{\"titleField\":\"title\",\"subtitleField\":null,\"imageField\":null,"
        "\"primaryActionUrlField\":null}",
        {field("title", "text", true),
         field("genre", "choice", true, "{\"options\":" + optionList(options) + '}')});
    for (long long r = 0; r < 16 * k; ++r) {
        // The remainder keeps the number below the option count, so the value is an option that
        // exists. The multiplier scatters the choices over the list: at k = 1, with 512 options,
        // records 0, 1, 2 and 3 take o0, o239, o478 and o205. A linear search therefore cannot
        // count on finding its value near the front.
        document.place(document.addRecord(type, "\"title\":\"Item " + number(r) +
                                                    "\",\"genre\":\"o" +
                                                    number(r * 7919 % options) + '"'));
    }
}

// 8k Event records whose Event type has 512k event types.
void eventTypeOptions(Document& document, long long k) {
    document.addView("browse");
    const long long options = 512 * k;
    // The options go into the Event type itself, in place of the single "talk" that the other
    // Event shapes use.
    const long long type = addEventType(document, optionList(options));
    for (long long r = 0; r < 8 * k; ++r) {
        // The choice is appended to the common event values and scattered as in choiceOptions. The
        // empty image keeps long addresses out of this shape, so its size goes to options and
        // records.
        document.place(document.addRecord(type, eventValues(r, "Europe/Paris", {}) +
                                                    ",\"eventType\":\"o" +
                                                    number(r * 7919 % options) + '"'));
    }
}

// Publication views over 4k placements of four posts with addresses of 128k bytes.
void postAddresses(Document& document, int views, long long k, Words& words) {
    for (int v = 0; v < views; ++v) {
        document.addView("publication");
    }
    const long long type = addPostType(document, 0);
    for (long long r = 0; r < 4; ++r) {
        // The day is a fixed zero and one digit, which works because there are four posts: the
        // dates run from 2024-05-01 to 2024-05-04. A tenth post would give a malformed day.
        document.addRecord(type, "\"title\":\"Post " + number(r) + "\",\"date\":\"2024-05-0" +
                                     number(r + 1) +
                                     "\",\"image\":" + quoted(longAddress(32 + 128 * k, words)) +
                                     ",\"body\":\"Text.\",\"published\":true");
    }
    // As in eventAddresses, repeated placements multiply the cost of long addresses, here once
    // more for each view. At k = 1 an address has 160 bytes.
    for (long long p = 0; p < 4 * k; ++p) {
        document.place(p % 4);
    }
}

// Publication views beside k post types of 256 fields and no posts.
void postSchemas(Document& document, int views, long long k) {
    for (int v = 0; v < views; ++v) {
        document.addView("publication");
    }
    // All k types share the key "post" and differ in id and name. With no records or placements,
    // the collection stays empty and the size comes almost wholly from the fields.
    for (long long t = 0; t < k; ++t) {
        addPostType(document, 250);
    }
}

// Events views over 8k records in a zone that only a zone file names.
void foreignTimeZone(Document& document, int views, long long k) {
    for (int v = 0; v < views; ++v) {
        document.addView("events", "null", eventBindings());
    }
    const long long type = addEventType(document);
    for (long long r = 0; r < 8 * k; ++r) {
        // The sign in this zone name follows the POSIX habit: it lies five hours behind UTC. Every
        // record names the zone again, so a checker that does not remember the answer looks it up
        // for each record and view.
        document.place(document.addRecord(type, eventValues(r, "Etc/GMT+5", {})));
    }
}

// Downloads views, bound four ways, over 8k records of a type whose bound fields come last.
void downloadViews(Document& document, int views, long long k) {
    constexpr int variants = 4;
    for (int v = 0; v < views; ++v) {
        // The views take the bindings in turn: view 0 binds name0, view 5 binds name1. A result
        // remembered for one binding thus does not serve the next view.
        document.addView("downloads", "{\"fileName\":\"name" + number(v % variants) +
                                          "\",\"url\":\"href\",\"modifiedAt\":\"changed\","
                                          "\"fileType\":\"format\"}");
    }
    std::vector<QByteArray> fields;
    // With the four names and the three fields after them this makes 255 fields. The filler is
    // optional, so records leave it out and stay short.
    for (int i = 0; i < 248; ++i) {
        fields.push_back(field("filler" + number(i), "text", false));
    }
    for (int i = 0; i < variants; ++i) {
        fields.push_back(field("name" + number(i), "text", true));
    }
    fields.push_back(field("href", "url", true));
    fields.push_back(field("changed", "dateTime", false));
    fields.push_back(field("format", "text", false));
    const long long type = document.addObjectType(
        "file",
        "{\"titleField\":\"name0\",\"subtitleField\":null,\"imageField\":null,"
        "\"primaryActionUrlField\":\"href\"}",
        fields);
    for (long long r = 0; r < 8 * k; ++r) {
        QByteArray values;
        for (int i = 0; i < variants; ++i) {
            // Each name ends in a comma because "href" always follows. All four names are
            // required, so every record carries them whichever one a view binds.
            values += "\"name" + number(i) + "\":\"file-" + number(r) + ".txt\",";
        }
        document.place(document.addRecord(
            type, values + "\"href\":\"https://files.example.org/" + number(r) +
                      ".txt\",\"changed\":\"2024-05-01T10:00:00Z\",\"format\":\"Text\""));
    }
}

// Map views over 8k pins.
void mapViews(Document& document, int views, long long k) {
    // The right-hand names must match the field keys of the type below; "placeIdentifier", for
    // one, is bound to "placeId".
    const QByteArray map =
        "{\"fields\":{\"title\":\"title\",\"subtitle\":\"subtitle\","
        "\"description\":\"description\",\"latitude\":\"latitude\",\"longitude\":\"longitude\","
        "\"color\":\"color\",\"glyph\":\"glyph\",\"glyphColor\":\"glyphColor\","
        "\"address\":\"address\",\"placeIdentifier\":\"placeId\"},\"openingView\":null}";
    for (int v = 0; v < views; ++v) {
        document.addView("map", "null", "null", map);
    }
    const long long type = document.addObjectType(
        "map-pin",
        "{\"titleField\":\"title\",\"subtitleField\":\"subtitle\",\"imageField\":null,"
        "\"primaryActionUrlField\":null}",
        {field("title", "text", true), field("subtitle", "text", false),
         field("description", "longText", false), field("latitude", "decimal", true),
         field("longitude", "decimal", true), field("color", "text", true),
         field("glyph", "text", false), field("glyphColor", "text", true),
         field("address", "text", false), field("placeId", "text", false)});
    for (long long r = 0; r < 8 * k; ++r) {
        // The fraction is glued on as text behind a whole number. Latitudes run from "-89.5" at r
        // = 0 to "89.5" at r = 178, longitudes from "-179.25" to "179.25", so both stay within
        // their legal ranges however many pins there are.
        document.place(document.addRecord(
            type, "\"title\":\"Pin " + number(r) + "\",\"latitude\":" + number(r % 179 - 89) +
                      ".5,\"longitude\":" + number(r % 359 - 179) +
                      ".25,\"color\":\"#00ff7f\",\"glyph\":\"A\",\"glyphColor\":\"#ffffff\""));
    }
}

// The manifest of the shape at scale k >= 1, with the padding mark still in it.
QByteArray compose(AdversarialShape shape, int views, long long k) {
    Document document;
    Words words;
    // The event address and the two option shapes take no view count, since they always have a
    // single view.
    switch (shape) {
    case AdversarialShape::eventViews:
        eventViews(document, views, k, words);
        break;
    case AdversarialShape::eventAddresses:
        eventAddresses(document, k, words);
        break;
    case AdversarialShape::choiceOptions:
        choiceOptions(document, k);
        break;
    case AdversarialShape::eventTypeOptions:
        eventTypeOptions(document, k);
        break;
    case AdversarialShape::postAddresses:
        postAddresses(document, views, k, words);
        break;
    case AdversarialShape::postSchemas:
        postSchemas(document, views, k);
        break;
    case AdversarialShape::foreignTimeZone:
        foreignTimeZone(document, views, k);
        break;
    case AdversarialShape::downloadViews:
        downloadViews(document, views, k);
        break;
    case AdversarialShape::mapViews:
        mapViews(document, views, k);
        break;
    }
    return document.text();
}

// The size of the manifest once its mark is padded away.
qsizetype unpaddedSize(const QByteArray& composed) {
    // The mark's array counts its terminating zero, so 9 of its 10 bytes are in the text. This
    // holds only for a text in which the mark has not yet been replaced.
    return composed.size() - static_cast<qsizetype>(sizeof kPaddingMark - 1);
}

} // namespace

const std::vector<AdversarialShape>& adversarialShapes() {
    // Built from the table on the first call and kept from then on, so the returned reference
    // stays valid.
    static const std::vector<AdversarialShape> shapes = [] {
        std::vector<AdversarialShape> all;
        for (const auto& [shape, name] : kNames) {
            all.push_back(shape);
        }
        return all;
    }();
    return shapes;
}

const char* adversarialShapeName(AdversarialShape shape) {
    for (const auto& [candidate, name] : kNames) {
        if (candidate == shape) {
            return name;
        }
    }
    // Reached only for a value that has no row in the table.
    return "";
}

std::optional<AdversarialShape> adversarialShapeNamed(std::string_view name) {
    for (const auto& [shape, candidate] : kNames) {
        // Compares the text itself, so case and hyphens must match exactly.
        if (name == candidate) {
            return shape;
        }
    }
    return std::nullopt;
}

QByteArray generateAdversarialManifest(AdversarialShape shape, qsizetype bytes) {
    // Clamping happens before the narrowing to int, so a huge byte count cannot overflow it.
    // 10,000 bytes give 2 views, and the limit of 100 is reached at 409,600 bytes.
    const int views =
        static_cast<int>(std::clamp<qsizetype>(bytes / kBytesPerView, 1, kMaximumViews));
    const qsizetype first = unpaddedSize(compose(shape, views, 1));
    if (first > bytes) {
        throw std::invalid_argument("the shape needs at least " + std::to_string(first) + " bytes");
    }
    // The size grows about evenly with k (numbers grow a digit now and then): estimate k from
    // two sizes, then step back until the manifest fits.
    const qsizetype step = unpaddedSize(compose(shape, views, 2)) - first;
    // With a first size of 5,000, a step of 3,000 and 12,500 bytes asked for, k is 1 + 7,500 /
    // 3,000 = 3.
    long long k = 1 + (bytes - first) / step;
    QByteArray manifest = compose(shape, views, k);
    while (unpaddedSize(manifest) > bytes) {
        // Each round lowers k by at least one, and by more when the excess is several steps. The
        // loop ends at k = 1 at the latest, because that size was found to fit above.
        k -= 1 + (unpaddedSize(manifest) - bytes) / step;
        manifest = compose(shape, views, std::max(1LL, k));
    }
    Words padding;
    const qsizetype mark = manifest.indexOf(kPaddingMark);
    // The padding length is worked out before the replacement, while the mark is still there to be
    // subtracted. The words land inside a JSON string without escaping, so they must not contain
    // quotes or backslashes.
    manifest.replace(mark, sizeof kPaddingMark - 1, padding.pad(bytes - unpaddedSize(manifest)));
    return manifest;
}

QString adversarialManifestContentType() {
    // The version repeats the schemaVersion that Document::text writes; the two must be changed
    // together.
    return QStringLiteral("application/vnd.veldtwing.channel+json; version=9");
}

} // namespace orrisweave
