// Feeds arbitrary bytes to the whole-document JSON check at the manifest and search-page depths.
// Refusals are expected; crashes, sanitizer reports and inconsistent results are not.

#include "core/model/canonical_json_writer.h"
#include "core/model/contract_error.h"
#include "core/model/json_value.h"
#include "core/model/strict_json_scanner.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace orrisweave;

namespace {

std::optional<JSONValue> check(const QByteArray& body, std::int64_t depth) {
    try {
        return checkJSONDocument(body, depth);
    } catch (const ChannelContractError& error) {
        if (error.errorDescription().isEmpty()) {
            std::abort();
        }
        return std::nullopt;
    }
}

// Walks the whole tree through the public accessors, as a decoder would.
std::size_t visit(const JSONValue& value) {
    std::size_t count = 1;
    switch (value.kind()) {
    case JSONValue::Kind::object:
        for (const JSONMember& member : value.members()) {
            if (!value.member(member.key()).has_value()) {
                std::abort(); // every key must find its own member
            }
            count += visit(member.value());
        }
        break;
    case JSONValue::Kind::array:
        for (const JSONValue& element : value.elements()) {
            count += visit(element);
        }
        break;
    case JSONValue::Kind::string:
        count += static_cast<std::size_t>(value.toString().size());
        break;
    case JSONValue::Kind::number:
        count += static_cast<std::size_t>(value.numberText().size());
        break;
    default:
        break;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<JSONValue> manifest = check(body, 64);
    const std::optional<JSONValue> page = check(body, 32);
    // What passes the tighter limit passes the looser one, with the same value.
    if (page && (!manifest || !(*page == *manifest))) {
        std::abort();
    }
    if (manifest) {
        visit(*manifest);
        // A value equals itself, and equal values encode to equal bytes.
        const JSONValue again = *check(body, 64);
        if (!(again == *manifest) ||
            CanonicalJSONWriter::encode(again) != CanonicalJSONWriter::encode(*manifest)) {
            std::abort();
        }
    }
    return 0;
}
