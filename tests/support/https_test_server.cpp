/*
 * Runs a scripted HTTPS server inside the test's event loop. The listening socket hands over
 * encrypted sockets, and a Connection gathers bytes from its socket until one whole request is
 * there, passes it to respond() and writes the returned response, driven by socket and timer
 * signals. The log is guarded by a mutex; the routes, the fallback and the set of connections have
 * no lock and belong to the server's thread. Connections add and remove themselves in that set, so
 * it must outlive them.
 */
#include "tests/support/https_test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

namespace {

// Requests larger than this are answered by closing the connection.
constexpr qsizetype maximumRequestHeadBytes = 64 * 1024;
// Compared with the declared Content-Length, not with the bytes received, so a larger body is
// refused without waiting for it. Exactly 67,108,864 bytes still pass.
constexpr qsizetype maximumRequestBodyBytes = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // An unlisted status still gets a phrase, so the status line keeps its three parts: 418
        // gives "HTTP/1.1 418 Status".
        return "Status";
    }
}

// Lets sendHead() leave out a header that the script has set itself, in whatever letter case, so
// that it is not sent twice.
bool hasHeader(const TestHeaderList& headers, QByteArrayView name) {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Whether a thread of this process has the name Qt gives the network access threads (the
// kernel keeps the first 15 bytes of a thread's name).
bool networkThreadRuns() {
    // Linux lists the threads of the process here as directories, each with the thread's name in
    // its `comm` file. Without /proc the list is empty and the answer is false.
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + u"/comm"_s));
        // The file ends with a line feed after the name, so only the start is compared. A thread
        // that has ended since the listing fails to open and is passed over.
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccessM")) {
            return true;
        }
    }
    return false;
}

} // namespace

void waitForNetworkThreadsToEnd(std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    // Blocks the calling thread, and returns without sleeping when no such thread runs. Running
    // out of time is not reported to the caller.
    while (networkThreadRuns() && !deadline.hasExpired()) {
        QThread::msleep(1);
    }
}

std::optional<QByteArray> RecordedHTTPRequest::header(QByteArrayView name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

qsizetype RecordedHTTPRequest::headerCount(QByteArrayView name) const {
    qsizetype count = 0;
    for (const auto& header : headers) {
        count += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return count;
}

QList<QByteArray> RecordedHTTPRequest::clientHeaderNames() const {
    // These names are dropped even when the client set them itself, so a test of a custom
    // User-Agent has to use header() instead.
    static const QByteArrayView libraryHeaders[] = {
        "Host", "Connection", "Accept-Encoding", "Accept-Language", "User-Agent", "Content-Length",
    };
    QList<QByteArray> names;
    for (const auto& header : headers) {
        const bool fromLibrary =
            std::any_of(std::begin(libraryHeaders), std::end(libraryHeaders), [&](auto name) {
                return header.first.compare(name, Qt::CaseInsensitive) == 0;
            });
        if (!fromLibrary) {
            names.append(header.first);
        }
    }
    return names;
}

void TestResponseGate::open() {
    if (!open_) {
        // Set before the signal, so a slot that asks isOpen() already sees true. Opening a second
        // time emits nothing.
        open_ = true;
        Q_EMIT opened();
    }
}

TestHTTPResponse TestHTTPResponse::withBody(int status, QByteArray body) {
    TestHTTPResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

TestHTTPResponse TestHTTPResponse::redirect(int status, QByteArray location) {
    TestHTTPResponse response;
    response.status = status;
    // The body stays empty and the framing stays contentLength, so a redirect goes out with
    // "Content-Length: 0".
    response.headers.append({"Location", std::move(location)});
    return response;
}

TestHTTPResponse& TestHTTPResponse::withHeader(QByteArray name, QByteArray value) {
    // Appends without looking for the name: two calls with "Set-Cookie" send two such lines.
    headers.append({std::move(name), std::move(value)});
    return *this;
}

// One accepted connection: reads one request, logs it, writes the scripted response, closes.
class HTTPSTestServer::Connection final : public QObject {
public:
    Connection(HTTPSTestServer* server, QSslSocket* socket)
        : QObject(server), server_(server), socket_(socket) {
        // Takes the socket over from the QSslServer, so that deleting this object also deletes the
        // socket.
        socket_->setParent(this);
        server_->connections_.insert(this);
        connect(socket_, &QSslSocket::readyRead, this, &Connection::readRequest);
        // Encrypted bytes wait in a buffer of their own: both must drain before more is sent.
        const auto sendMore = [this] {
            // A paced body is left to the timer alone; a piece for each drained buffer would undo
            // the delay.
            if (response_.pieceDelay.count() == 0) {
                sendPieces();
            }
        };
        connect(socket_, &QSslSocket::bytesWritten, this, sendMore);
        connect(socket_, &QSslSocket::encryptedBytesWritten, this, sendMore);
        connect(socket_, &QSslSocket::disconnected, this, &Connection::close);
        pieceTimer_.setSingleShot(true);
        connect(&pieceTimer_, &QTimer::timeout, this, &Connection::sendPieces);
        // The request may have arrived before readyRead was connected, and then no further signal
        // need come. With nothing to read the call does no harm.
        readRequest();
    }

    ~Connection() override { server_->connections_.remove(this); }

private:
    // Runs for each batch of bytes and goes on where it stopped: request_ is empty until the head
    // is complete, and buffer_ keeps the bytes not yet used. If a 10-byte body brings 4 bytes
    // along with the head, the first call stores the head and returns; the call that raises
    // buffer_ to 10 bytes answers.
    void readRequest() {
        if (answered_) {
            socket_->readAll(); // nothing more is read from this connection
            return;
        }
        buffer_ += socket_->readAll();
        if (!request_) {
            const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (buffer_.size() > maximumRequestHeadBytes) {
                    socket_->abort();
                }
                return;
            }
            request_ = parseHead(buffer_.left(headEnd));
            // The four bytes of the blank line go too, so buffer_ now begins at the first byte of
            // the body.
            buffer_.remove(0, headEnd + 4);
            if (!request_) {
                socket_->abort();
                return;
            }
        }
        // A missing or unreadable length counts as 0, and the request is then answered as soon as
        // its head is complete.
        const qsizetype length = request_->header("Content-Length").value_or("0").toLongLong();
        if (length < 0 || length > maximumRequestBodyBytes) {
            socket_->abort();
            return;
        }
        if (buffer_.size() < length) {
            return;
        }
        request_->body = buffer_.left(length);
        // Set before the handler runs: should a handler spin an event loop, bytes arriving
        // meanwhile cannot have the request answered twice.
        answered_ = true;
        answer(server_->respond(*request_));
    }

    static std::optional<RecordedHTTPRequest> parseHead(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // "GET /a?b=1 HTTP/1.1" gives the method GET, the target /a?b=1 and the path /a. The
        // version has to be present but is not looked at.
        if (requestLine.size() != 3) {
            return std::nullopt;
        }
        RecordedHTTPRequest request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        const qsizetype query = request.target.indexOf('?');
        request.path = query < 0 ? request.target : request.target.left(query);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            // The last line has no carriage return, because the head was cut just before the one
            // that ends it.
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                return std::nullopt;
            }
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        return request;
    }

    void answer(TestHTTPResponse response) {
        response_ = std::move(response);
        // Takes precedence over the gate. headSent_ stays false, which keeps sendPieces() quiet
        // for as long as the connection lasts.
        if (response_.stallBeforeHead) {
            return;
        }
        if (response_.heldUntil && !response_.heldUntil->isOpen()) {
            // response_ shares ownership of the gate, so the gate lives as long as this
            // connection. If the client leaves first, deleting this object drops the signal
            // connection.
            connect(response_.heldUntil.get(), &TestResponseGate::opened, this,
                    &Connection::sendHead, Qt::SingleShotConnection);
            return;
        }
        sendHead();
    }

    void sendHead() {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response_.status) + ' ' +
                          reasonPhrase(response_.status) + "\r\n";
        for (const auto& [name, value] : response_.headers) {
            head += name + ": " + value + "\r\n";
        }
        // A header from the script wins over `declaredLength`, which wins over the real length: a
        // 3-byte body sent 4 times declares 12 unless told otherwise. With untilClose neither
        // length nor encoding is added here.
        if (response_.framing == TestBodyFraming::contentLength &&
            !hasHeader(response_.headers, "Content-Length")) {
            head += "Content-Length: " +
                    response_.declaredLength.value_or(QByteArray::number(bodyLength())) + "\r\n";
        }
        if (response_.framing == TestBodyFraming::chunked &&
            !hasHeader(response_.headers, "Transfer-Encoding")) {
            head += "Transfer-Encoding: chunked\r\n";
        }
        if (!hasHeader(response_.headers, "Connection")) {
            head += "Connection: close\r\n";
        }
        head += "\r\n";
        socket_->write(head);
        headSent_ = true;
        sendPieces();
    }

    // Writes the next pieces: one per timer tick when paced, otherwise while the socket's
    // buffers are short (more follow as they drain).
    void sendPieces() {
        // Socket signals can come before there is a head to follow, and again after the end of the
        // body has been written.
        if (!headSent_ || finished_) {
            return;
        }
        const qsizetype length = bodyLength();
        const qsizetype end =
            std::min<qsizetype>(length, response_.stallAfterBytes.value_or(length));
        // A size of 0 or less counts as 1; otherwise the buffer limit in the loop would be 0 and
        // nothing would be sent.
        const qsizetype pieceSize = std::max<qsizetype>(1, response_.pieceSize);
        // Keeps about four pieces waiting at most, 256 KiB at the default size, so a large
        // repeated body does not pile up in memory.
        while (sent_ < end &&
               socket_->bytesToWrite() + socket_->encryptedBytesToWrite() < 4 * pieceSize) {
            // sent_ counts over all repetitions, `offset` within one copy, and no piece spans two
            // copies: 10 bytes sent twice in pieces of 4 go out as 4, 4, 2, 4, 4, 2. An empty body
            // never enters the loop, so the division is by at least 1.
            const qsizetype offset = sent_ % response_.body.size();
            const QByteArray piece = response_.body.mid(
                offset, std::min({pieceSize, end - sent_, response_.body.size() - offset}));
            sent_ += piece.size();
            if (response_.framing == TestBodyFraming::chunked) {
                // Chunk sizes are hexadecimal: a piece of 100 bytes is announced as 64.
                socket_->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            } else {
                socket_->write(piece);
            }
            if (response_.pieceDelay.count() > 0) {
                // After the last piece no tick is needed, since control falls through to the
                // closing steps.
                if (sent_ < end) {
                    pieceTimer_.start(response_.pieceDelay);
                }
                break;
            }
        }
        if (response_.pieceDelay.count() > 0 && sent_ < end && !pieceTimer_.isActive()) {
            // Paced, and the buffers (the head, say) were too full for a piece: the next tick
            // tries again, since paced pieces do not follow the buffers draining.
            pieceTimer_.start(response_.pieceDelay);
        }
        // A stall limit beyond the body's end still counts: the whole body goes out, but the
        // connection stays open.
        if (sent_ < length || response_.stallAfterBytes.has_value()) {
            return; // more to come, or stalled for good
        }
        // Set before the last writes, since their signals lead back here and would end the body a
        // second time. In chunked framing a chunk of size zero marks that end.
        finished_ = true;
        if (response_.framing == TestBodyFraming::chunked) {
            socket_->write("0\r\n\r\n");
        }
        socket_->disconnectFromHost(); // after what is buffered has been written
    }

    qsizetype bodyLength() const {
        return response_.body.size() * std::max<qsizetype>(0, response_.bodyRepetitions);
    }

    void close() {
        pieceTimer_.stop();
        // The socket is still emitting its signal, and an abort() in readRequest() can lead here
        // while that function runs, so deletion waits for the event loop.
        deleteLater();
    }

    HTTPSTestServer* server_;
    QSslSocket* socket_;
    QByteArray buffer_;
    std::optional<RecordedHTTPRequest> request_;
    bool answered_ = false;
    bool headSent_ = false;
    bool finished_ = false;
    TestHTTPResponse response_;
    // Body bytes handed to the socket so far, without chunk sizes and line ends.
    qsizetype sent_ = 0;
    QTimer pieceTimer_;
};

HTTPSTestServer::HTTPSTestServer()
    : HTTPSTestServer(TestCertificateAuthority::shared(),
                      TestCertificateAuthority::shared().loopbackServerIdentity(),
                      QHostAddress(QHostAddress::LocalHost)) {}

HTTPSTestServer::HTTPSTestServer(const TestCertificateAuthority& authority,
                                 const TestIdentity& identity, const QHostAddress& address)
    : server_(new QSslServer(this)), address_(address), authority_(authority.certificate()) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.privateKey);
    // Asks clients for no certificate; how a client checks this server is not affected.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    server_->setSslConfiguration(configuration);
    // QSslServer announces a socket once its TLS handshake is done, so a Connection starts with
    // decrypted request bytes.
    connect(server_, &QSslServer::pendingConnectionAvailable, this,
            &HTTPSTestServer::acceptConnections);
    // Port 0 lets the system pick a free port, so port_ can be read only after this succeeds.
    if (!server_->listen(address_, 0)) {
        throw std::runtime_error("the test server cannot listen: " +
                                 server_->errorString().toStdString());
    }
    port_ = server_->serverPort();
    fallback_ = [](const RecordedHTTPRequest&) { return TestHTTPResponse::withBody(404, {}); };
}

HTTPSTestServer::~HTTPSTestServer() {
    server_->close();
    // Stalled connections are cut here, while the set they remove themselves from still exists.
    const QSet<Connection*> connections = connections_;
    qDeleteAll(connections);
    // A network thread that keeps running costs the full default timeout, so clients should be
    // destroyed before the server.
    waitForNetworkThreadsToEnd();
}

QString HTTPSTestServer::origin() const {
    const QString host = address_.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address_.toString() + u']'
                             : address_.toString();
    return u"https://"_s + host + u':' + QString::number(port_);
}

QString HTTPSTestServer::urlText(QStringView pathAndQuery) const {
    return origin() + pathAndQuery;
}

QString HTTPSTestServer::urlText(QStringView host, QStringView pathAndQuery) const {
    return u"https://"_s + host + u':' + QString::number(port_) + pathAndQuery;
}

ChannelURL HTTPSTestServer::url(QStringView pathAndQuery) const {
    std::optional<ChannelURL> url = ChannelURL::parse(urlText(pathAndQuery));
    if (!url) {
        throw std::invalid_argument("not an address: " + urlText(pathAndQuery).toStdString());
    }
    return *url;
}

ChannelTransferConfiguration HTTPSTestServer::clientConfiguration() const {
    ChannelTransferConfiguration configuration;
    configuration.additionalTrustedCertificates = {authority_};
    return configuration;
}

void HTTPSTestServer::route(const QByteArray& path, Handler handler) {
    // A later route for the same path replaces the earlier one.
    routes_.insert(path, std::move(handler));
}

void HTTPSTestServer::route(const QByteArray& path, TestHTTPResponse response) {
    // Each request gets a copy of the response, but copies share the `heldUntil` gate, so opening
    // it once releases them all.
    route(path, [response](const RecordedHTTPRequest&) { return response; });
}

void HTTPSTestServer::setFallback(Handler handler) {
    fallback_ = std::move(handler);
}

QList<RecordedHTTPRequest> HTTPSTestServer::requests() const {
    QMutexLocker locker(&logMutex_);
    return log_;
}

qsizetype HTTPSTestServer::requestCount() const {
    QMutexLocker locker(&logMutex_);
    return log_.size();
}

std::optional<RecordedHTTPRequest> HTTPSTestServer::lastRequest(const QByteArray& path) const {
    QMutexLocker locker(&logMutex_);
    for (auto request = log_.crbegin(); request != log_.crend(); ++request) {
        if (request->path == path) {
            return *request;
        }
    }
    return std::nullopt;
}

void HTTPSTestServer::clearRequests() {
    QMutexLocker locker(&logMutex_);
    log_.clear();
}

qsizetype HTTPSTestServer::openConnectionCount() const {
    return connections_.size();
}

void HTTPSTestServer::acceptConnections() {
    while (server_->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection());
        if (socket != nullptr) {
            // Owned by the server as its parent, and deletes itself earlier when its socket
            // disconnects.
            new Connection(this, socket);
        }
    }
}

TestHTTPResponse HTTPSTestServer::respond(const RecordedHTTPRequest& request) {
    {
        // The lock ends with this block, before the handler runs, so a handler may call requests()
        // without a deadlock and finds its own request there.
        QMutexLocker locker(&logMutex_);
        log_.append(request);
    }
    const auto route = routes_.constFind(request.path);
    return route != routes_.cend() ? (*route)(request) : fallback_(request);
}

} // namespace orrisweave::test_support
