#include "app/reading-views/article_resource_loader.h"

#include "app/reading-views/utf8_validation.h"
#include "core/model/contract_error.h"
#include "core/model/described_error.h"
#include "core/model/json_value.h"
#include "core/model/strict_json_scanner.h"
#include "core/model/url_error.h"
#include "core/model/url_policy.h"
#include "core/model/uuid_text.h"
#include "core/network/http_body_sink.h"
#include "core/network/http_transfer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr int statusOK = 200;
constexpr int statusNotModified = 304;
constexpr int statusNotFound = 404;
constexpr int statusGone = 410;
constexpr int statusUnavailable = 503;
// A problem document is a small flat object.
constexpr std::int64_t deepestProblemNesting = 16;

// The final address may stand for the requested one and passes the URL policy.
bool isAcceptableFinalURL(const ChannelURL& requestURL, const ChannelURL& finalURL) {
    if (!ArticleResourceLoader::isSameOrigin(requestURL, finalURL)) {
        return false;
    }
    try {
        ChannelURLPolicy::validate(finalURL);
    } catch (const ChannelContractError&) {
        return false;
    }
    return true;
}

// The media type of Content-Type without its parameters, in lower case as media types compare.
bool isHTMLPage(const HTTPResponseHead& head) {
    const std::optional<QString> contentType = head.header("Content-Type");
    if (!contentType) {
        return false;
    }
    const QStringView mediaType = QStringView(*contentType).left(contentType->indexOf(u';'));
    return mediaType.trimmed().compare(u"text/html", Qt::CaseInsensitive) == 0;
}

// The body of an answer, collected only when it matters (a page that may be loaded, or a
// problem document) and never beyond the page limit: a longer body stops the transfer at once.
class ArticleBody final : public HTTPBodySink {
public:
    // Thrown to stop reading a body that passed the limit; caught by the fetch.
    struct BeyondLimit {};

    explicit ArticleBody(ChannelURL requestURL) : requestURL_(std::move(requestURL)) {}

    bool begin(const HTTPResponseHead& head) override {
        head_ = head;
        const bool matters =
            isAcceptableFinalURL(requestURL_, head.url) &&
            (head.statusCode == statusGone || (head.statusCode == statusOK && isHTMLPage(head)));
        const std::optional<qint64> declared = head.declaredContentLength();
        tooLarge_ = matters && declared && *declared > ArticleResourceLoader::maximumPageBytes;
        return matters && !tooLarge_;
    }

    void append(QByteArrayView bytes) override {
        if (bytes.size() > ArticleResourceLoader::maximumPageBytes - data_.size()) {
            tooLarge_ = true;
            data_.clear();
            throw BeyondLimit{};
        }
        data_.append(bytes);
    }

    // The head of the answer; present once the body began.
    const std::optional<HTTPResponseHead>& head() const { return head_; }
    // The body as received; none when it passed the limit.
    std::optional<QByteArray> body() const {
        return tooLarge_ ? std::nullopt : std::optional<QByteArray>(data_);
    }

private:
    ChannelURL requestURL_;
    std::optional<HTTPResponseHead> head_;
    QByteArray data_;
    bool tooLarge_ = false;
};

struct ArticleAnswer {
    HTTPResponseHead head;
    std::optional<QByteArray> body; // none: longer than the page limit
};

// What one fetch needs, copied out of the loader.
struct ArticleFetch {
    ChannelURL url;
    ArticleRedirectPolicy redirectPolicy;
    ArticleResourceLoader::WithdrawalObserver observeWithdrawal;
    ChannelTransferConfiguration configuration;
    TaskCancellationHandle cancellation;
};

QCoro::Task<ArticleAnswer> sendArticleRequest(const ArticleFetch& fetch,
                                              std::optional<QString> entityTag) {
    HTTPTransferRequest request{.url = fetch.url};
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("text/html")});
    if (entityTag) {
        request.headers.append({QByteArrayLiteral("If-None-Match"), entityTag->toLatin1()});
    }
    HTTPTransferOptions options{
        .configuration = fetch.configuration,
        .totalTimeout = ArticleResourceLoader::totalTimeout,
        .inactivityTimeout = ArticleResourceLoader::inactivityTimeout,
        .redirectGuard = fetch.redirectPolicy.guardForTransfer(fetch.url),
        .cancellation = fetch.cancellation,
    };
    auto body = std::make_shared<ArticleBody>(fetch.url);
    std::optional<HTTPResponseHead> head;
    try {
        head = co_await performHTTPTransfer(std::move(request), std::move(options), body);
    } catch (const ArticleBody::BeyondLimit&) {
        head = body->head(); // the body began, so its head is in; the body counts as too large
    }
    throwIfCancelled(fetch.cancellation);
    co_return ArticleAnswer{std::move(*head), body->body()};
}

ArticleFetchResult loadedPage(const ArticleAnswer& answer) {
    if (!isHTMLPage(answer.head) || !answer.body || !isWellFormedUTF8(*answer.body)) {
        throw URLError(URLError::Code::cannotDecodeContentData, answer.head.url);
    }
    return ArticleFetchResult::Loaded{*answer.body, answer.head.header("ETag")};
}

// The problem "code" of a 410's body; none when the body is no JSON object with a string code.
std::optional<QString> problemCode(const std::optional<QByteArray>& body) {
    if (!body) {
        return std::nullopt;
    }
    try {
        const JSONValue document = checkJSONDocument(*body, deepestProblemNesting);
        const std::optional<JSONValue> code =
            document.isObject() ? document.member(u"code") : std::nullopt;
        return code && code->isString() ? std::optional<QString>(code->toString()) : std::nullopt;
    } catch (const DescribedError&) {
        return std::nullopt;
    }
}

void noteWithdrawal(const ArticleAnswer& answer,
                    const ArticleResourceLoader::WithdrawalObserver& observer) {
    if (problemCode(answer.body) != u"channel.withdrawn"_s) {
        return;
    }
    const std::optional<QString> header = answer.head.header("X-Veldtwing-Channel-Id");
    const std::optional<QUuid> channelID = header ? parseUUIDText(*header) : std::nullopt;
    if (channelID && observer) {
        observer(*channelID);
    }
}

ArticleFetchResult classify(const ChannelURL& requestURL, bool sentEntityTag,
                            const ArticleAnswer& answer,
                            const ArticleResourceLoader::WithdrawalObserver& observer) {
    const HTTPResponseHead& head = answer.head;
    // Before the status: a 404 or 503 from elsewhere says nothing about this article.
    if (!isAcceptableFinalURL(requestURL, head.url)) {
        throw URLError(URLError::Code::badURL, head.url);
    }
    switch (head.statusCode) {
    case statusOK:
        return loadedPage(answer);
    case statusNotModified:
        if (sentEntityTag) {
            return ArticleFetchResult::NotModified{};
        }
        break;
    case statusNotFound:
        return ArticleFetchResult::Gone{};
    case statusGone:
        noteWithdrawal(answer, observer);
        return ArticleFetchResult::Gone{};
    case statusUnavailable:
        return ArticleFetchResult::RetryLater{
            ArticleResourceLoader::retryAfterSeconds(head.header("Retry-After"))};
    default:
        break;
    }
    throw URLError(URLError::Code::badServerResponse, head.url);
}

QCoro::Task<ArticleFetchResult> fetchArticle(ArticleFetch fetch, std::optional<QString> entityTag) {
    throwIfCancelled(fetch.cancellation);
    ChannelURLPolicy::validate(fetch.url);
    ArticleAnswer answer = co_await sendArticleRequest(fetch, entityTag);
    if (answer.head.statusCode == statusNotModified && !entityTag) {
        // A 304 to a request that named no copy confirms nothing: ask once more, plainly.
        answer = co_await sendArticleRequest(fetch, std::nullopt);
    }
    co_return classify(fetch.url, entityTag.has_value(), answer, fetch.observeWithdrawal);
}

// The text as one decimal number in plain or exponent notation with an optional sign, and
// nothing else; infinity for a positive number beyond the range of a double.
std::optional<double> strictDecimalNumber(QStringView text) {
    const bool onlyNumberCharacters =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+' ||
                   c == u'-';
        });
    if (!onlyNumberCharacters) {
        return std::nullopt;
    }
    QByteArray bytes = text.toLatin1();
    // from_chars takes no "+" sign; a second sign after it still fails below.
    if (bytes.startsWith('+')) {
        bytes.remove(0, 1);
    }
    double value = 0;
    const char* const end = bytes.constData() + bytes.size();
    const auto [stop, failure] =
        std::from_chars(bytes.constData(), end, value, std::chars_format::general);
    if (stop != end || bytes.isEmpty()) {
        return std::nullopt;
    }
    if (failure == std::errc::result_out_of_range) {
        // Beyond the range: huge when no minus sign is in it, else negative or tiny.
        return bytes.contains('-') ? 0 : std::numeric_limits<double>::infinity();
    }
    return failure == std::errc() ? std::optional<double>(value) : std::nullopt;
}

} // namespace

ArticleResourceLoader::ArticleResourceLoader(ArticleRedirectPolicy redirectPolicy,
                                             WithdrawalObserver observeWithdrawal,
                                             ChannelTransferConfiguration configuration)
    : redirectPolicy_(redirectPolicy), observeWithdrawal_(std::move(observeWithdrawal)),
      configuration_(std::move(configuration)) {}

QCoro::Task<ArticleFetchResult>
ArticleResourceLoader::fetch(ChannelURL url, std::optional<PublicationArticleCache::Entry> cached,
                             TaskCancellationHandle cancellation) const {
    std::optional<QString> entityTag = cached ? cached->etag : std::nullopt;
    return fetchArticle(ArticleFetch{std::move(url), redirectPolicy_, observeWithdrawal_,
                                     configuration_, std::move(cancellation)},
                        std::move(entityTag));
}

bool ArticleResourceLoader::isSameOrigin(const ChannelURL& a, const ChannelURL& b) {
    return hasSameSchemeHostAndPort(a, b) && !b.user() && !b.password();
}

double ArticleResourceLoader::retryAfterSeconds(const std::optional<QString>& value) {
    const std::optional<double> seconds = value ? strictDecimalNumber(*value) : std::nullopt;
    if (!seconds || !(*seconds >= shortestRetryDelay)) {
        return shortestRetryDelay;
    }
    return std::min(*seconds, longestRetryDelay);
}

} // namespace orrisweave
