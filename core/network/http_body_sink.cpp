/*
 * Gathers a response body in memory under a byte limit: begin() refuses a declared length above
 * it, and append() tests each piece again before storing it, since a declared length may be absent
 * or wrong.
 */
#include "core/network/http_body_sink.h"

#include "core/model/contract_error.h"
#include "core/model/url_error.h"

#include <utility>

namespace orrisweave {

void HTTPBodyLimit::fail() const {
    if (failure == Failure::responseTooLarge) {
        throw ChannelContractError::responseTooLarge(maximumBytes);
    }
    throw URLError(URLError::Code::dataLengthExceedsMaximum);
}

HTTPMemoryBody::HTTPMemoryBody(HTTPBodyLimit limit, HeadCheck check)
    : limit_(limit), check_(std::move(check)) {}

bool HTTPMemoryBody::begin(const HTTPResponseHead& head) {
    if (check_ && !check_(head)) {
        return false;
    }
    const std::optional<qint64> declared = head.declaredContentLength();
    if (declared && *declared > limit_.maximumBytes) {
        limit_.fail();
    }
    // One buffer of the declared size, instead of one regrown and faulted in anew as it fills.
    if (declared) {
        data_.reserve(*declared);
    }
    return true;
}

void HTTPMemoryBody::append(QByteArrayView bytes) {
    // Comparing with the room left avoids a sum that could overflow. With a limit of 10 and 8
    // bytes held, 2 more fit and 3 fail.
    if (bytes.size() > limit_.maximumBytes - data_.size()) {
        limit_.fail();
    }
    data_.append(bytes);
}

} // namespace orrisweave
