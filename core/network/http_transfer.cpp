#include "core/network/http_transfer.h"

#include "core/model/url_error.h"
#include "core/network/url_error_mapping.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <exception>
#include <utility>

namespace orrisweave {

namespace {

// Below a single-shot timer's limit of 2^31 - 1 milliseconds.
constexpr std::chrono::milliseconds longestTimeout = std::chrono::hours(24 * 24);
// The most decompressed bytes taken from the library at once. The library inflates a compressed
// body as it is read, so reading it in bounded pieces keeps it from inflating all it has received
// before the sink can refuse any of it.
constexpr qint64 bodyPieceBytes = 64 * 1024;

QNetworkRequest networkRequest(const HTTPTransferRequest& request,
                               const QSslConfiguration& sslConfiguration,
                               std::optional<qint64> decompressionCheckThreshold) {
    QNetworkRequest networkRequest(request.url.toQUrl());
    // Every hop passes through the caller's guard, never the library's own redirect handling.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    // The manager has no cache, so nothing is answered from one. The load attribute stays at
    // its default: AlwaysNetwork would send "Cache-Control: no-cache" and "Pragma: no-cache",
    // making every proxy on the way revalidate with the origin.
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                                QNetworkRequest::Manual);
    // One connection per hop over HTTP/1.1 keeps transfers independent and predictable.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    networkRequest.setDecompressedSafetyCheckThreshold(decompressionCheckThreshold.value_or(-1));
    networkRequest.setSslConfiguration(sslConfiguration);
    for (const auto& [name, value] : request.headers) {
        const QByteArray earlier = networkRequest.rawHeader(name);
        networkRequest.setRawHeader(name, networkRequest.hasRawHeader(name)
                                              ? earlier + QByteArrayView(", ") + value
                                              : value);
    }
    return networkRequest;
}

// Header values end at a line break on the wire: one inside a value would add header fields.
void checkHeaderValues(const HTTPTransferRequest& request) {
    for (const auto& header : request.headers) {
        for (const QByteArray& text : {header.first, header.second}) {
            if (text.contains('\r') || text.contains('\n') || text.contains('\0')) {
                throw URLError(URLError::Code::badURL, request.url);
            }
        }
    }
}

// The request of the next hop: the same method, headers and body, except that a 303, and a 301
// or 302 answering a POST, turn into a GET without a body, as browsers do.
HTTPTransferRequest redirectedRequest(HTTPTransferRequest request, int statusCode,
                                      ChannelURL target) {
    request.url = std::move(target);
    const bool becomesGet =
        statusCode == 303 ? request.method != "HEAD"
                          : (statusCode == 301 || statusCode == 302) && request.method == "POST";
    if (becomesGet) {
        request.method = QByteArrayLiteral("GET");
        request.body.clear();
        request.headers.removeIf([](const auto& header) {
            return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0 ||
                   header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        });
    }
    return request;
}

// Runs the hops of one transfer on the library's signals. The coroutine sleeps on `wakeup_`,
// which the signal handlers wake through the event loop, so the coroutine never runs (nor ends
// and destroys a reply) inside one of the reply's own signals.
class TransferDriver final : public QObject {
public:
    TransferDriver(const HTTPTransferOptions& options, std::shared_ptr<HTTPBodySink> sink)
        : options_(options), sink_(std::move(sink)),
          sslConfiguration_(options.configuration.sslConfiguration()),
          manager_(new QNetworkAccessManager(this)) {
        if (options_.configuration.proxy) {
            manager_->setProxy(*options_.configuration.proxy);
        }
        // Connected on purpose and left unanswered: no credential is ever supplied.
        connect(manager_, &QNetworkAccessManager::authenticationRequired, this,
                [](QNetworkReply*, QAuthenticator*) {});
        connect(manager_, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                [](const QNetworkProxy&, QAuthenticator*) {});
        for (QTimer* timer : {&totalTimer_, &inactivityTimer_}) {
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, &TransferDriver::timeOut);
        }
        if (options_.totalTimeout) {
            totalTimer_.start(*options_.totalTimeout);
        }
    }

    ~TransferDriver() override { dropReply(); }

    void startHop(const HTTPTransferRequest& request) {
        dropReply();
        url_ = request.url;
        head_.reset();
        replyFinished_ = false;
        replyError_ = QNetworkReply::NoError;
        sslError_.reset();
        state_ = State::awaitingHead;
        wakeup_ = TaskWakeup();
        reply_ = send(request);
        if (options_.readBufferBytes) {
            reply_->setReadBufferSize(*options_.readBufferBytes);
        }
        connect(reply_, &QNetworkReply::metaDataChanged, this, &TransferDriver::headArrived);
        connect(reply_, &QNetworkReply::readyRead, this, &TransferDriver::bodyArrived);
        connect(reply_, &QNetworkReply::finished, this, &TransferDriver::replyFinished);
        connect(reply_, &QNetworkReply::errorOccurred, this, &TransferDriver::replyFailed);
        connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
            if (!sslError_ && !errors.isEmpty()) {
                sslError_ = errors.first(); // recorded only: the handshake fails as it should
            }
        });
        connect(reply_, &QNetworkReply::uploadProgress, this, &TransferDriver::restartInactivity);
        connect(reply_, &QNetworkReply::downloadProgress, this, &TransferDriver::restartInactivity);
        restartInactivity();
    }

    // Resumes once the hop has its head or has ended.
    TaskWakeup::Awaiter untilHeadOrEnd() { return wakeup_.wait(options_.cancellation); }

    // The head of the hop. Throws the recorded failure, or the mapped network error when the hop
    // ended without a head.
    HTTPResponseHead head() const {
        rethrowFailure();
        if (head_) {
            return *head_;
        }
        if (replyError_ == QNetworkReply::NoError) {
            throw URLError(URLError::Code::badServerResponse, url_);
        }
        throwNetworkError();
    }

    // Starts handing the body to the sink; returns whether the hop has ended already.
    bool readBody() {
        wakeup_ = TaskWakeup();
        state_ = State::readingBody;
        passBodyOn();
        if (state_ == State::readingBody && replyFinished_) {
            state_ = State::ended;
        }
        return state_ == State::ended;
    }

    TaskWakeup::Awaiter untilEnd() { return wakeup_.wait(options_.cancellation); }

    // Throws what ended the transfer early, or a network failure that is not just the report of
    // the response's own status.
    void checkCompleted(const HTTPResponseHead& head) const {
        rethrowFailure();
        if (replyError_ != QNetworkReply::NoError &&
            !isHTTPStatusReport(replyError_, head.statusCode)) {
            throwNetworkError();
        }
    }

private:
    enum class State { idle, awaitingHead, headArrived, readingBody, ended };

    QNetworkReply* send(const HTTPTransferRequest& request) {
        const QNetworkRequest hop =
            networkRequest(request, sslConfiguration_, options_.decompressionCheckThreshold);
        if (request.method == "GET" && request.body.isEmpty()) {
            return manager_->get(hop);
        }
        if (request.method == "POST") {
            return manager_->post(hop, request.body);
        }
        return manager_->sendCustomRequest(hop, request.method, request.body);
    }

    void headArrived() {
        restartInactivity();
        if (state_ != State::awaitingHead ||
            !reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            return;
        }
        readHead();
        state_ = State::headArrived;
        wake();
    }

    void readHead() {
        head_ =
            HTTPResponseHead{reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                             *url_, reply_->rawHeaderPairs()};
    }

    void bodyArrived() {
        restartInactivity();
        if (state_ == State::readingBody) {
            passBodyOn();
        }
    }

    void replyFinished() {
        replyFinished_ = true;
        replyError_ = reply_->error();
        switch (state_) {
        case State::awaitingHead:
            if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                readHead();
            }
            state_ = State::ended;
            wake();
            break;
        case State::readingBody:
            passBodyOn();
            if (state_ == State::readingBody) {
                state_ = State::ended;
                wake();
            }
            break;
        case State::idle:
        case State::headArrived:
        case State::ended:
            break; // the coroutine looks at replyFinished_ when it goes on
        }
    }

    // With a read buffer size set, the library may report a body it cannot inflate without ever
    // finishing the reply, so that failure ends the hop at once.
    void replyFailed(QNetworkReply::NetworkError error) {
        if (isUndecodableBody(error)) {
            replyError_ = error;
            fail(std::make_exception_ptr(URLError(URLError::Code::cannotDecodeContentData, url_)));
        }
    }

    void passBodyOn() {
        while (state_ == State::readingBody && reply_ && reply_->bytesAvailable() > 0) {
            const QByteArray bytes = reply_->read(bodyPieceBytes);
            try {
                sink_->append(bytes);
            } catch (...) {
                fail(std::current_exception());
            }
        }
    }

    void timeOut() { fail(std::make_exception_ptr(URLError(URLError::Code::timedOut, url_))); }

    // Ends the transfer with `failure` (the first one counts) and aborts the reply.
    void fail(std::exception_ptr failure) {
        if (!failure_) {
            failure_ = std::move(failure);
        }
        state_ = State::ended;
        totalTimer_.stop();
        inactivityTimer_.stop();
        dropReply();
        wake();
    }

    void restartInactivity() {
        if (options_.inactivityTimeout && state_ != State::ended) {
            inactivityTimer_.start(*options_.inactivityTimeout);
        }
    }

    void dropReply() {
        if (!reply_) {
            return;
        }
        reply_->disconnect(this);
        if (reply_->isRunning()) {
            reply_->abort();
        }
        reply_->deleteLater();
        reply_ = nullptr;
    }

    void wake() {
        QObject* context = QCoreApplication::instance();
        QMetaObject::invokeMethod(
            context != nullptr ? context : this, [wakeup = wakeup_]() mutable { wakeup.wake(); },
            Qt::QueuedConnection);
    }

    void rethrowFailure() const {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

    [[noreturn]] void throwNetworkError() const { throw URLError(networkErrorCode(), url_); }

    URLError::Code networkErrorCode() const {
        if (replyError_ == QNetworkReply::SslHandshakeFailedError && sslError_) {
            return urlErrorCode(*sslError_);
        }
        if (isUndecodableBody(replyError_)) {
            return URLError::Code::cannotDecodeContentData;
        }
        return urlErrorCode(replyError_);
    }

    // The library reports a compressed body it could not inflate, or refused to inflate further,
    // as content it does not know.
    bool isUndecodableBody(QNetworkReply::NetworkError error) const {
        return error == QNetworkReply::UnknownContentError && head_ &&
               head_->header("Content-Encoding") && !isHTTPStatusReport(error, head_->statusCode);
    }

    HTTPTransferOptions options_;
    std::shared_ptr<HTTPBodySink> sink_;
    QSslConfiguration sslConfiguration_;
    QNetworkAccessManager* manager_;
    QTimer totalTimer_;
    QTimer inactivityTimer_;
    QPointer<QNetworkReply> reply_;
    std::optional<ChannelURL> url_;
    State state_ = State::idle;
    std::optional<HTTPResponseHead> head_;
    bool replyFinished_ = false;
    QNetworkReply::NetworkError replyError_ = QNetworkReply::NoError;
    std::optional<QSslError> sslError_;
    std::exception_ptr failure_;
    TaskWakeup wakeup_;
};

} // namespace

std::chrono::milliseconds HTTPTransferOptions::timeoutFromSeconds(double seconds) {
    using namespace std::chrono;
    if (!(seconds >= 0.001)) {
        return milliseconds(1);
    }
    if (seconds >= duration_cast<duration<double>>(longestTimeout).count()) {
        return longestTimeout;
    }
    return milliseconds(std::llround(seconds * 1000));
}

QCoro::Task<HTTPResponseHead> performHTTPTransfer(HTTPTransferRequest request,
                                                  HTTPTransferOptions options,
                                                  std::shared_ptr<HTTPBodySink> sink) {
    throwIfCancelled(options.cancellation);
    checkHeaderValues(request);
    TransferDriver driver(options, sink);
    for (;;) {
        driver.startHop(request);
        co_await driver.untilHeadOrEnd();
        throwIfCancelled(options.cancellation);
        HTTPResponseHead head = driver.head();
        if (head.isRedirect() && options.redirectGuard) {
            const std::optional<ChannelURL> target = head.url.resolved(*head.header("Location"));
            if (options.redirectGuard(head, target) == HTTPRedirectDecision::follow) {
                if (!target) {
                    throw URLError(URLError::Code::badURL, head.url);
                }
                request = redirectedRequest(std::move(request), head.statusCode, *target);
                continue;
            }
        }
        if (!sink->begin(head)) {
            co_return head;
        }
        if (!driver.readBody()) {
            co_await driver.untilEnd();
            throwIfCancelled(options.cancellation);
        }
        driver.checkCompleted(head);
        co_return head;
    }
}

QCoro::Task<HTTPBufferedResponse> fetchHTTPResponse(HTTPTransferRequest request,
                                                    HTTPTransferOptions options,
                                                    HTTPBodyLimit limit,
                                                    HTTPMemoryBody::HeadCheck check) {
    auto body = std::make_shared<HTTPMemoryBody>(limit, std::move(check));
    HTTPResponseHead head =
        co_await performHTTPTransfer(std::move(request), std::move(options), body);
    co_return HTTPBufferedResponse{std::move(head), body->takeData()};
}

} // namespace orrisweave
