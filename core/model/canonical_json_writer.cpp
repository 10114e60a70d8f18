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

QByteArray canonicalUTF8(QStringView text) {
    if (isASCII(text)) {
        return text.toLatin1();
    }
    return text.toString().normalized(QString::NormalizationForm_C).toUtf8();
}

void appendEscaped(QByteArray& out, QByteArrayView utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    const char* run = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    for (const char* p = run; p != end; ++p) {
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

QByteArray& CanonicalJSONWriter::valueTarget() {
    checkValueAllowed();
    if (frames_.empty()) {
        return root_;
    }
    Frame& frame = frames_.back();
    if (frame.isObject) {
        scratch_.clear();
        return scratch_;
    }
    if (!frame.out.isEmpty()) {
        frame.out.append(',');
    }
    return frame.out;
}

void CanonicalJSONWriter::valueWritten() {
    if (frames_.empty()) {
        rootWritten_ = true;
        return;
    }
    Frame& frame = frames_.back();
    if (frame.isObject) {
        frame.members.push_back({std::move(frame.pendingKey), scratch_});
        frame.pendingKey = QByteArray();
        frame.hasKey = false;
    }
}

void CanonicalJSONWriter::writeScalar(QByteArrayView bytes) {
    valueTarget().append(bytes);
    valueWritten();
}

void CanonicalJSONWriter::beginObject() {
    checkValueAllowed();
    frames_.push_back(Frame{true, false, {}, {}, {}});
}

void CanonicalJSONWriter::beginArray() {
    checkValueAllowed();
    frames_.push_back(Frame{false, false, {}, {}, {}});
}

void CanonicalJSONWriter::key(QStringView name) {
    if (frames_.empty() || !frames_.back().isObject || frames_.back().hasKey) {
        misuse("CanonicalJSONWriter: a key outside an object or after another key");
    }
    frames_.back().pendingKey = canonicalUTF8(name);
    frames_.back().hasKey = true;
}

void CanonicalJSONWriter::endObject() {
    if (frames_.empty() || !frames_.back().isObject || frames_.back().hasKey) {
        misuse("CanonicalJSONWriter: endObject without a matching beginObject");
    }
    std::vector<Member> members = std::move(frames_.back().members);
    frames_.pop_back();
    // UTF-8 byte order is code point order, so sorting NFC bytes sorts by Unicode scalars.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return json_detail::compareKeyBytes(a.key, b.key) < 0;
    });
    qsizetype size = 2;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0 && members[i].key == members[i - 1].key) {
            misuse("CanonicalJSONWriter: a key given twice in one object");
        }
        size += members[i].key.size() + members[i].value.size() + 4;
    }
    QByteArray out;
    out.reserve(size);
    out.append('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        appendEscaped(out, members[i].key);
        out.append(':');
        out.append(members[i].value);
    }
    out.append('}');
    writeScalar(out);
}

void CanonicalJSONWriter::endArray() {
    if (frames_.empty() || frames_.back().isObject) {
        misuse("CanonicalJSONWriter: endArray without a matching beginArray");
    }
    QByteArray out = std::move(frames_.back().out);
    frames_.pop_back();
    out.prepend('[');
    out.append(']');
    writeScalar(out);
}

void CanonicalJSONWriter::string(QStringView text) {
    QByteArray& target = valueTarget();
    appendEscaped(target, canonicalUTF8(text));
    valueWritten();
}

void CanonicalJSONWriter::number(double value) {
    if (!std::isfinite(value)) {
        throw JSONEncodingError(u"the number "_s + QString::number(value) + u" is not finite."_s);
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    writeScalar(QByteArrayView(buffer, result.ptr - buffer));
}

void CanonicalJSONWriter::integer(std::int64_t value) {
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
    if (!frames_.empty() || !rootWritten_) {
        misuse("CanonicalJSONWriter: take() before the value is complete");
    }
    rootWritten_ = false;
    return std::exchange(root_, QByteArray());
}

} // namespace orrisweave
