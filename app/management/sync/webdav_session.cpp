/*
 * Sends WebDAV requests for one collection and turns what goes wrong into SyncError. Every request
 * runs through one coroutine, which adds the credentials, applies timeouts, size limit and
 * cancellation, and hands back any HTTP status as an answer. The single-request methods leave
 * judging that status to their caller, while the listing methods judge it themselves and pass the
 * body on to the multistatus parser. Nothing in a session changes after it is made, so a different
 * cancellation means a copy.
 */
#include "app/management/sync/webdav_session.h"

#include "app/management/sync/webdav_entity_tag.h"
#include "core/model/contract_error.h"
#include "core/model/instant.h"
#include "core/model/url_error.h"
#include "core/network/http_date.h"
#include "core/network/http_transfer.h"
#include "core/network/refresh_guidance.h"
#include "core/network/refresh_policy.h"

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// A folder listing of many thousands of records stays far below this.
constexpr qint64 longestListing = 16 * 1024 * 1024;
// The body of an answer to PUT or MKCOL: a short page at most.
constexpr qint64 shortAnswer = 64 * 1024;

// Asks for the four properties that readProperties in webdav_multistatus.cpp understands. A
// further one has to be added in both places, or it is fetched and then skipped.
const QByteArray propfindBody =
    QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:getetag/>"
                      "<D:getcontentlength/><D:getlastmodified/></D:prop></D:propfind>\n");

std::optional<double> retryAfter(const WebDAVResponse& response) {
    const std::optional<QString> header = headerValue(response.headers, "Retry-After");
    if (!header) {
        return std::nullopt;
    }
    // Retry-After holds either a number of seconds or a date, and the current time is needed to
    // turn a date into a wait.
    return cappedRetryAfterWait(ChannelRefreshGuidance::retryAfterDelay(header, Instant::now()));
}

SyncError syncErrorForTransport(const URLError& error) {
    switch (error.code()) {
    case URLError::Code::cannotFindHost:
    case URLError::Code::cannotConnectToHost:
    case URLError::Code::dnsLookupFailed:
    case URLError::Code::notConnectedToInternet:
        return SyncError(SyncError::Code::networkUnavailable, error.errorDescription());
    // Comes from the body limit set in send: the server was reached, but its answer was too long,
    // so this is not reported as a network failure.
    case URLError::Code::dataLengthExceedsMaximum:
        return SyncError(SyncError::Code::internalError, error.errorDescription());
    default:
        return SyncError(SyncError::Code::networkFailure, error.errorDescription());
    }
}

} // namespace

std::optional<QString> WebDAVResponse::entityTag() const {
    const std::optional<QString> header = headerValue(headers, "ETag");
    if (!header) {
        return std::nullopt;
    }
    // Trimmed first, since a space is no entity tag character and one left at either end would
    // make a good tag count as none.
    return wellFormedEntityTag(header->trimmed());
}

// Meant for answers the caller has already found unfit. It does not look for success, so a 200
// where 207 was needed becomes serverRejectedRequest like any other status not listed.
SyncError syncErrorForStatus(const WebDAVResponse& response) {
    const QString status = u"HTTP status %1"_s.arg(response.statusCode);
    switch (response.statusCode) {
    case 401:
    case 403:
        return SyncError(SyncError::Code::notAuthenticated, status);
    case 423:
        return SyncError(SyncError::Code::zoneBusy, status);
    case 429:
        return SyncError(SyncError::Code::requestRateLimited, status, retryAfter(response));
    case 500:
    case 502:
    case 503:
    case 504:
        return SyncError(SyncError::Code::serviceUnavailable, status, retryAfter(response));
    case 507:
        return SyncError(SyncError::Code::quotaExceeded, status);
    default:
        return SyncError(SyncError::Code::serverRejectedRequest, status);
    }
}

// The Authorization value is built once and the password itself is not kept. User "u" with
// password "p" gives "Basic dTpw", the Base64 of "u:p". A server splits at the first colon, so the
// password may contain colons but the user name may not.
WebDAVSession::WebDAVSession(ChannelURL collectionURL, QString userName, const QString& password,
                             ChannelTransferConfiguration configuration,
                             TaskCancellationHandle cancellation, WebDAVTimeouts timeouts)
    : collectionURL_(std::move(collectionURL)),
      authorization_("Basic " + (userName + u':' + password).toUtf8().toBase64()),
      configuration_(std::move(configuration)), cancellation_(std::move(cancellation)),
      timeouts_(timeouts) {}

ChannelURL WebDAVSession::url(const QString& relativePath) const {
    // The two texts are joined, not resolved as a relative reference, and no "/" is put between
    // them. The collection's address must therefore end in "/": ".../dav/" and "zone/A.json" give
    // ".../dav/zone/A.json", while ".../dav" would give ".../davzone/A.json".
    std::optional<ChannelURL> url =
        ChannelURL::parse(collectionURL_.absoluteString() + relativePath);
    if (!url) {
        throw SyncError(SyncError::Code::invalidArguments,
                        u"a name cannot be used in an address"_s);
    }
    return std::move(*url);
}

WebDAVSession WebDAVSession::withCancellation(TaskCancellationHandle cancellation) const {
    // The copy keeps address, credentials, configuration and timeouts; requests made through the
    // original go on with the old handle.
    WebDAVSession session = *this;
    session.cancellation_ = std::move(cancellation);
    return session;
}

QCoro::Task<WebDAVResponse> WebDAVSession::send(QByteArray method, ChannelURL url,
                                                HTTPHeaderList headers, QByteArray body,
                                                qint64 maximumBodyBytes) const {
    // Added whatever `url` is, so callers must pass only addresses that belong to the collection.
    headers.append({QByteArrayLiteral("Authorization"), authorization_});
    HTTPTransferRequest request{.url = std::move(url),
                                .method = std::move(method),
                                .headers = std::move(headers),
                                .body = std::move(body)};
    HTTPTransferOptions options;
    options.configuration = configuration_;
    options.totalTimeout = timeouts_.total;
    options.inactivityTimeout = timeouts_.inactivity;
    // No redirect guard: a redirect is an answer, so the credentials go nowhere else.
    options.cancellation = cancellation_;
    const HTTPBodyLimit limit{.maximumBytes = maximumBodyBytes,
                              .failure = HTTPBodyLimit::Failure::dataLengthExceedsMaximum};
    // A failure is kept here and not thrown at once, because the cancellation check has to come
    // first. A cancelled transfer may end as a URLError, and throwing that directly would report a
    // network failure instead of the cancellation.
    std::optional<SyncError> failure;
    std::optional<HTTPBufferedResponse> response;
    try {
        response = co_await fetchHTTPResponse(std::move(request), std::move(options), limit);
    } catch (const URLError& error) {
        failure = syncErrorForTransport(error);
    } catch (const ChannelContractError& error) {
        failure = SyncError(SyncError::Code::internalError, error.errorDescription());
    }
    // Runs after a successful transfer too, so an answer that arrives once the task is cancelled
    // is dropped.
    throwIfCancelled(cancellation_);
    if (failure) {
        throw *failure;
    }
    // `response` holds a value here: the transfer either assigned it, set `failure`, or left this
    // function with an exception of another type.
    co_return WebDAVResponse{response->head.statusCode, std::move(response->head.headers),
                             std::move(response->body)};
}

// Plain functions, not coroutines: the arguments they build are handed over before any wait.
QCoro::Task<WebDAVResponse> WebDAVSession::get(const ChannelURL& url,
                                               qint64 maximumBodyBytes) const {
    return send(QByteArrayLiteral("GET"), url, {}, {}, maximumBodyBytes);
}

QCoro::Task<WebDAVResponse> WebDAVSession::put(const ChannelURL& url, const QByteArray& body,
                                               const QByteArray& contentType,
                                               const std::optional<QString>& ifMatch) const {
    HTTPHeaderList headers{{QByteArrayLiteral("Content-Type"), contentType}};
    // With a tag the server writes only if the file still has that version, and without one only
    // if no file exists yet. Otherwise it answers 412, which comes back as an ordinary answer for
    // the caller to handle.
    if (ifMatch) {
        // Characters of a well-formed tag end at 0xFF, so Latin-1 gives back each one as the
        // single byte the server sent.
        headers.append({QByteArrayLiteral("If-Match"), ifMatch->toLatin1()});
    } else {
        headers.append({QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*")});
    }
    return send(QByteArrayLiteral("PUT"), url, std::move(headers), body, shortAnswer);
}

// The server overwrites whatever is there, so any comparison with the current file has to be made
// before this call, and a write between the two is not noticed.
QCoro::Task<WebDAVResponse> WebDAVSession::replace(const ChannelURL& url, const QByteArray& body,
                                                   const QByteArray& contentType) const {
    HTTPHeaderList headers{{QByteArrayLiteral("Content-Type"), contentType}};
    return send(QByteArrayLiteral("PUT"), url, std::move(headers), body, shortAnswer);
}

// A server answers 405 when the address is already taken and 409 when the parent is missing. Both
// arrive as answers, so a caller can accept an existing collection.
QCoro::Task<WebDAVResponse> WebDAVSession::makeCollection(const ChannelURL& url) const {
    return send(QByteArrayLiteral("MKCOL"), url, {}, {}, shortAnswer);
}

QCoro::Task<WebDAVResponse> WebDAVSession::remove(const ChannelURL& url) const {
    // Carries no If-Match, so the file goes whatever its version. A file that is already gone
    // gives a 404 answer, not an exception.
    return send(QByteArrayLiteral("DELETE"), url, {}, {}, shortAnswer);
}

QCoro::Task<std::optional<std::vector<WebDAVResource>>> WebDAVSession::list(ChannelURL url,
                                                                            int depth) const {
    std::optional<WebDAVListing> listing = co_await listWithDate(std::move(url), depth);
    if (!listing) {
        co_return std::nullopt;
    }
    co_return std::move(listing->resources);
}

QCoro::Task<std::optional<WebDAVListing>> WebDAVSession::listWithDate(ChannelURL url,
                                                                      int depth) const {
    // Depth 0 asks about the resource itself, depth 1 adds its direct children. The collection is
    // therefore part of its own listing, and childName is what sorts it out.
    HTTPHeaderList headers{
        {QByteArrayLiteral("Depth"), QByteArray::number(depth)},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=utf-8")}};
    QByteArray method = QByteArrayLiteral("PROPFIND");
    QByteArray body = propfindBody;
    // A copy is sent because `url` is needed again after the wait, when the hrefs are resolved
    // against it.
    ChannelURL target = url;
    const WebDAVResponse response = co_await send(
        std::move(method), std::move(target), std::move(headers), std::move(body), longestListing);
    // None means that the collection does not exist; an existing one without children gives a
    // listing instead.
    if (response.statusCode == 404) {
        co_return std::nullopt;
    }
    // Other 2xx codes are refused as well, since only 207 announces a multistatus body.
    if (response.statusCode != 207) {
        throw syncErrorForStatus(response);
    }
    WebDAVListing listing{parseMultistatus(response.body, url), std::nullopt};
    // A missing or unreadable Date leaves `date` unset and the listing is still returned, so
    // callers must be ready to do without the server's clock.
    if (const std::optional<QString> date = headerValue(response.headers, "Date")) {
        if (const std::optional<Instant> instant = parseHTTPDateText(*date, Instant::now());
            instant && instant->isFinite()) {
            listing.date = static_cast<qint64>(std::floor(instant->secondsSince1970));
        }
    }
    co_return listing;
}

} // namespace orrisweave
