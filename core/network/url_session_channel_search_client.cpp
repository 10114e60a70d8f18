#include "core/network/url_session_channel_search_client.h"

#include "core/model/canonical_json_writer.h"
#include "core/model/instant.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"
#include "core/network/http_transfer.h"
#include "core/network/refresh_guidance.h"
#include "core/network/search_failure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// A transfer that stalls is given up after this long even if the limits allow longer.
constexpr double longestRequestWait = 60;

// The media type of the "Content-Type" value: its first non-empty ";"-separated part, without
// spaces and tabs around it, in lower case.
std::optional<QString> mediaType(const std::optional<QString>& contentType) {
    if (!contentType) {
        return std::nullopt;
    }
    const QStringList parts = contentType->split(u';', Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    QStringView type = parts.first();
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!type.isEmpty() && isBlank(type.front())) {
        type = type.sliced(1);
    }
    while (!type.isEmpty() && isBlank(type.back())) {
        type.chop(1);
    }
    return type.toString().toLower();
}

// Runs on the final head, before any byte of the body: a status other than 200 is the answer
// itself, and its body is never read.
bool acceptPageHead(const HTTPResponseHead& head) {
    if (head.statusCode != 200) {
        const Instant now = Instant::now();
        throw ChannelSearchFailure(head.statusCode, ChannelRefreshGuidance::retryAfterDelay(
                                                        head.header("Retry-After"), now));
    }
    if (mediaType(head.header("Content-Type")) != u"application/json"_s) {
        throw URLError(URLError::Code::cannotParseResponse, head.url);
    }
    return true;
}

void checkEncodable(const QString& text, const char* what) {
    if (!text.isValidUtf16()) {
        throw JSONEncodingError(QString::fromLatin1(what) + u" is not valid Unicode text"_s);
    }
}

} // namespace

URLSessionChannelSearchClient::URLSessionChannelSearchClient(
    ChannelTransferConfiguration configuration, ChannelClientLimits limits)
    : configuration_(std::move(configuration)), limits_(limits) {}

QByteArray URLSessionChannelSearchClient::requestBody(const QString& query,
                                                      const std::optional<QString>& continuation) {
    // A lone surrogate would silently become U+FFFD on the way to UTF-8.
    checkEncodable(query, "the query");
    if (continuation) {
        checkEncodable(*continuation, "the continuation");
    }
    const QJsonObject body{
        {u"query"_s, query},
        {u"continuation"_s,
         continuation ? QJsonValue(*continuation) : QJsonValue(QJsonValue::Null)},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<ChannelSearchPage>
URLSessionChannelSearchClient::fetchPage(ChannelURL endpoint, QString query,
                                         std::optional<QString> continuation,
                                         TaskCancellationHandle cancellation) {
    // Everything the transfer needs is copied before the first suspension.
    ChannelURLPolicy::validate(endpoint);
    HTTPTransferRequest request{
        .url = std::move(endpoint),
        .method = QByteArrayLiteral("POST"),
        .headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
        .body = requestBody(query, continuation),
    };
    HTTPTransferOptions options;
    options.configuration = configuration_;
    options.totalTimeout = HTTPTransferOptions::timeoutFromSeconds(limits_.requestTimeout);
    options.inactivityTimeout = HTTPTransferOptions::timeoutFromSeconds(
        std::min(limits_.requestTimeout, longestRequestWait));
    // No redirect guard: every redirect response is the final response.
    options.cancellation = cancellation;
    const HTTPBodyLimit limit{.maximumBytes = limits_.maximumResponseBytes,
                              .failure = HTTPBodyLimit::Failure::dataLengthExceedsMaximum};
    const HTTPBufferedResponse response =
        co_await fetchHTTPResponse(std::move(request), std::move(options), limit, acceptPageHead);
    // A body that completed after the search was given up is not read.
    throwIfCancelled(cancellation);
    co_return decodeSearchPage(response.body);
}

} // namespace orrisweave
