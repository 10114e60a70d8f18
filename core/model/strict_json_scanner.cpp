/*
 * Parses JSON bytes in one recursive pass into a flat store of nodes, refusing whatever breaks the
 * grammar, the depth limit or the uniqueness of keys. Each value leaves one node on a working
 * stack; when a container closes, its children move together into the store and one container node
 * takes their place. Numbers, and strings without escapes, stay as offsets into the source bytes,
 * while decoded text goes to a pool. The root node is stored last and the finished storage passes
 * to the returned value. The first failure throws.
 */
#include "core/model/strict_json_scanner.h"

#include "core/model/contract_error.h"
#include "core/model/json_storage.h"

#include <QHashFunctions>
#include <QString>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace orrisweave {

using json_detail::asciiFlag;
using json_detail::inPoolFlag;
using json_detail::MemberNodes;
using json_detail::Node;
using json_detail::NodeKind;
using json_detail::PodBuffer;
using json_detail::sortedMembersFlag;
using json_detail::Storage;
using json_detail::trueFlag;

namespace {

// The kind forms the base of a node's first word; the flags are OR-ed onto it.
constexpr std::uint32_t kindBits(NodeKind kind) {
    return static_cast<std::uint32_t>(kind);
}

// Lookup tables indexed by an unsigned byte and filled at compile time.
struct ByteClasses {
    bool whitespace[256] = {};
    // Bytes a string may hold as they are and that end no fast run: printable ASCII other than
    // the quote and the backslash.
    bool plain[256] = {};
    bool digit[256] = {};
    signed char hex[256] = {};

    constexpr ByteClasses() {
        for (const unsigned char c : {' ', '\t', '\n', '\r'}) {
            whitespace[c] = true;
        }
        // 0x7F counts as plain, since JSON bars only the control characters below 0x20. The vector
        // loop in skipPlainBytes has to agree with this table.
        for (int c = 0x20; c < 0x80; ++c) {
            plain[c] = c != '"' && c != '\\';
        }
        // The mark for "not a hex digit" must be negative: hexQuad tests four lookups at once by
        // their sign.
        for (int c = 0; c < 256; ++c) {
            hex[c] = -1;
        }
        for (int c = '0'; c <= '9'; ++c) {
            digit[c] = true;
            hex[c] = static_cast<signed char>(c - '0');
        }
        for (int c = 0; c < 6; ++c) {
            hex['a' + c] = static_cast<signed char>(10 + c);
            hex['A' + c] = static_cast<signed char>(10 + c);
        }
    }
};
constexpr ByteClasses byteClasses;

// First byte at or after `p` that is not plain string content.
inline const unsigned char* skipPlainBytes(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Whole blocks only, so that the load never reads past `end`; the table loop below takes the
    // last 15 bytes or fewer.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // As signed bytes, both control characters and bytes of 0x80 and above are below 0x20.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) {
            // Bit n of the mask stands for byte n, so the lowest set bit is the first byte to stop
            // at: a mask of 0b101000 gives p + 3.
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (p < end && byteClasses.plain[*p]) {
        ++p;
    }
    return p;
}

inline bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF) that starts with the byte of 0x80 or above at `p`, or 0 when it is ill-formed.
inline int utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    const std::ptrdiff_t available = end - p;
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the 0 at the end, as
    // do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return available >= 2 && isContinuation(p[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3) {
            return 0;
        }
        // Only the second byte needs a narrower range. After 0xE0 a value below 0xA0 would be
        // overlong, and after 0xED one above 0x9F would be a surrogate: ED A0 80 would spell
        // U+D800 and gives 0.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && isContinuation(p[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4) {
            return 0;
        }
        // The same for four bytes: after 0xF0 the lower bound bars overlong forms, and after 0xF4
        // the upper bound bars code points above U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

// The value of the four hex digits at `p`, or -1 when there are fewer than four.
inline int hexQuad(const unsigned char* p, const unsigned char* end) {
    if (end - p < 4) {
        return -1;
    }
    const int a = byteClasses.hex[p[0]];
    const int b = byteClasses.hex[p[1]];
    const int c = byteClasses.hex[p[2]];
    const int d = byteClasses.hex[p[3]];
    // Valid digits are 0 to 15 and never set the sign bit, so the combined value is negative
    // exactly when at least one lookup gave -1.
    if ((a | b | c | d) < 0) {
        return -1;
    }
    return (a << 12) | (b << 8) | (c << 4) | d;
}

// Expects a code point that is not a surrogate and is at most U+10FFFF; scanString sorts out the
// others first. U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void appendUTF8(PodBuffer<char>& out, char32_t cp) {
    if (cp < 0x80) {
        out.push(static_cast<char>(cp));
    } else if (cp < 0x800) {
        char* o = out.extend(2);
        o[0] = static_cast<char>(0xC0 | (cp >> 6));
        o[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        char* o = out.extend(3);
        o[0] = static_cast<char>(0xE0 | (cp >> 12));
        o[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        char* o = out.extend(4);
        o[0] = static_cast<char>(0xF0 | (cp >> 18));
        o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        o[3] = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Seeded per process, so that a publisher cannot choose keys that all collide.
std::size_t hashBytes(QByteArrayView bytes) {
    // The seed has to stay the same while an index lives, or a stored key would be looked for in
    // the wrong slot.
    return qHashBits(bytes.data(), static_cast<std::size_t>(bytes.size()), QHashSeed::globalSeed());
}

} // namespace

// The keys of one large object, for finding a repeated key without comparing it with every
// earlier one. Holds positions of key nodes on the scanner's stack.
struct StrictJSONScanner::DuplicateIndex {
    // Positions stay good when the stack's buffer moves as it grows. The keys themselves stay in
    // place while their object is open, because a nested container cuts the stack back only to its
    // own start.
    std::vector<std::uint32_t> slots; // stack position + 1; 0 is empty
    std::size_t count = 0;

    DuplicateIndex() : slots(64, 0) {}

    // Adds the key at `position`; false when an equal key is already there.
    bool insert(const Storage& storage, const PodBuffer<Node>& stack, std::uint32_t position) {
        // At most half the slots are filled, so a probe always meets an empty one and ends. With
        // the first 64 slots, the 33rd key makes the table grow to 128.
        if ((count + 1) * 2 > slots.size()) {
            rehash(storage, stack);
        }
        const QByteArrayView key = storage.text(stack[position]);
        // Masking works as a modulo because the size starts at 64 and only doubles.
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hashBytes(key) & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) {
                slots[i] = position + 1;
                ++count;
                return true;
            }
            // Equal hashes prove nothing, so the bytes decide; a different key in the slot sends
            // the probe on to the next one.
            if (storage.text(stack[slots[i] - 1]) == key) {
                return false;
            }
        }
    }

private:
    // The entries are already known to differ, so they are placed in the first free slot without
    // comparing text, and `count` stays as it is.
    void rehash(const Storage& storage, const PodBuffer<Node>& stack) {
        std::vector<std::uint32_t> old(slots.size() * 2, 0);
        old.swap(slots);
        const std::size_t mask = slots.size() - 1;
        for (std::uint32_t entry : old) {
            if (entry == 0) {
                continue;
            }
            std::size_t i = hashBytes(storage.text(stack[entry - 1])) & mask;
            while (slots[i] != 0) {
                i = (i + 1) & mask;
            }
            slots[i] = entry;
        }
    }
};

StrictJSONScanner::StrictJSONScanner(QByteArray bytes, std::int64_t maximumDepth)
    : storage_(std::make_shared<Storage>()), stack_(std::make_unique<PodBuffer<Node>>()),
      maximumDepth_(maximumDepth) {
    // Nodes hold offsets and lengths as 32-bit numbers, so the size is judged before any are made.
    if (static_cast<std::uint64_t>(bytes.size()) > json_detail::maximumStorageBytes) {
        throw ChannelContractError::responseTooLarge(
            static_cast<std::int64_t>(json_detail::maximumStorageBytes));
    }
    // Bytes that are not owned (raw or static data) are copied so that values never outlive them.
    if (!bytes.data_ptr().isMutable() && !bytes.isEmpty()) {
        bytes = QByteArray(bytes.constData(), bytes.size());
    }
    storage_->source = std::move(bytes);
    // Taken only after the bytes have reached their final owner, since the scan pointers refer to
    // that buffer.
    begin_ = reinterpret_cast<const unsigned char*>(storage_->source.constData());
    end_ = begin_ + storage_->source.size();
    p_ = begin_;
}

StrictJSONScanner::~StrictJSONScanner() = default;

void StrictJSONScanner::fail(const char* message, std::int64_t offset) const {
    throw ChannelContractError::malformedJSON(QLatin1StringView(message) % u" at byte "_s %
                                              QString::number(offset));
}

// scanKey passes the key as decoded, before normalization, so the message shows the spelling in
// the body. The byte offset lies after the key's closing quote.
void StrictJSONScanner::failDuplicate(const Node& key) const {
    throw ChannelContractError::malformedJSON(u"duplicate object property '"_s %
                                              json_detail::decodeUTF8(storage_->text(key)) %
                                              u"' at byte "_s % QString::number(position()));
}

// Only arrays and objects are counted, and the recursion is bounded by this check. Starting from
// depth 0 with a maximum of 1, [1] passes, while the inner array of [[1]] arrives with depth 2 and
// throws.
void StrictJSONScanner::checkDepth(std::int64_t depth) const {
    if (depth > maximumDepth_) {
        throw ChannelContractError::nestingTooDeep(maximumDepth_);
    }
}

void StrictJSONScanner::skipWhitespace() {
    while (p_ != end_ && byteClasses.whitespace[*p_]) {
        ++p_;
    }
}

JSONValue StrictJSONScanner::scanValue(std::int64_t depth) {
    // A scan that threw leaves its unfinished nodes behind.
    stack_->clear();
    if (storage_->nodes.size() == 0) {
        // Manifest-like documents hold about one node per ten bytes; beyond a few million nodes
        // the buffer grows as needed.
        const std::size_t expected = static_cast<std::size_t>(end_ - p_) / 12 + 16;
        storage_->nodes.reserve(std::min<std::size_t>(expected, std::size_t{1} << 22));
    }
    scanValueNode(depth);
    std::shared_ptr<Storage> done = std::move(storage_);
    // The root has no parent to move it into the store, so it is added here, after all its
    // descendants; that makes its index the last one.
    done->nodes.push(stack_->back());
    stack_->clear();
    done->nodes.shrinkToFit();
    done->pool.shrinkToFit();
    const auto root = static_cast<std::uint32_t>(done->nodes.size() - 1);
    // A further value of the same body goes into a storage of its own.
    storage_ = std::make_shared<Storage>();
    // Copies of a QByteArray share their bytes, so the scan pointers stay valid and offsets in the
    // new storage count from the same start.
    storage_->source = done->source;
    return json_detail::Access::make(std::move(done), root);
}

// Expects the scan position on the value's first byte, with white space already skipped, and
// leaves it just after the value. Each successful call adds exactly one node to the stack, which
// the containers rely on to find their children.
void StrictJSONScanner::scanValueNode(std::int64_t depth) {
    if (p_ == end_) {
        fail("unexpected end of input", position());
    }
    // Keeps a caller's largest possible depth from overflowing.
    const std::int64_t inner = depth < std::numeric_limits<std::int64_t>::max() ? depth + 1 : depth;
    switch (*p_) {
    case '"': {
        // Needed only by scanKey; for a value the node's own flag carries the same fact.
        bool ascii = false;
        stack_->push(scanString(ascii));
        return;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        scanNumber();
        return;
    case '[':
        scanArray(inner);
        return;
    case '{':
        scanObject(inner);
        return;
    case 't':
        scanLiteral("true", 4, {kindBits(NodeKind::boolean) | trueFlag, 0, 0});
        return;
    case 'f':
        scanLiteral("false", 5, {kindBits(NodeKind::boolean), 0, 0});
        return;
    case 'n':
        scanLiteral("null", 4, {kindBits(NodeKind::null), 0, 0});
        return;
    default:
        fail("unexpected token", position());
    }
}

void StrictJSONScanner::scanObject(std::int64_t depth) {
    checkDepth(depth);
    ++p_;
    skipWhitespace();
    // From here the stack holds key, value, key, value, so the key of member i is at base + 2 * i.
    const std::size_t base = stack_->size();
    if (p_ != end_ && *p_ == '}') {
        ++p_;
        stack_->push({kindBits(NodeKind::object), 0, 0});
        return;
    }
    // Stays empty for small objects; scanKey creates it once the number of members reaches the
    // linear limit.
    std::unique_ptr<DuplicateIndex> index;
    std::uint32_t count = 0;
    for (;;) {
        if (p_ == end_ || *p_ != '"') {
            fail("object keys must be strings", position());
        }
        scanKey(base, count, index);
        skipWhitespace();
        if (p_ == end_ || *p_ != ':') {
            fail("expected ':' after object key", position());
        }
        ++p_;
        skipWhitespace();
        scanValueNode(depth);
        ++count;
        skipWhitespace();
        if (p_ != end_) {
            if (*p_ == ',') {
                ++p_;
                // The loop then demands a quote, so {"a":1,} fails at the closing brace.
                skipWhitespace();
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                break;
            }
        }
        // Reached both on a wrong byte and at the end of the input.
        fail("expected ',' or '}'", position());
    }
    // The length counts members, which is half the number of nodes on the stack.
    closeContainer({kindBits(NodeKind::object), 0, count}, base);
}

void StrictJSONScanner::scanArray(std::int64_t depth) {
    checkDepth(depth);
    ++p_;
    skipWhitespace();
    const std::size_t base = stack_->size();
    if (p_ != end_ && *p_ == ']') {
        ++p_;
        stack_->push({kindBits(NodeKind::array), 0, 0});
        return;
    }
    scanValueNode(depth);
    for (;;) {
        skipWhitespace();
        if (p_ != end_) {
            if (*p_ == ',') {
                ++p_;
                skipWhitespace();
                // A value must follow the comma, so [1,] fails here with an unexpected token.
                scanValueNode(depth);
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                break;
            }
        }
        fail("expected ',' or ']'", position());
    }
    // Nested containers have already shrunk to one node each, so the stack's growth is the number
    // of elements.
    const auto count = static_cast<std::uint32_t>(stack_->size() - base);
    closeContainer({kindBits(NodeKind::array), 0, count}, base);
}

// Inner containers close first, so children always lie before their parent. For [1,[2,3]] the
// inner array puts 2 and 3 at indices 0 and 1, the outer one puts 1 and the inner array's node at
// 2 and 3, and scanValue adds the root at 4.
void StrictJSONScanner::closeContainer(Node container, std::size_t base) {
    PodBuffer<Node>& nodes = storage_->nodes;
    const std::size_t children = stack_->size() - base;
    const auto first = static_cast<std::uint32_t>(nodes.size());
    nodes.append(stack_->data() + base, children);
    stack_->truncate(base);
    container.offset = first;
    // Small objects keep the order of the body. Larger ones are sorted as key and value pairs, and
    // the flag records it for later lookups. Sorting has to wait until here, because the duplicate
    // index refers to keys by their place on the stack.
    if (container.kind() == NodeKind::object && container.length > json_detail::linearMemberLimit) {
        json_detail::sortMembers(*storage_, reinterpret_cast<MemberNodes*>(nodes.data() + first),
                                 container.length);
        container.meta |= sortedMembersFlag;
    }
    stack_->push(container);
}

// Reads one key, pushes it and refuses it when the same object already has an equal one.
// `memberCount` is the number of complete members before it.
void StrictJSONScanner::scanKey(std::size_t membersBase, std::uint32_t memberCount,
                                std::unique_ptr<DuplicateIndex>& index) {
    bool ascii = false;
    const Node decoded = scanString(ascii);
    Node key = decoded;
    // ASCII text is already in NFC, so the usual key skips the decoding.
    if (!ascii) {
        // Keys are kept in NFC so that canonically equal keys have equal bytes.
        const QString text = json_detail::decodeUTF8(storage_->text(decoded));
        const QString normal = text.normalized(QString::NormalizationForm_C);
        if (normal != text) {
            const QByteArray bytes = normal.toUtf8();
            PodBuffer<char>& pool = storage_->pool;
            const auto offset = static_cast<std::uint32_t>(pool.size());
            pool.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            // Asked again because normalizing can turn other text into ASCII: the Kelvin sign
            // U+212A becomes a plain K.
            const bool nowASCII = std::all_of(bytes.begin(), bytes.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            });
            key = {kindBits(NodeKind::string) | inPoolFlag | (nowASCII ? asciiFlag : 0u), offset,
                   static_cast<std::uint32_t>(bytes.size())};
        }
    }
    const QByteArrayView bytes = storage_->text(key);
    const auto position = static_cast<std::uint32_t>(stack_->size());
    stack_->push(key);
    // Comparing with a few earlier keys costs less than building an index.
    if (memberCount < json_detail::linearMemberLimit) {
        for (std::uint32_t i = 0; i < memberCount; ++i) {
            if (storage_->text((*stack_)[membersBase + 2 * i]) == bytes) {
                failDuplicate(decoded);
            }
        }
        return;
    }
    if (!index) {
        index = std::make_unique<DuplicateIndex>();
        // Catches up on the keys that were compared one by one until now. They are known to
        // differ, so the results are not looked at.
        for (std::uint32_t i = 0; i < memberCount; ++i) {
            index->insert(*storage_, *stack_, static_cast<std::uint32_t>(membersBase + 2 * i));
        }
    }
    if (!index->insert(*storage_, *stack_, position)) {
        failDuplicate(decoded);
    }
}

Node StrictJSONScanner::scanString(bool& isASCII) {
    // Finds the end of the token and decodes it in the same pass. The token ends at the first
    // unescaped quote whatever its escapes hold, so a decoding fault is only remembered and
    // reported once the token is complete: control characters and a missing quote come first.
    PodBuffer<char>& pool = storage_->pool;
    const unsigned char* const start = ++p_;
    // Start of the bytes not yet copied to the pool. Only an escape moves it; UTF-8 sequences are
    // passed over and copied with the run around them.
    const unsigned char* segment = start;
    const std::size_t poolStart = pool.size();
    bool decoded = false; // the text is being built in the pool
    bool faulty = false;
    bool ascii = true;
    for (;;) {
        p_ = skipPlainBytes(p_, end_);
        if (p_ == end_) {
            fail("unterminated string", position());
        }
        const unsigned char c = *p_;
        if (c == '"') {
            break;
        }
        if (c < 0x20) {
            fail("unescaped control character in string", position());
        }
        if (c >= 0x80) {
            ascii = false;
            const int length = utf8SequenceLength(p_, end_);
            faulty |= length == 0;
            // An ill-formed byte is stepped over alone, so the scan moves on without jumping over
            // a closing quote.
            p_ += length == 0 ? 1 : length;
            continue;
        }
        // A backslash: the byte after it is taken whatever it is, unless it is a control byte.
        decoded = true;
        // Copies the run before the backslash. At the first escape this is everything since the
        // opening quote, so the pool ends up with the whole text.
        pool.append(reinterpret_cast<const char*>(segment), static_cast<std::size_t>(p_ - segment));
        ++p_;
        if (p_ == end_) {
            fail("unterminated string", position());
        }
        const unsigned char e = *p_;
        if (e < 0x20) {
            fail("unescaped control character in string", position());
        }
        ++p_;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            pool.push(static_cast<char>(e));
            break;
        case 'b':
            pool.push('\b');
            break;
        case 'f':
            pool.push('\f');
            break;
        case 'n':
            pool.push('\n');
            break;
        case 'r':
            pool.push('\r');
            break;
        case 't':
            pool.push('\t');
            break;
        case 'u': {
            const int unit = hexQuad(p_, end_);
            if (unit < 0) {
                faulty = true; // the bytes after the u are read again as string content
                break;
            }
            p_ += 4;
            char32_t cp = static_cast<char32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate counts only with a low one escaped right after it. If that is
                // missing, the position stays put and the following bytes are read on their own.
                const int low =
                    end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? hexQuad(p_ + 2, end_) : -1;
                if (low < 0xDC00 || low > 0xDFFF) {
                    faulty = true;
                    break;
                }
                p_ += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                faulty = true;
                break;
            }
            ascii = ascii && cp < 0x80;
            appendUTF8(pool, cp);
            break;
        }
        default:
            faulty = true;
            break;
        }
        // The next run starts after the escape, so its raw bytes are never copied.
        segment = p_;
    }
    const unsigned char* const close = p_;
    ++p_;
    // The closing quote has been passed by now, so the reported offset is that of the byte after
    // it.
    if (faulty) {
        fail("invalid string escape or Unicode sequence", position());
    }
    isASCII = ascii;
    const std::uint32_t asciiBit = ascii ? asciiFlag : 0u;
    // Offset and length leave out both quotes.
    if (!decoded) {
        return {kindBits(NodeKind::string) | asciiBit, static_cast<std::uint32_t>(start - begin_),
                static_cast<std::uint32_t>(close - start)};
    }
    // The text between the last escape and the closing quote is still missing from the pool.
    pool.append(reinterpret_cast<const char*>(segment), static_cast<std::size_t>(close - segment));
    return {kindBits(NodeKind::string) | inPoolFlag | asciiBit,
            static_cast<std::uint32_t>(poolStart),
            static_cast<std::uint32_t>(pool.size() - poolStart)};
}

void StrictJSONScanner::scanLiteral(const char* literal, std::size_t length, Node node) {
    // The length is tested first so that the comparison stays within the input. What follows the
    // word is left to the caller: in [truex] the array then finds neither a comma nor a bracket.
    if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, literal, length) != 0) {
        fail("invalid literal", position());
    }
    p_ += length;
    stack_->push(node);
}

// Checks the grammar only and keeps the digits as written. Nothing is converted here, so 1e999
// passes and no precision is lost.
void StrictJSONScanner::scanNumber() {
    const unsigned char* const start = p_;
    if (*p_ == '-') {
        ++p_;
        if (p_ == end_) {
            fail("incomplete number", position());
        }
    }
    // There is a byte to read: either the dispatch saw a digit, or the end was ruled out after the
    // minus sign.
    if (*p_ == '0') {
        ++p_;
        // "0", "-0" and "0.5" pass, "01" does not.
        if (p_ != end_ && byteClasses.digit[*p_]) {
            fail("leading zero in number", position());
        }
    } else if (*p_ >= '1' && *p_ <= '9') {
        ++p_;
        while (p_ != end_ && byteClasses.digit[*p_]) {
            ++p_;
        }
    } else {
        fail("invalid number", position());
    }
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        // A point needs a digit on both sides: "1." fails here, and ".5" never gets this far
        // because no value starts with a point.
        if (p_ == end_ || !byteClasses.digit[*p_]) {
            fail("missing fraction digits", position());
        }
        while (p_ != end_ && byteClasses.digit[*p_]) {
            ++p_;
        }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
            ++p_;
        }
        if (p_ == end_ || !byteClasses.digit[*p_]) {
            fail("missing exponent digits", position());
        }
        while (p_ != end_ && byteClasses.digit[*p_]) {
            ++p_;
        }
    }
    stack_->push({kindBits(NodeKind::number), static_cast<std::uint32_t>(start - begin_),
                  static_cast<std::uint32_t>(p_ - start)});
}

// The whole body must be one value with nothing but white space around it. An empty or blank body
// fails in the scan as an unexpected end of input.
JSONValue checkJSONDocument(const QByteArray& body, std::int64_t maximumDepth) {
    StrictJSONScanner scanner(body, maximumDepth);
    scanner.skipWhitespace();
    JSONValue value = scanner.scanValue(0);
    scanner.skipWhitespace();
    // In "1 2" the value ends after byte 0 and the space is skipped, so the error names byte 2.
    if (!scanner.atEnd()) {
        throw ChannelContractError::malformedJSON(u"unexpected trailing data at byte "_s %
                                                  QString::number(scanner.position()));
    }
    return value;
}

} // namespace orrisweave
