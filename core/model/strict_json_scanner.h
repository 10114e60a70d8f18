#pragma once

#include "core/model/json_value.h"

#include <QByteArray>
#include <cstdint>
#include <memory>

namespace orrisweave {

namespace json_detail {
struct Storage;
struct Node;
template <typename T> class PodBuffer;
} // namespace json_detail

// Reads strict RFC 8259 JSON into a JSONValue in one forward pass. No extensions: no comments,
// trailing commas, single quotes, NaN, leading '+', hexadecimal or byte-order mark; duplicate
// object keys (under canonical equivalence) are refused; raw string bytes must be strict UTF-8.
//
// Every fault throws ChannelContractError: malformedJSON with a short message ending in
// " at byte " and the zero-based offset of the fault, or nestingTooDeep when a container would be
// nested deeper than the maximum depth. Recursion is bounded by the maximum depth.
//
// A scanner is used for one body on one thread and dropped; after a failure its position means
// nothing. The body is shared, not copied: values it produces keep it alive.
class StrictJSONScanner {
public:
    StrictJSONScanner(QByteArray bytes, std::int64_t maximumDepth);
    ~StrictJSONScanner();
    StrictJSONScanner(const StrictJSONScanner&) = delete;
    StrictJSONScanner& operator=(const StrictJSONScanner&) = delete;

    // Zero-based offset of the next byte to read.
    std::int64_t position() const { return p_ - begin_; }
    bool atEnd() const { return p_ == end_; }

    // Advances over space, tab, line feed and carriage return.
    void skipWhitespace();
    // Scans exactly one value at the current position (no whitespace is skipped first); `depth` is
    // the number of containers that enclose it.
    JSONValue scanValue(std::int64_t depth);

private:
    struct DuplicateIndex;

    void scanValueNode(std::int64_t depth);
    void scanObject(std::int64_t depth);
    void scanArray(std::int64_t depth);
    void scanKey(std::size_t membersBase, std::uint32_t memberCount,
                 std::unique_ptr<DuplicateIndex>& index);
    json_detail::Node scanString(bool& isASCII);
    void scanLiteral(const char* literal, std::size_t length, json_detail::Node node);
    void scanNumber();
    void closeContainer(json_detail::Node container, std::size_t base);
    void checkDepth(std::int64_t depth) const;

    [[noreturn]] void fail(const char* message, std::int64_t offset) const;
    [[noreturn]] void failDuplicate(const json_detail::Node& key) const;

    std::shared_ptr<json_detail::Storage> storage_;
    std::unique_ptr<json_detail::PodBuffer<json_detail::Node>> stack_;
    const unsigned char* begin_ = nullptr;
    const unsigned char* end_ = nullptr;
    const unsigned char* p_ = nullptr;
    std::int64_t maximumDepth_;
};

// Checks a whole body as one JSON document and returns its value: whitespace, one value,
// whitespace, end. Throws ChannelContractError (malformedJSON or nestingTooDeep); a body larger
// than the scanner can address (4 GiB) is refused as responseTooLarge.
JSONValue checkJSONDocument(const QByteArray& body, std::int64_t maximumDepth);

} // namespace orrisweave
