/*
 * Fetches one image by wiring two small checkers into an HTTP transfer and returning the bytes
 * collected. The redirect check runs for each hop and keeps a running count; the body sink judges
 * the response head in begin() and then gathers bytes in append(). Both report a refusal by
 * throwing. The data is taken out of the sink only after the awaited transfer has finished.
 */
#include "app/collections/url_session_reader_image_transport.h"

#include "app/collections/normalized_image_url.h"
#include "app/collections/reader_image_error.h"
#include "core/model/url_error.h"
#include "core/network/http_transfer.h"

#include <memory>
#include <utility>

namespace orrisweave {

namespace {

// Counts and checks the redirects of one fetch. A refused redirect ends the transfer with its
// error, which then wins over every check of the response.
class ReaderImageRedirectCheck final {
public:
    explicit ReaderImageRedirectCheck(int maximum) : maximum_(maximum) {}

    // The limit is tested before the target and the addresses, so a hop over the limit reports too
    // many redirects even if its target is also missing. With a maximum of 3, the third redirect
    // can be followed and the fourth throws.
    HTTPRedirectDecision check(const HTTPResponseHead& redirect,
                               const std::optional<ChannelURL>& target) {
        ++count_;
        if (count_ > maximum_) {
            throw URLError(URLError::Code::httpTooManyRedirects, redirect.url);
        }
        if (!target) {
            throw URLError(URLError::Code::badURL, redirect.url);
        }
        // The normalized results are discarded; the calls are made for the check alone.
        normalizedImageURL(redirect.url);
        normalizedImageURL(*target);
        return HTTPRedirectDecision::follow;
    }

private:
    int maximum_;
    int count_ = 0;
};

bool hasImageMIMEType(const HTTPResponseHead& head) {
    const std::optional<QString> contentType = head.header("Content-Type");
    if (!contentType) {
        return false;
    }
    // Parameters and letter case are dropped first, so "Image/PNG; q=1" is compared as
    // "image/png". A missing header counts as no image.
    const QString mimeType = contentType->section(u';', 0, 0).trimmed().toLower();
    return mimeType.startsWith(QLatin1String("image/"));
}

// Checks the final response before its body and collects the body under the byte limit.
class ReaderImageResponseBody final : public HTTPBodySink {
public:
    explicit ReaderImageResponseBody(std::int64_t maximumBytes) : maximumBytes_(maximumBytes) {}

    bool begin(const HTTPResponseHead& head) override {
        if (head.statusCode < 200 || head.statusCode > 299 || !hasImageMIMEType(head)) {
            throw ReaderImageError(ReaderImageError::Case::response);
        }
        normalizedImageURL(head.url);
        const std::optional<qint64> declared = head.declaredContentLength();
        // A response that declares no length passes here and is held to the limit by append()
        // instead.
        if (declared && *declared > maximumBytes_) {
            throw ReaderImageError(ReaderImageError::Case::tooLarge);
        }
        return true;
    }

    void append(QByteArrayView bytes) override {
        // Compares with the room left before storing anything: with a limit of 100 and 90 bytes
        // held, a piece of 10 fits and one of 11 throws without being added.
        if (bytes.size() > maximumBytes_ - data_.size()) {
            throw ReaderImageError(ReaderImageError::Case::tooLarge);
        }
        data_.append(bytes);
    }

    QByteArray takeData() { return std::exchange(data_, {}); }

private:
    std::int64_t maximumBytes_;
    QByteArray data_;
};

} // namespace

URLSessionReaderImageTransport::URLSessionReaderImageTransport(
    ChannelTransferConfiguration configuration)
    : configuration_(std::move(configuration)) {}

QCoro::Task<QByteArray>
URLSessionReaderImageTransport::fetchImageData(ChannelURL url, ReaderImageLimits limits,
                                               TaskCancellationHandle cancellation) {
    // Everything the transfer needs is copied before the first suspension.
    HTTPTransferRequest request{.url = normalizedImageURL(url)};
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("image/*")});
    // Shared ownership keeps the count alive for the guard below, and copies of the guard add to
    // the same total.
    auto redirects = std::make_shared<ReaderImageRedirectCheck>(limits.maximumRedirects);
    const std::chrono::milliseconds timeout =
        HTTPTransferOptions::timeoutFromSeconds(limits.timeout);
    HTTPTransferOptions options{
        .configuration = configuration_,
        .totalTimeout = timeout,
        .inactivityTimeout = timeout,
        .redirectGuard =
            [redirects](const HTTPResponseHead& redirect, const std::optional<ChannelURL>& target) {
                return redirects->check(redirect, target);
            },
        .cancellation = std::move(cancellation),
    };
    auto body = std::make_shared<ReaderImageResponseBody>(limits.maximumResponseBytes);
    co_await performHTTPTransfer(std::move(request), std::move(options), body);
    // Reached only when the transfer did not throw, so a partly collected body is never returned.
    co_return body->takeData();
}

} // namespace orrisweave
