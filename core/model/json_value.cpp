/*
 * Implements an immutable JSON value as a handle: a shared storage plus the index of one node in
 * it. Reading walks from a node to its children by index and hands out new handles on the same
 * storage, so stepping into a document copies no text. Values made in code go the other way: the
 * factories fill a StorageBuilder, which copies each child in, and finish turns the result into a
 * handle. Keys are reduced to NFC bytes both when stored and when looked up, so lookups and
 * equality can compare keys bytewise.
 */
#include "core/model/json_value.h"

#include "core/model/canonical_json_writer.h"
#include "core/model/canonical_text.h"
#include "core/model/json_storage.h"

#include <QHash>
#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {

using json_detail::kASCII;
using json_detail::kInPool;
using json_detail::kSortedMembers;
using json_detail::kTrue;
using json_detail::MemberNodes;
using json_detail::Node;
using json_detail::NodeKind;
using json_detail::Storage;

namespace json_detail {

QString decodeUTF8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    if (std::all_of(p, end, [](unsigned char c) { return c < 0x80; })) {
        return QLatin1StringView(bytes.data(), bytes.size()).toString();
    }
    // One UTF-16 unit per input byte is always enough: sequences of one to three bytes give one
    // unit, and four bytes give two. The excess is cut off at the end.
    QString text(bytes.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    auto* const first = out;
    while (p < end) {
        const unsigned char lead = *p;
        char32_t cp = lead;
        int length = 1;
        // The lead byte gives the sequence length and the top bits of the code point; each
        // following byte adds six bits in the loop below.
        if (lead >= 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        }
        if (end - p < length) {
            break; // cannot happen for well-formed input
        }
        for (int i = 1; i < length; ++i) {
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += length;
        // Code points beyond the 16-bit range need a surrogate pair. U+1F600 leaves 0xF600 after
        // the subtraction, which splits into 0x3D and 0x200 and gives D83D DE00.
        if (cp >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(cp);
        }
    }
    text.truncate(out - first);
    return text;
}

void sortMembers(const Storage& storage, MemberNodes* members, std::uint32_t count) {
    // Key and value nodes move together as one item, so each value stays beside its key. Nodes
    // hold offsets into the storage, so moving them leaves their texts and children valid.
    std::sort(members, members + count, [&storage](const MemberNodes& a, const MemberNodes& b) {
        return compareKeyBytes(storage.text(a.key), storage.text(b.key)) < 0;
    });
}

// A hint to the processor with no effect on results. Children are adjacent, so two 64-byte steps
// from the first cover about ten 12-byte nodes.
void prefetchChildren(const Storage& storage, std::uint32_t index) {
    const Node& container = storage.node(index);
    if (container.kind() == NodeKind::object || container.kind() == NodeKind::array) {
        const auto* children =
            reinterpret_cast<const char*>(storage.nodes.data() + container.offset);
        __builtin_prefetch(children);
        __builtin_prefetch(children + 64);
    }
}

void prefetchFirstKeyText(const Storage& storage, std::uint32_t index) {
    const Node& object = storage.node(index);
    if (object.kind() == NodeKind::object && object.length > 0) {
        // A prefetch never faults, so the lines past a short text's end need no check.
        const char* text = storage.text(storage.node(object.offset)).data();
        __builtin_prefetch(text);
        __builtin_prefetch(text + 64);
        __builtin_prefetch(text + 128);
    }
}

std::int64_t findMember(const Storage& storage, const Node& object, QByteArrayView key) {
    // Children alternate key and value, so they can be viewed as pairs. The result is therefore a
    // member index, not a node index: member i has its key at offset + 2 * i and its value one
    // further.
    const auto* members =
        reinterpret_cast<const MemberNodes*>(storage.nodes.data() + object.offset);
    const std::uint32_t count = object.length;
    if (object.has(kSortedMembers)) {
        std::uint32_t low = 0;
        std::uint32_t high = count;
        // The key, if present, lies in the half-open range from low to high; the range shrinks on
        // every pass and an empty one means no match.
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            const int c = compareKeyBytes(storage.text(members[middle].key), key);
            if (c == 0) {
                return middle;
            }
            if (c < 0) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return -1;
    }
    // Keys are short: comparing them in place beats a call to memcmp per member.
    const auto sameBytes = [&key](QByteArrayView candidate) {
        if (candidate.size() != key.size()) {
            return false;
        }
        for (qsizetype i = 0; i < key.size(); ++i) {
            if (candidate[i] != key[i]) {
                return false;
            }
        }
        return true;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (sameBytes(storage.text(members[i].key))) {
            return i;
        }
    }
    return -1;
}

} // namespace json_detail

namespace {

// Stands in for the node of a handle that has no storage, so node() can always return a reference.
const Node kNullNode{static_cast<std::uint32_t>(NodeKind::null), 0, 0};

// The bytes under which a key is stored and looked up: UTF-8 of its NFC form.
QByteArray canonicalKeyBytes(QStringView key) {
    // ASCII text is unchanged by NFC and has the same bytes in Latin-1 and UTF-8, so normalising
    // can be skipped.
    if (isASCII(key)) {
        return key.toLatin1();
    }
    return key.toString().normalized(QString::NormalizationForm_C).toUtf8();
}

bool isASCIIBytes(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Builds the storage of a value made in code. Children of other documents are copied in, so the
// new value shares nothing with them and keeps none of their documents alive.
class StorageBuilder {
public:
    StorageBuilder() : storage_(std::make_shared<Storage>()) {}

    Node text(NodeKind kind, QByteArrayView bytes) {
        std::uint32_t meta = static_cast<std::uint32_t>(kind) | kInPool;
        if (kind == NodeKind::string && isASCIIBytes(bytes)) {
            meta |= kASCII;
        }
        // Nodes record an offset rather than a pointer because a later append may move the whole
        // pool.
        const auto offset = static_cast<std::uint32_t>(storage_->pool.size());
        storage_->pool.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
        return {meta, offset, static_cast<std::uint32_t>(bytes.size())};
    }

    // Reserves `count` adjacent child slots and returns the index of the first.
    std::uint32_t reserveChildren(std::size_t count) {
        const auto first = static_cast<std::uint32_t>(storage_->nodes.size());
        // The new slots are uninitialised, so each must be given a node through setChild before
        // the storage is finished.
        storage_->nodes.extend(count);
        return first;
    }

    void setChild(std::uint32_t index, const Node& node) { storage_->nodes[index] = node; }

    // A copy of `value`'s node whose texts and children now live in this storage.
    Node copy(const JSONValue& value) {
        if (value.isNull()) {
            return kNullNode;
        }
        switch (value.kind()) {
        case JSONValue::Kind::string:
            return text(NodeKind::string, value.stringUTF8());
        case JSONValue::Kind::number:
            return text(NodeKind::number, value.numberUTF8());
        case JSONValue::Kind::boolean:
            return {static_cast<std::uint32_t>(NodeKind::boolean) | (value.toBool() ? kTrue : 0u),
                    0, 0};
        case JSONValue::Kind::array: {
            const auto count = static_cast<std::uint32_t>(value.size());
            // The slots are reserved as one block before any child is copied. Nested containers
            // then append their own children after the block, which keeps these siblings adjacent.
            const std::uint32_t first = reserveChildren(count);
            std::uint32_t slot = first;
            for (const JSONValue& element : value.elements()) {
                // The child is completed before its slot is written, because copying it can grow
                // the node array and move it. A reference to the slot taken earlier would dangle;
                // setChild looks the slot up again by index.
                const Node child = copy(element);
                setChild(slot++, child);
            }
            return {static_cast<std::uint32_t>(NodeKind::array), first, count};
        }
        case JSONValue::Kind::object: {
            const auto count = static_cast<std::uint32_t>(value.size());
            const std::uint32_t first = reserveChildren(2 * std::size_t{count});
            std::uint32_t slot = first;
            for (const JSONMember& member : value.members()) {
                // The key's bytes are already in NFC in the storage they come from, so they are
                // copied without normalising again.
                const Node key = text(NodeKind::string, member.keyUTF8());
                setChild(slot++, key);
                const Node child = copy(member.value());
                setChild(slot++, child);
            }
            return finishObject(first, count);
        }
        case JSONValue::Kind::null:
            break;
        }
        return kNullNode;
    }

    // Call this only once all key and value slots are set, since sorting reads the key texts. An
    // object of 16 members keeps its order and is searched from the front; one of 17 is sorted and
    // flagged for bisection.
    Node finishObject(std::uint32_t first, std::uint32_t count) {
        std::uint32_t meta = static_cast<std::uint32_t>(NodeKind::object);
        if (count > json_detail::kLinearMemberLimit) {
            auto* members = reinterpret_cast<MemberNodes*>(storage_->nodes.data() + first);
            json_detail::sortMembers(*storage_, members, count);
            meta |= kSortedMembers;
        }
        return {meta, first, count};
    }

    // The last call on a builder: the storage is moved into the handle. The root is pushed after
    // everything else, so its index is the final one.
    JSONValue finish(const Node& root) {
        storage_->nodes.push(root);
        storage_->nodes.shrinkToFit();
        storage_->pool.shrinkToFit();
        const auto index = static_cast<std::uint32_t>(storage_->nodes.size() - 1);
        return json_detail::Access::make(std::move(storage_), index);
    }

private:
    std::shared_ptr<Storage> storage_;
};

bool textsEqual(const Storage& sa, const Node& a, const Storage& sb, const Node& b) {
    const QByteArrayView ta = sa.text(a);
    const QByteArrayView tb = sb.text(b);
    if (ta == tb) {
        return true;
    }
    // Different ASCII texts cannot be canonically equal, but both sides must be ASCII to conclude
    // that: the Kelvin sign U+212A is canonically equal to a plain K.
    if (a.has(kASCII) && b.has(kASCII)) {
        return false;
    }
    return canonicallyEqual(json_detail::decodeUTF8(ta), json_detail::decodeUTF8(tb));
}

bool nodesEqual(const Storage& sa, const Node& a, const Storage& sb, const Node& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case NodeKind::null:
        return true;
    case NodeKind::boolean:
        return a.has(kTrue) == b.has(kTrue);
    case NodeKind::number:
        // Numbers are compared as written, so 1, 1.0 and 1e0 are three different values.
        return sa.text(a) == sb.text(b);
    case NodeKind::string:
        return textsEqual(sa, a, sb, b);
    case NodeKind::array:
        if (a.length != b.length) {
            return false;
        }
        for (std::uint32_t i = 0; i < a.length; ++i) {
            if (!nodesEqual(sa, sa.node(a.offset + i), sb, sb.node(b.offset + i))) {
                return false;
            }
        }
        return true;
    case NodeKind::object: {
        // With equal counts and unique keys, finding every member of a in b is enough; b cannot
        // hold an extra one. Member order plays no part, so sorted and unsorted objects compare
        // alike.
        if (a.length != b.length) {
            return false;
        }
        // Keys are stored in NFC, so canonically equal keys have equal bytes.
        for (std::uint32_t i = 0; i < a.length; ++i) {
            const Node& key = sa.node(a.offset + 2 * i);
            const std::int64_t j = json_detail::findMember(sb, b, sa.text(key));
            if (j < 0 || !nodesEqual(sa, sa.node(a.offset + 2 * i + 1), sb,
                                     sb.node(b.offset + 2 * static_cast<std::uint32_t>(j) + 1))) {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

} // namespace

JSONValue JSONValue::object(std::vector<std::pair<QString, JSONValue>> members) {
    // Later members replace earlier ones with a canonically equal key.
    std::vector<std::pair<QByteArray, const JSONValue*>> unique;
    // Holds pointers to the values in members, which is a by-value parameter and must stay
    // unchanged until the copying below is done.
    unique.reserve(members.size());
    QHash<QByteArray, std::size_t> positions;
    for (const auto& [key, value] : members) {
        QByteArray bytes = canonicalKeyBytes(key);
        const auto found = positions.constFind(bytes);
        if (found != positions.constEnd()) {
            // The first occurrence keeps its position and the last one supplies the value: a=1,
            // b=2, a=3 becomes a=3, b=2.
            unique[*found].second = &value;
        } else {
            // The position is taken before the entry is added, and the bytes are copied into the
            // map before the next line moves them away.
            positions.insert(bytes, unique.size());
            unique.emplace_back(std::move(bytes), &value);
        }
    }
    StorageBuilder builder;
    const auto count = static_cast<std::uint32_t>(unique.size());
    const std::uint32_t first = builder.reserveChildren(2 * std::size_t{count});
    std::uint32_t slot = first;
    for (const auto& [key, value] : unique) {
        const Node keyNode = builder.text(NodeKind::string, key);
        builder.setChild(slot++, keyNode);
        const Node valueNode = builder.copy(*value);
        builder.setChild(slot++, valueNode);
    }
    return builder.finish(builder.finishObject(first, count));
}

JSONValue JSONValue::object(std::initializer_list<std::pair<QString, JSONValue>> members) {
    return object(std::vector<std::pair<QString, JSONValue>>(members));
}

JSONValue JSONValue::array(const std::vector<JSONValue>& elements) {
    StorageBuilder builder;
    const auto count = static_cast<std::uint32_t>(elements.size());
    // For [1,[2,3]] the outer elements take slots 0 and 1, the inner ones 2 and 3, and finish puts
    // the root at 4.
    const std::uint32_t first = builder.reserveChildren(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Node child = builder.copy(elements[i]);
        builder.setChild(first + i, child);
    }
    return builder.finish({static_cast<std::uint32_t>(NodeKind::array), first, count});
}

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) {
    return array(std::vector<JSONValue>(elements));
}

JSONValue JSONValue::string(const QString& text) {
    StorageBuilder builder;
    // Unlike a key, a string value is not normalised: its characters are kept as given, and
    // textsEqual handles canonical equivalence when values are compared.
    return builder.finish(builder.text(NodeKind::string, text.toUtf8()));
}

JSONValue JSONValue::number(const QString& sourceText) {
    StorageBuilder builder;
    return builder.finish(builder.text(NodeKind::number, sourceText.toUtf8()));
}

JSONValue JSONValue::boolean(bool value) {
    StorageBuilder builder;
    return builder.finish(
        {static_cast<std::uint32_t>(NodeKind::boolean) | (value ? kTrue : 0u), 0, 0});
}

const Node& JSONValue::node() const {
    return storage_ ? storage_->node(index_) : kNullNode;
}

// The cast relies on Kind and NodeKind numbering the kinds alike. The kind is read through
// storage_, as the parameter has been moved from, so storage_ must be declared before kind_.
JSONValue::JSONValue(std::shared_ptr<const json_detail::Storage> storage, std::uint32_t index)
    : storage_(std::move(storage)), index_(index),
      kind_(storage_ ? static_cast<Kind>(storage_->node(index).kind()) : Kind::null) {}

// The view points into the storage and is valid only while some handle keeps that storage alive.
QByteArrayView JSONValue::stringUTF8() const {
    return isString() ? storage_->text(node()) : QByteArrayView();
}

QString JSONValue::toString() const {
    return json_detail::decodeUTF8(stringUTF8());
}

QByteArrayView JSONValue::numberUTF8() const {
    return isNumber() ? storage_->text(node()) : QByteArrayView();
}

QString JSONValue::numberText() const {
    return json_detail::decodeUTF8(numberUTF8());
}

bool JSONValue::toBool() const {
    return isBool() && node().has(kTrue);
}

qsizetype JSONValue::size() const {
    return isArray() || isObject() ? node().length : 0;
}

JSONValue JSONValue::at(qsizetype index) const {
    // A wrong kind or an index out of range gives a default value instead of an error.
    if (!isArray() || index < 0 || index >= size()) {
        return {};
    }
    return JSONValue(storage_, node().offset + static_cast<std::uint32_t>(index));
}

QByteArrayView JSONValue::elementStringUTF8(qsizetype index) const {
    if (!isArray() || index < 0 || index >= size()) {
        return {};
    }
    // Reads the element's node directly, without making a handle and so without touching the
    // shared reference count. By size alone, an empty string looks the same as a non-string
    // element.
    const Node& element = storage_->node(node().offset + static_cast<std::uint32_t>(index));
    return element.kind() == NodeKind::string ? storage_->text(element) : QByteArrayView();
}

JSONValue::ElementRange JSONValue::elements() const {
    if (!isArray()) {
        return {nullptr, 0, 0};
    }
    return {storage_, node().offset, node().length};
}

std::optional<JSONValue> JSONValue::member(QStringView key) const {
    if (!isObject()) {
        return std::nullopt;
    }
    // The keys the model asks for are short and ASCII: narrow them on the stack.
    char narrow[64];
    // Up to 64 ASCII characters need no allocation; a longer or non-ASCII key goes through
    // canonicalKeyBytes. Both routes yield the same bytes for the same key.
    if (key.size() <= qsizetype(sizeof narrow) && isASCII(key)) {
        for (qsizetype i = 0; i < key.size(); ++i) {
            narrow[i] = static_cast<char>(key[i].unicode());
        }
        return memberWithCanonicalKey(QByteArrayView(narrow, key.size()));
    }
    return memberWithCanonicalKey(canonicalKeyBytes(key));
}

// The caller must pass UTF-8 in NFC: the search compares bytes, so a decomposed key would not be
// found.
std::optional<JSONValue> JSONValue::memberWithCanonicalKey(QByteArrayView canonicalKey) const {
    if (!isObject()) {
        return std::nullopt;
    }
    const Node& object = node();
    const std::int64_t index = json_detail::findMember(*storage_, object, canonicalKey);
    if (index < 0) {
        return std::nullopt;
    }
    // The final 1 steps over the key node: with children from node 10, member 2 has its key at 14
    // and its value at 15.
    return JSONValue(storage_, object.offset + 2 * static_cast<std::uint32_t>(index) + 1);
}

JSONValue::MemberRange JSONValue::members() const {
    if (!isObject()) {
        return {nullptr, 0, 0};
    }
    return {storage_, node().offset, node().length};
}

namespace {

// {"<tag>":{"_0":<payload>}}
template <typename WritePayload>
void writeTagged(CanonicalJSONWriter& writer, QStringView tag, WritePayload writePayload) {
    writer.beginObject();
    writer.key(tag);
    writer.beginObject();
    writer.key(u"_0");
    // The payload callback must write exactly one value, since it follows the "_0" key.
    writePayload();
    writer.endObject();
    writer.endObject();
}

} // namespace

// Recursion tags every nested value as well: [true] becomes
// {"array":{"_0":[{"bool":{"_0":true}}]}}.
void JSONValue::encode(CanonicalJSONWriter& writer) const {
    switch (kind()) {
    case Kind::object:
        writeTagged(writer, u"object", [&] {
            writer.beginObject();
            for (const JSONMember& member : members()) {
                writer.keyUTF8(member.keyUTF8());
                member.value().encode(writer);
            }
            writer.endObject();
        });
        return;
    case Kind::array:
        writeTagged(writer, u"array", [&] {
            writer.beginArray();
            for (const JSONValue& element : elements()) {
                element.encode(writer);
            }
            writer.endArray();
        });
        return;
    case Kind::string:
        writeTagged(writer, u"string", [&] { writer.stringUTF8(stringUTF8()); });
        return;
    case Kind::number:
        // The number is passed on as its source text and not converted, so 1.50 keeps its last
        // digit.
        writeTagged(writer, u"number", [&] { writer.stringUTF8(numberUTF8()); });
        return;
    case Kind::boolean:
        writeTagged(writer, u"bool", [&] { writer.boolean(toBool()); });
        return;
    // Null has no payload, so it is written by hand as {"null":{}}, without the "_0" member that
    // writeTagged adds.
    case Kind::null:
        writer.beginObject();
        writer.key(u"null");
        writer.beginObject();
        writer.endObject();
        writer.endObject();
        return;
    }
}

// Counts the whole shared storage, even for a handle to one small element; adding up handles of
// the same document counts it repeatedly.
std::size_t JSONValue::storageFootprint() const {
    return storage_ ? storage_->footprint() : sizeof(JSONValue);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Handles on the same node are equal without walking the tree beneath it.
    if (a.storage_ == b.storage_ && a.index_ == b.index_) {
        return true;
    }
    // nodesEqual needs a storage reference on both sides. A handle without storage has the null
    // node, whose comparison ends before any storage is read.
    static const Storage empty;
    return nodesEqual(a.storage_ ? *a.storage_ : empty, a.node(), b.storage_ ? *b.storage_ : empty,
                      b.node());
}

QString JSONMember::key() const {
    return json_detail::decodeUTF8(keyUTF8());
}

QByteArrayView JSONMember::keyUTF8() const {
    return (*storage_)->text((*storage_)->node(keyIndex_));
}

JSONValue JSONMember::value() const {
    // The value node directly follows its key. The returned handle takes its own share of the
    // storage.
    return JSONValue(*storage_, keyIndex_ + 1);
}

} // namespace orrisweave
