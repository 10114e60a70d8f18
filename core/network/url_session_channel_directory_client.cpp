#include "core/network/url_session_channel_directory_client.h"

#include "core/model/canonical_text.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"
#include "core/network/http_transfer.h"

#include <QStringList>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The media type of the "Content-Type" value: its part before any ";", without spaces and tabs
// around it, in lower case.
std::optional<QString> mediaType(const std::optional<QString>& contentType) {
    if (!contentType) {
        return std::nullopt;
    }
    QString type = contentType->section(u';', 0, 0);
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!type.isEmpty() && isBlank(type.front())) {
        type.remove(0, 1);
    }
    while (!type.isEmpty() && isBlank(type.back())) {
        type.chop(1);
    }
    return type.toLower();
}

// Runs on the final head, before any byte of the body. The announced length is checked by the
// body sink against the same cap right after.
bool acceptDirectoryHead(const HTTPResponseHead& head) {
    if (head.statusCode != 200 || mediaType(head.header("Content-Type")) != u"application/json"_s) {
        throw URLError(URLError::Code::badServerResponse, head.url);
    }
    return true;
}

// A query item with every byte of its UTF-8 outside the unreserved set escaped. QUrlQuery would
// leave "+" alone, which servers read as a space.
QString queryItem(const char* name, const QString& value) {
    return QString::fromLatin1(name) + u'=' +
           QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

// The origin's scheme, host and port without any path, so an origin with and without a trailing
// slash gives the same addresses.
QString originRoot(const ChannelURL& origin) {
    return origin.toQUrl()
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

} // namespace

URLSessionChannelDirectoryClient::URLSessionChannelDirectoryClient(
    ChannelURL origin, ChannelTransferConfiguration configuration, Timeouts timeouts)
    : origin_(std::move(origin)), configuration_(std::move(configuration)), timeouts_(timeouts) {}

ChannelURL
URLSessionChannelDirectoryClient::searchURL(const QString& query,
                                            const std::optional<QString>& category) const {
    QStringList items{queryItem("q", graphemePrefix(query, maximumQueryCharacters))};
    if (category) {
        items.append(queryItem("category", *category));
    }
    const QString text = originRoot(origin_) + u"/api/directory?"_s + items.join(u'&');
    if (const auto url = ChannelURL::parse(text)) {
        return *url;
    }
    // Only an origin without a host gets here; the URL policy refuses it before sending.
    throw URLError(URLError::Code::badURL, origin_);
}

QCoro::Task<ChannelDirectoryPage>
URLSessionChannelDirectoryClient::search(QString query, std::optional<QString> category,
                                         TaskCancellationHandle cancellation) {
    ChannelURL url = searchURL(query, category);
    co_return co_await fetchDirectoryPage(std::move(url), std::move(cancellation));
}

QCoro::Task<ChannelDirectoryPage>
URLSessionChannelDirectoryClient::load(QString link, TaskCancellationHandle cancellation) {
    ChannelURL url = ChannelDirectoryPage::resolveLink(link, origin_);
    co_return co_await fetchDirectoryPage(std::move(url), std::move(cancellation));
}

QCoro::Task<ChannelDirectoryPage>
URLSessionChannelDirectoryClient::fetchDirectoryPage(ChannelURL url,
                                                     TaskCancellationHandle cancellation) {
    ChannelURLPolicy::validate(url);
    // Copied before the first suspension: the client may be gone by the time the page arrives.
    ChannelURL origin = origin_;
    HTTPTransferRequest request{
        .url = std::move(url),
        .method = QByteArrayLiteral("GET"),
        .headers = {{"Accept", "application/json"}},
        .body = {},
    };
    HTTPTransferOptions options;
    options.configuration = configuration_;
    options.totalTimeout = HTTPTransferOptions::timeoutFromSeconds(timeouts_.totalSeconds);
    options.inactivityTimeout =
        HTTPTransferOptions::timeoutFromSeconds(timeouts_.inactivitySeconds);
    // No redirect guard: a redirect is the final response and fails the status check.
    options.cancellation = cancellation;
    const HTTPBodyLimit limit{.maximumBytes = maximumBodyBytes,
                              .failure = HTTPBodyLimit::Failure::dataLengthExceedsMaximum};
    const HTTPBufferedResponse response = co_await fetchHTTPResponse(
        std::move(request), std::move(options), limit, acceptDirectoryHead);
    throwIfCancelled(cancellation);
    co_return ChannelDirectoryPage::decode(response.body, origin);
}

} // namespace orrisweave
