#pragma once

#include "core/model/channel_url.h"
#include "core/network/transfer_configuration.h"
#include "tests/support/test_certificates.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSslServer;

namespace orrisweave::test_support {

using TestHeaderList = QList<QPair<QByteArray, QByteArray>>;

// Waits until the threads that network access managers run their transfers on have ended (they
// finish a moment after their manager is deleted), at most `timeout`. A test program that ends
// before then would cut off their clean-up, which the leak checker reports.
void waitForNetworkThreadsToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// One request as the test server received it.
struct RecordedHTTPRequest {
    QByteArray method;
    QByteArray target; // path and query, as on the request line
    QByteArray path;   // the target without its query
    TestHeaderList headers;
    QByteArray body;

    // The first value of the header `name` (any letter case); none when it was not sent.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // How many times the header `name` was sent.
    qsizetype headerCount(QByteArrayView name) const;
    // The names of the headers sent, in order, less those the network library adds to every
    // request by itself (Host, Connection, Accept-Encoding, Accept-Language, User-Agent and a
    // body's Content-Length): what the client asked for.
    QList<QByteArray> clientHeaderNames() const;
};

// How a scripted body is delimited on the wire.
enum class TestBodyFraming {
    contentLength, // a Content-Length header (the body's length unless `declaredLength` says else)
    chunked,       // Transfer-Encoding: chunked, one chunk per piece
    untilClose,    // no length at all: the body ends when the server closes the connection
};

// Holds back the heads of the responses that carry it until the test opens it, so that a test can
// let an answer go exactly when what it checks first has happened. Main thread only.
class TestResponseGate final : public QObject {
    Q_OBJECT

public:
    bool isOpen() const { return open_; }
    // Lets every held response go; responses that come later are not held.
    void open();

Q_SIGNALS:
    void opened();

private:
    bool open_ = false;
};

// What the server answers to one request. Every response closes its connection at the end
// ("Connection: close"), so each request of a client arrives on a connection of its own.
struct TestHTTPResponse {
    int status = 200;
    TestHeaderList headers; // sent in this order, after the status line
    QByteArray body;
    TestBodyFraming framing = TestBodyFraming::contentLength;
    // The body goes out this many times in a row: a large body that is not held in memory.
    qsizetype bodyRepetitions = 1;
    // The Content-Length to declare in place of the body's real length (a false one, or one
    // that is larger than what is then sent).
    std::optional<QByteArray> declaredLength;
    // The body goes out in pieces of `pieceSize` bytes, `pieceDelay` apart (no delay: as fast
    // as the connection takes them).
    qsizetype pieceSize = 64 * 1024;
    std::chrono::milliseconds pieceDelay{0};
    // After this many body bytes the server sends nothing more but keeps the connection open.
    std::optional<qsizetype> stallAfterBytes;
    // The server reads the request and then never answers (the connection stays open).
    bool stallBeforeHead = false;
    // The server reads the request and answers once this gate is open.
    std::shared_ptr<TestResponseGate> heldUntil;

    static TestHTTPResponse withBody(int status, QByteArray body);
    // A redirect with the given status and Location.
    static TestHTTPResponse redirect(int status, QByteArray location);
    // Adds a header (after those already set) and returns this response.
    TestHTTPResponse& withHeader(QByteArray name, QByteArray value);
};

// A real HTTPS server on a loopback address and a free port, run by the test's own event loop
// (it answers while the test waits in runTask or spinEventLoopUntil). Requests are routed by
// path to handlers that script the response; every request is logged first. Its certificate
// comes from the test certificate authority, which `clientConfiguration` makes the client trust.
class HTTPSTestServer final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<TestHTTPResponse(const RecordedHTTPRequest&)>;

    // Listens on 127.0.0.1 with the shared authority's loopback identity.
    HTTPSTestServer();
    // Listens on `address` with an identity that `authority` issued. Throws std::runtime_error
    // when it cannot listen.
    HTTPSTestServer(const TestCertificateAuthority& authority, const TestIdentity& identity,
                    const QHostAddress& address);
    // Also waits for the clients' network threads to end (waitForNetworkThreadsToEnd).
    ~HTTPSTestServer() override;

    quint16 port() const { return port_; }
    // "https://127.0.0.1:<port>" (or the address listened on).
    QString origin() const;
    // origin() followed by `pathAndQuery` (which starts with "/").
    QString urlText(QStringView pathAndQuery) const;
    // The same with another host name for this server, e.g. "localhost".
    QString urlText(QStringView host, QStringView pathAndQuery) const;
    ChannelURL url(QStringView pathAndQuery) const;

    // A client configuration that trusts the test authority; verification stays on.
    ChannelTransferConfiguration clientConfiguration() const;

    // Answers requests for `path` (exact, without the query) with the handler's response.
    // Handlers run on the server's thread (the test's), once the whole request has arrived.
    void route(const QByteArray& path, Handler handler);
    void route(const QByteArray& path, TestHTTPResponse response);
    // Answers requests of unrouted paths; the default answers 404 with an empty body.
    void setFallback(Handler handler);

    // Every request received so far, in order of arrival. Safe to call from any thread.
    QList<RecordedHTTPRequest> requests() const;
    qsizetype requestCount() const;
    // The last request received for `path`; none when there was none.
    std::optional<RecordedHTTPRequest> lastRequest(const QByteArray& path) const;
    void clearRequests();
    // Connections currently open, stalled ones included.
    qsizetype openConnectionCount() const;

private:
    class Connection;

    void acceptConnections();
    TestHTTPResponse respond(const RecordedHTTPRequest& request);

    QSslServer* server_ = nullptr;
    QHostAddress address_;
    quint16 port_ = 0;
    QSslCertificate authority_;
    QHash<QByteArray, Handler> routes_;
    Handler fallback_;
    mutable QMutex logMutex_;
    QList<RecordedHTTPRequest> log_;
    QSet<Connection*> connections_;
};

} // namespace orrisweave::test_support
