/*
 * Turns a manifest request into one HTTP transfer and the finished transfer into a response. fetch
 * gathers the headers, the time and size limits and a redirect guard, awaits fetchHTTPResponse and
 * hands the result to manifestResponse for repacking. The redirect count lives in an object made
 * for that one fetch, so fetches that run at once do not use up each other's redirects. The URL
 * policy is applied to the request address before the transfer, to both ends of a followed
 * redirect and to the final address.
 */
#include "core/network/url_session_channel_http_client.h"

#include "core/model/instant.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"
#include "core/model/uuid_text.h"
#include "core/network/http_transfer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr QLatin1StringView manifestMediaType{"application/vnd.veldtwing.channel+json"};
// A transfer that stalls is given up after this long even if the limits allow longer.
constexpr double longestRequestWait = 60;

// Decides each redirect of one manifest transfer.
class ChannelRedirectDelegate final {
public:
    explicit ChannelRedirectDelegate(std::int64_t maximumRedirects)
        : maximumRedirects_(maximumRedirects) {}

    HTTPRedirectDecision handleRedirect(const HTTPResponseHead& redirect,
                                        const std::optional<ChannelURL>& target) {
        // A server that asks for a wait gets its redirect back to the caller, uncounted, so the
        // refresh planning sees the request to wait.
        const double delay =
            ChannelRefreshGuidance::retryAfterDelay(redirect.header("Retry-After"), Instant::now());
        // Zero or less counts as no request to wait, and the redirect then has to pass
        // admitRedirect.
        if (delay > 0) {
            return HTTPRedirectDecision::deliver;
        }
        admitRedirect(redirect, target);
        return HTTPRedirectDecision::follow;
    }

private:
    void admitRedirect(const HTTPResponseHead& redirect, const std::optional<ChannelURL>& target) {
        // Counted before the comparison: with a limit of 3 the third redirect passes (3 > 3 is
        // false) and the fourth throws, and a limit of 0 refuses the first.
        ++redirectCount_;
        if (redirectCount_ > maximumRedirects_) {
            throw URLError(URLError::Code::httpTooManyRedirects, redirect.url);
        }
        if (!target) {
            throw URLError(URLError::Code::badURL, redirect.url);
        }
        ChannelURLPolicy::validate(redirect.url);
        ChannelURLPolicy::validate(*target);
    }

    std::int64_t maximumRedirects_;
    std::int64_t redirectCount_ = 0;
};

std::optional<QUuid> uuidHeader(const HTTPResponseHead& head, QByteArrayView name) {
    const std::optional<QString> text = head.header(name);
    return text ? parseUUIDText(*text) : std::nullopt;
}

// Takes the response by value so the body can be moved out. Moving it leaves `head` intact, so the
// headers read after `.data` are still there.
ChannelHTTPResponse manifestResponse(HTTPBufferedResponse response) {
    const HTTPResponseHead& head = response.head;
    return ChannelHTTPResponse{
        .statusCode = head.statusCode,
        .finalURL = head.url,
        .contentType = head.header("Content-Type"),
        .entityTag = head.header("ETag"),
        .data = std::move(response.body),
        .channelID = uuidHeader(head, "X-Veldtwing-Channel-Id"),
        .publisherID = uuidHeader(head, "X-Veldtwing-Publisher-Id"),
        .refreshGuidance =
            ChannelRefreshGuidance{
                .cacheControl = head.header("Cache-Control"),
                .age = head.header("Age"),
                .date = head.header("Date"),
                .expires = head.header("Expires"),
                .retryAfter = head.header("Retry-After"),
            },
    };
}

} // namespace

URLSessionChannelHTTPClient::URLSessionChannelHTTPClient(ChannelTransferConfiguration configuration,
                                                         ChannelClientLimits limits)
    : configuration_(std::move(configuration)), limits_(limits) {}

QString URLSessionChannelHTTPClient::acceptHeaderValue() {
    QString value = manifestMediaType;
    // Seven passes after the plain type make eight entries. The separator is written before each
    // versioned entry, so no trailing comma is left.
    for (int version = 8; version >= 2; --version) {
        value += u", "_s + manifestMediaType + u"; version="_s + QString::number(version);
    }
    return value;
}

QCoro::Task<ChannelHTTPResponse>
URLSessionChannelHTTPClient::fetch(ChannelHTTPRequest request,
                                   TaskCancellationHandle cancellation) {
    // Everything the transfer needs is copied before the first suspension.
    ChannelURLPolicy::validate(request.url());
    HTTPTransferRequest transfer{.url = request.url()};
    transfer.headers.append({"Accept", acceptHeaderValue().toLatin1()});
    if (request.ifNoneMatch()) {
        transfer.headers.append({"If-None-Match", request.ifNoneMatch()->toLatin1()});
    }

    // Held by shared pointer so that copies of the guard lambda count into one total; a delegate
    // captured by value would start a separate count in each copy.
    auto redirects = std::make_shared<ChannelRedirectDelegate>(limits_.maximumRedirects);
    // The shorter wait applies to silence, the longer to the whole: a requestTimeout of 300 allows
    // 300 seconds in total but 60 without progress, while 20 sets both to 20.
    HTTPTransferOptions options{
        .configuration = configuration_,
        .totalTimeout = HTTPTransferOptions::timeoutFromSeconds(limits_.requestTimeout),
        .inactivityTimeout = HTTPTransferOptions::timeoutFromSeconds(
            std::min(limits_.requestTimeout, longestRequestWait)),
        .redirectGuard =
            [redirects](const HTTPResponseHead& redirect, const std::optional<ChannelURL>& target) {
                return redirects->handleRedirect(redirect, target);
            },
        .cancellation = std::move(cancellation),
    };
    const HTTPBodyLimit limit{.maximumBytes = limits_.maximumResponseBytes,
                              .failure = HTTPBodyLimit::Failure::responseTooLarge};
    const auto acceptFinalAddress = [](const HTTPResponseHead& head) {
        ChannelURLPolicy::validate(head.url);
        return true;
    };
    // No member is read after this await, which is what lets the client be destroyed while the
    // transfer runs.
    co_return manifestResponse(co_await fetchHTTPResponse(std::move(transfer), std::move(options),
                                                          limit, acceptFinalAddress));
}

} // namespace orrisweave
