/*
 * Appends JSON to a single buffer as the calls arrive, while a stack of frames records which
 * arrays and objects are open. Each value, scalar or container, starts with beforeValue() and
 * finishes with afterValue(); in an object a key call must come before each value. Key bytes and
 * the output range of each member are kept on the side until endObject() checks for duplicates and
 * puts the members in key order. Inner objects finish first, so an outer object moves their bytes
 * as one finished block. take() ends the cycle once no frame is open.
 */
#include "core/model/canonical_json_writer.h"

#include "core/model/canonical_text.h"
#include "core/model/json_storage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

bool isASCIIBytes(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends the UTF-8 bytes of the text's NFC form.
void appendCanonical(QByteArray& out, QStringView text) {
    // ASCII text is already in NFC and takes one byte per code unit, so it can be narrowed in
    // place without building a temporary string.
    if (!isASCII(text)) {
        out.append(text.toString().normalized(QString::NormalizationForm_C).toUtf8());
        return;
    }
    const qsizetype at = out.size();
    out.resize(at + text.size());
    // The pointer is fetched after resize(), which may move the buffer.
    char* narrow = out.data() + at;
    for (const QChar c : text) {
        *narrow++ = static_cast<char>(c.unicode());
    }
}

// The same for well-formed UTF-8.
void appendCanonical(QByteArray& out, QByteArrayView utf8) {
    if (isASCIIBytes(utf8)) {
        out.append(utf8);
        return;
    }
    out.append(json_detail::decodeUTF8(utf8).normalized(QString::NormalizationForm_C).toUtf8());
}

// Copies stretches that need no escape in one go. For a/b the slash flushes "a", writes \/ and
// restarts the run at "b", which the append after the loop writes. The bytes must not lie inside
// `out`, since appending can move its buffer.
void appendEscaped(QByteArray& out, QByteArrayView utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    const char* run = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    for (const char* p = run; p != end; ++p) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters and pass
        // through unchanged.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
            continue;
        }
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '/':
            out.append("\\/");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(run, end - run);
    out.append('"');
}

[[noreturn]] void misuse(const char* what) {
    throw std::logic_error(what);
}

} // namespace

CanonicalJSONWriter::CanonicalJSONWriter() = default;

void CanonicalJSONWriter::checkValueAllowed() const {
    if (frames_.empty()) {
        if (rootWritten_) {
            misuse("CanonicalJSONWriter: a second top-level value");
        }
    } else if (frames_.back().isObject && !frames_.back().hasKey) {
        misuse("CanonicalJSONWriter: an object member without a key");
    }
}

// The check comes first, so a misplaced value throws before anything is written. Commas between
// array elements are written here; those between object members come from writeKey().
void CanonicalJSONWriter::beforeValue() {
    checkValueAllowed();
    if (!frames_.empty() && !frames_.back().isObject && frames_.back().count++ > 0) {
        out_.append(',');
    }
}

// For a container this runs after its own frame is popped, so the innermost frame is the parent
// and the last entry of members_ is the parent's member that holds the container.
void CanonicalJSONWriter::afterValue() {
    if (frames_.empty()) {
        rootWritten_ = true;
        return;
    }
    Frame& frame = frames_.back();
    if (frame.isObject) {
        members_.back().end = out_.size();
        frame.hasKey = false;
    }
}

void CanonicalJSONWriter::writeScalar(QByteArrayView bytes) {
    beforeValue();
    out_.append(bytes);
    afterValue();
}

void CanonicalJSONWriter::beginObject() {
    beforeValue();
    out_.append('{');
    // Recorded after beforeValue(), which needs the parent's frame on top, and after the bracket,
    // so contentStart points just past "{". The sizes of members_ and keys_ mark where this
    // object's share begins.
    frames_.push_back(Frame{true, false, members_.size(), keys_.size(), out_.size(), 0});
}

void CanonicalJSONWriter::beginArray() {
    beforeValue();
    out_.append('[');
    frames_.push_back(Frame{false, false, 0, 0, out_.size(), 0});
}

void CanonicalJSONWriter::key(QStringView name) {
    if (frames_.empty() || !frames_.back().isObject || frames_.back().hasKey) {
        misuse("CanonicalJSONWriter: a key outside an object or after another key");
    }
    const qsizetype keyStart = keys_.size();
    appendCanonical(keys_, name);
    writeKey(keyStart);
}

void CanonicalJSONWriter::keyUTF8(QByteArrayView name) {
    if (frames_.empty() || !frames_.back().isObject || frames_.back().hasKey) {
        misuse("CanonicalJSONWriter: a key outside an object or after another key");
    }
    const qsizetype keyStart = keys_.size();
    appendCanonical(keys_, name);
    writeKey(keyStart);
}

// Expects the canonical key at the end of keys_, from keyStart on. The comma goes out before the
// member's start is taken: after {"a":1 (6 bytes) it sits at offset 6 and the next member starts
// at 7. That lets sortMembers() move members without their commas. The member's end is provisional
// until afterValue() sets it.
void CanonicalJSONWriter::writeKey(qsizetype keyStart) {
    Frame& frame = frames_.back();
    if (members_.size() > frame.firstMember) {
        out_.append(',');
    }
    const Member member{keyStart, keys_.size() - keyStart, out_.size(), out_.size()};
    appendEscaped(out_, keyOf(member));
    out_.append(':');
    members_.push_back(member);
    frame.hasKey = true;
}

// The view points into keys_ and holds only until keys_ next changes.
QByteArrayView CanonicalJSONWriter::keyOf(const Member& member) const {
    return QByteArrayView(keys_.constData() + member.keyStart, member.keySize);
}

void CanonicalJSONWriter::sortMembers(const Frame& frame) {
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(frame.firstMember);
    const auto last = members_.end();
    // UTF-8 byte order is code point order, so ordering NFC bytes orders by Unicode scalars.
    const auto compare = [this](const Member& a, const Member& b) {
        return json_detail::compareKeyBytes(keyOf(a), keyOf(b));
    };
    // One pass over neighbours settles the common case: if each key is strictly below the next,
    // the object is in order and has no duplicates.
    bool ordered = true;
    for (auto member = first; member != last && member + 1 != last; ++member) {
        const int order = compare(*member, *(member + 1));
        if (order == 0) {
            misuse("CanonicalJSONWriter: a key given twice in one object");
        }
        ordered = ordered && order < 0;
    }
    if (ordered) {
        return;
    }
    // Equal keys that were apart become neighbours only after sorting: b, a, b passes the first
    // loop and is caught below as a, b, b.
    std::sort(first, last, [&](const Member& a, const Member& b) { return compare(a, b) < 0; });
    scratch_.clear();
    scratch_.reserve(out_.size() - frame.contentStart);
    for (auto member = first; member != last; ++member) {
        if (member != first) {
            if (compare(*(member - 1), *member) == 0) {
                misuse("CanonicalJSONWriter: a key given twice in one object");
            }
            scratch_.append(',');
        }
        scratch_.append(out_.constData() + member->start, member->end - member->start);
    }
    // The rebuilt content has exactly the old length, the same members and the same number of
    // commas, so offsets held by enclosing objects stay right.
    out_.truncate(frame.contentStart);
    out_.append(scratch_);
}

void CanonicalJSONWriter::endObject() {
    if (frames_.empty() || !frames_.back().isObject || frames_.back().hasKey) {
        misuse("CanonicalJSONWriter: endObject without a matching beginObject");
    }
    // Sorting needs this object's members and keys, so they are dropped only afterwards. The frame
    // must be gone before afterValue(), which then closes the member of the enclosing object.
    const Frame frame = frames_.back();
    sortMembers(frame);
    members_.resize(frame.firstMember);
    keys_.truncate(frame.keysStart);
    frames_.pop_back();
    out_.append('}');
    afterValue();
}

void CanonicalJSONWriter::endArray() {
    if (frames_.empty() || frames_.back().isObject) {
        misuse("CanonicalJSONWriter: endArray without a matching beginArray");
    }
    frames_.pop_back();
    out_.append(']');
    afterValue();
}

void CanonicalJSONWriter::string(QStringView text) {
    beforeValue();
    // scratch_ carries nothing from one call to the next; sortMembers() uses it too.
    scratch_.clear();
    appendCanonical(scratch_, text);
    appendEscaped(out_, scratch_);
    afterValue();
}

void CanonicalJSONWriter::stringUTF8(QByteArrayView text) {
    beforeValue();
    // ASCII bytes are already canonical and are escaped straight from the caller's buffer, without
    // the copy into scratch_.
    if (isASCIIBytes(text)) {
        appendEscaped(out_, text);
    } else {
        scratch_.clear();
        appendCanonical(scratch_, text);
        appendEscaped(out_, scratch_);
    }
    afterValue();
}

void CanonicalJSONWriter::number(double value) {
    // Checked before any output, so the writer's state is unchanged when this throws.
    if (!std::isfinite(value)) {
        throw JSONEncodingError(u"the number "_s + QString::number(value) + u" is not finite."_s);
    }
    char buffer[32];
    // Without a format argument to_chars gives the shortest text that reads back as the same
    // double, at most 24 characters. A whole value has no fraction: 1.0 is written as 1, the same
    // bytes as integer(1).
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    writeScalar(QByteArrayView(buffer, result.ptr - buffer));
}

void CanonicalJSONWriter::integer(std::int64_t value) {
    // The longest value, the smallest 64-bit integer, takes 20 characters with its sign.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    writeScalar(QByteArrayView(buffer, result.ptr - buffer));
}

void CanonicalJSONWriter::boolean(bool value) {
    writeScalar(value ? QByteArrayView("true") : QByteArrayView("false"));
}

void CanonicalJSONWriter::null() {
    writeScalar(QByteArrayView("null"));
}

QByteArray CanonicalJSONWriter::take() {
    // A writer abandoned halfway through a value keeps its open frames and is refused here; it has
    // to be replaced by a new one.
    if (!frames_.empty() || !rootWritten_) {
        misuse("CanonicalJSONWriter: take() before the value is complete");
    }
    rootWritten_ = false;
    members_.clear();
    keys_.clear();
    // A copy of the exact size, so that the buffer keeps its capacity for the next value: a
    // writer reused for many values then grows its buffer once, not once per value.
    QByteArray bytes(out_.constData(), out_.size());
    out_.resize(0);
    return bytes;
}

} // namespace orrisweave
