/*
 * Walks a keyed archive through readers, each pairing a pointer into the tree with a linked chain
 * of steps back to the top. Dictionary and array access makes child readers that share their
 * parent's chain, and scalar accessors check the kind before they return a copy. A mismatch ends
 * in fail(), which turns the chain into a readable path and throws. The keyed functions at the end
 * write the UUID and URL forms that uuid(), url() and uuidArray() read back.
 */
#include "core/model/keyed_value_forms.h"

#include "core/model/uuid_text.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The phrases carry their article because typeMismatch() puts them straight into its sentence, as
// in "but found an integer instead."
QString kindName(KeyedValue::Kind kind) {
    switch (kind) {
    case KeyedValue::Kind::string:
        return u"a string"_s;
    case KeyedValue::Kind::integer:
        return u"an integer"_s;
    case KeyedValue::Kind::real:
        return u"a real number"_s;
    case KeyedValue::Kind::boolean:
        return u"a boolean"_s;
    case KeyedValue::Kind::date:
        return u"a date"_s;
    case KeyedValue::Kind::data:
        return u"data"_s;
    case KeyedValue::Kind::array:
        return u"an array"_s;
    case KeyedValue::Kind::dictionary:
        break;
    }
    return u"a dictionary"_s;
}

} // namespace

KeyedDecodingError::KeyedDecodingError(Kind kind, QStringList codingPath, QString debugDescription)
    : kind_(kind), codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

KeyedReader::KeyedReader(const KeyedValue& value, const QStringList& codingPath) : value_(&value) {
    for (const QString& key : codingPath) {
        // Each new step takes the chain so far as its parent, so path_ ends at the deepest key:
        // for a, b it is the step b, whose parent is a.
        path_ = std::make_shared<const Step>(Step{std::move(path_), key, std::nullopt});
    }
}

KeyedReader::KeyedReader(const KeyedValue& value, std::shared_ptr<const Step> path)
    : value_(&value), path_(std::move(path)) {}

QStringList KeyedReader::codingPath() const {
    QStringList path;
    // The chain runs from this value up to the top, so each name goes in front of those already
    // found. The test is whether an index is present, not its value, so item 0 still gives "Index
    // 0".
    for (const Step* step = path_.get(); step != nullptr; step = step->parent.get()) {
        path.prepend(step->index ? u"Index "_s + QString::number(*step->index) : step->key);
    }
    return path;
}

// The new step holds the parent's step by shared pointer, so siblings share one chain and a
// child's path outlives the reader it came from.
KeyedReader KeyedReader::child(const KeyedValue& value, QString key) const {
    return KeyedReader(value,
                       std::make_shared<const Step>(Step{path_, std::move(key), std::nullopt}));
}

KeyedReader KeyedReader::child(const KeyedValue& value, std::size_t index) const {
    return KeyedReader(value, std::make_shared<const Step>(Step{path_, {}, index}));
}

// A value of another kind throws in dictionary(), so an empty result means just that the key is
// missing.
std::optional<KeyedReader> KeyedReader::member(QStringView key) const {
    // The first entry of that key, as KeyedValue::member finds it; its key is shared, not copied.
    for (const KeyedValue::Entry& entry : dictionary()) {
        if (entry.first == key) {
            return child(entry.second, entry.first);
        }
    }
    return std::nullopt;
}

void KeyedReader::fail(KeyedDecodingError::Kind kind, const QString& description) const {
    throw KeyedDecodingError(kind, codingPath(), description);
}

// It does not return, and the accessors rely on that: they dereference their pointer or optional
// right after the check that calls it.
void KeyedReader::typeMismatch(const QString& expected) const {
    fail(KeyedDecodingError::Kind::typeMismatch, u"Expected to decode "_s + expected +
                                                     u" but found "_s + kindName(value_->kind()) +
                                                     u" instead."_s);
}

const KeyedValue::Dictionary& KeyedReader::dictionary() const {
    const KeyedValue::Dictionary* entries = value_->asDictionary();
    if (entries == nullptr) {
        typeMismatch(u"a dictionary"_s);
    }
    return *entries;
}

bool KeyedReader::contains(QStringView key) const {
    // Called for its throw alone. KeyedValue::member() gives null for another kind too, which
    // would otherwise pass for a missing key.
    dictionary();
    return value_->member(key) != nullptr;
}

KeyedReader KeyedReader::required(QStringView key) const {
    std::optional<KeyedReader> found = member(key);
    if (!found) {
        // The missing member has no step of its own, so the path names the dictionary and the key
        // appears in the message.
        fail(KeyedDecodingError::Kind::keyNotFound,
             u"No value associated with key \""_s + key + u"\"."_s);
    }
    return std::move(*found);
}

std::optional<KeyedReader> KeyedReader::optional(QStringView key) const {
    // Only absence gives none. A member of the wrong kind still gets a reader, and the error comes
    // when that reader is asked for its value.
    return member(key);
}

std::vector<KeyedReader> KeyedReader::array() const {
    const KeyedValue::Array* items = value_->asArray();
    if (items == nullptr) {
        typeMismatch(u"an array"_s);
    }
    std::vector<KeyedReader> readers;
    readers.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        // The index goes into the child's step, so an error under the third item has "Index 2" in
        // its path.
        readers.push_back(child((*items)[i], i));
    }
    return readers;
}

std::vector<std::pair<KeyedReader, KeyedReader>> KeyedReader::keyValuePairs() const {
    std::vector<KeyedReader> items = array();
    // An even count keeps items[i + 1] below in range. An empty array passes and gives no pairs.
    if (items.size() % 2 != 0) {
        fail(KeyedDecodingError::Kind::dataCorrupted,
             u"Expected collection of key-value pairs; encountered odd-length array instead."_s);
    }
    std::vector<std::pair<KeyedReader, KeyedReader>> pairs;
    pairs.reserve(items.size() / 2);
    for (std::size_t i = 0; i < items.size(); i += 2) {
        // Four items k1, v1, k2, v2 become (k1, v1) and (k2, v2). The readers keep their array
        // positions, so an error in v2 is still reported under "Index 3". Repeated keys are not
        // merged.
        pairs.emplace_back(std::move(items[i]), std::move(items[i + 1]));
    }
    return pairs;
}

QString KeyedReader::string() const {
    const QString* text = value_->asString();
    if (text == nullptr) {
        typeMismatch(u"a string"_s);
    }
    return *text;
}

std::int64_t KeyedReader::integer() const {
    const std::optional<std::int64_t> number = value_->asInteger();
    if (!number) {
        typeMismatch(u"an integer"_s);
    }
    return *number;
}

double KeyedReader::real() const {
    // A property list may hold a whole number for a real one.
    if (const std::optional<std::int64_t> whole = value_->asInteger()) {
        // An integer 3 reads as 3.0, while magnitudes above 2^53 may be rounded. The reverse does
        // not hold: integer() refuses a real 3.0.
        return static_cast<double>(*whole);
    }
    const std::optional<double> number = value_->asReal();
    if (!number) {
        typeMismatch(u"a real number"_s);
    }
    return *number;
}

bool KeyedReader::boolean() const {
    const std::optional<bool> flag = value_->asBoolean();
    if (!flag) {
        typeMismatch(u"a boolean"_s);
    }
    return *flag;
}

Instant KeyedReader::date() const {
    const std::optional<Instant> instant = value_->asDate();
    if (!instant) {
        typeMismatch(u"a date"_s);
    }
    return *instant;
}

QByteArray KeyedReader::data() const {
    const QByteArray* bytes = value_->asData();
    if (bytes == nullptr) {
        typeMismatch(u"data"_s);
    }
    return *bytes;
}

QUuid KeyedReader::uuid() const {
    // A value that is not text already throws a type mismatch in string(), so the failure below
    // concerns text that does not parse. The temporary string lives until the parse has finished.
    const std::optional<QUuid> parsed = parseUUIDText(QStringView(string()));
    if (!parsed) {
        fail(KeyedDecodingError::Kind::dataCorrupted,
             u"Attempted to decode UUID from invalid UUID string."_s);
    }
    return *parsed;
}

ChannelURL KeyedReader::url() const {
    const QString text = required(u"relative").string();
    std::optional<ChannelURL> parsed = ChannelURL::parse(text);
    if (!parsed) {
        // Reported at the dictionary's own path, without "relative", because the error is raised
        // on this reader and not on the member's.
        fail(KeyedDecodingError::Kind::dataCorrupted, u"Invalid URL string."_s);
    }
    return std::move(*parsed);
}

std::optional<QUuid> KeyedReader::optionalUUID(QStringView key) const {
    const std::optional<KeyedReader> member = optional(key);
    if (!member) {
        return std::nullopt;
    }
    // A member that is present but malformed throws instead of counting as absent, with the key in
    // the error's path.
    return member->uuid();
}

std::vector<QUuid> KeyedReader::uuidArray() const {
    std::vector<QUuid> uuids;
    for (const KeyedReader& item : array()) {
        // One bad item abandons the whole list, and its "Index N" shows which one it was.
        uuids.push_back(item.uuid());
    }
    return uuids;
}

KeyedValue keyedUUID(const QUuid& uuid) {
    return KeyedValue::string(upperCaseUUIDText(uuid));
}

KeyedValue keyedURL(const ChannelURL& url) {
    // The key must stay the one url() requires, or written addresses no longer read back.
    return KeyedValue::dictionary({{u"relative"_s, KeyedValue::string(url.absoluteString())}});
}

// Order and duplicates are kept, and an empty list is written as an empty array, which uuidArray()
// reads back as empty.
KeyedValue keyedUUIDArray(const std::vector<QUuid>& uuids) {
    KeyedValue::Array items;
    items.reserve(uuids.size());
    for (const QUuid& uuid : uuids) {
        items.push_back(keyedUUID(uuid));
    }
    return KeyedValue::array(std::move(items));
}

} // namespace orrisweave
