#pragma once

#include "core/network/cancellation.h"
#include "core/network/http_body_sink.h"
#include "core/network/http_message.h"
#include "core/network/transfer_configuration.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orrisweave {

// What to do with a redirect response.
enum class HTTPRedirectDecision {
    follow,  // send the request again to the target
    deliver, // end the transfer with the redirect response as the final response
};

// Asked before each redirect is followed, with the redirect response and the address its
// Location resolves to against the response's address (none when it does not resolve). Throws to
// end the transfer with that error. One guard serves one transfer and may count its redirects;
// it is called on the transfer's thread, one redirect at a time.
using HTTPRedirectGuard = std::function<HTTPRedirectDecision(
    const HTTPResponseHead& redirect, const std::optional<ChannelURL>& target)>;

struct HTTPTransferOptions {
    ChannelTransferConfiguration configuration;
    // The longest the whole transfer may take, every redirect and the body included.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // The longest wait for the connection or for any further data.
    std::optional<std::chrono::milliseconds> inactivityTimeout;
    // None: no redirect is followed; a redirect response is the final response.
    HTTPRedirectGuard redirectGuard;
    TaskCancellationHandle cancellation;
    // The most body bytes the network library holds for the sink before it stops reading from
    // the connection; none leaves it unbounded. Bounds memory when the sink is slower than the
    // network (a large file written to a slow disk).
    std::optional<qint64> readBufferBytes = std::nullopt;
    // Compressed bodies are inflated only as the sink takes them, so a sink's own limit bounds
    // memory. A transfer whose sink has no limit may set this: once a compressed body has
    // inflated past this many bytes, the library refuses it when it inflated more than 40 times
    // (gzip, deflate) or 100 times (brotli, zstd) its size on the wire, and the transfer fails
    // with URLError cannotDecodeContentData. None leaves compression ratios unchecked.
    std::optional<qint64> decompressionCheckThreshold = std::nullopt;

    // A timeout of `seconds`: at least 1 ms, at most 24 days (a timer's range); not-a-number and
    // values below 0.001 give the shortest.
    static std::chrono::milliseconds timeoutFromSeconds(double seconds);
};

// Performs one HTTP transfer on a network access manager of its own: nothing cached, cookies
// neither sent nor kept, no credentials (an authentication request goes unanswered, so a 401
// arrives as a response), certificates always verified, HTTP/1.1. Redirects are followed only as
// the guard decides, each hop a new request carrying the same headers (a 303, or a 301 or 302 to
// a POST, becomes a GET without body). The final response's body streams into `sink`,
// decompressed as it goes, in pieces of at most 64 KiB. Returns the final head once the body is
// complete.
//
// Throws TaskCancelledError when `cancellation` fires (the transfer is aborted at once),
// URLError timedOut when a timeout passes, URLError cannotDecodeContentData for a compressed body
// that does not inflate, URLError with the mapped code for another network failure, and whatever
// the guard or the sink threw. Any HTTP status is a response, not an error.
//
// Call it on the application's main thread: the transfer's network access manager and timers
// live on the calling thread, the coroutine resumes from the application's event loop, and the
// guard and the sink are called on that thread too.
QCoro::Task<HTTPResponseHead> performHTTPTransfer(HTTPTransferRequest request,
                                                  HTTPTransferOptions options,
                                                  std::shared_ptr<HTTPBodySink> sink);

// A final response with its body.
struct HTTPBufferedResponse {
    HTTPResponseHead head;
    QByteArray body;
};

// performHTTPTransfer into an HTTPMemoryBody with `limit` and `check`.
QCoro::Task<HTTPBufferedResponse> fetchHTTPResponse(HTTPTransferRequest request,
                                                    HTTPTransferOptions options,
                                                    HTTPBodyLimit limit,
                                                    HTTPMemoryBody::HeadCheck check = {});

} // namespace orrisweave
