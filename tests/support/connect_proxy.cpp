/*
 * Each accepted client socket is handed to a tunnel, which reads the request head, records the
 * authority, and either refuses or connects to the target port on the local host. Once the target
 * has connected, data moves by signals: new bytes on one side, or drained bytes on the other,
 * trigger another copy. Tunnels are children of the proxy and list themselves in its set, which
 * they leave on destruction. The requested authorities sit behind a mutex; the rest of the state
 * has no lock and belongs to the proxy's thread.
 */
#include "tests/support/connect_proxy.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

namespace {

// Applies while the blank line that ends the head has not arrived; a client that exceeds it is
// dropped without an answer.
constexpr qsizetype maximumRequestHeadBytes = 16 * 1024;
// Neither side of a tunnel holds more than about this much.
constexpr qint64 tunnelBufferBytes = 256 * 1024;

} // namespace

// One client connection: reads its CONNECT request, then copies bytes both ways between the
// client and the target until either side closes.
class ConnectTestProxy::Tunnel final : public QObject {
public:
    // A tunnel ends itself once both sockets are unconnected, unless the proxy is destroyed first.
    Tunnel(ConnectTestProxy* proxy, QTcpSocket* client)
        : QObject(proxy), proxy_(proxy), client_(client), target_(new QTcpSocket(this)) {
        // The server is the socket's first parent, so this makes the socket live and die with the
        // tunnel.
        client_->setParent(this);
        proxy_->tunnels_.insert(this);
        connect(client_, &QTcpSocket::readyRead, this, &Tunnel::clientReadable);
        // Room in the client's write buffer may let through target bytes that an earlier pump left
        // behind.
        connect(client_, &QTcpSocket::bytesWritten, this, [this] { pump(target_, client_); });
        connect(client_, &QTcpSocket::disconnected, this, [this] { sideClosed(client_, target_); });
        connect(target_, &QTcpSocket::connected, this, &Tunnel::targetConnected);
        connect(target_, &QTcpSocket::readyRead, this, [this] { pump(target_, client_); });
        connect(target_, &QTcpSocket::bytesWritten, this, [this] { pump(client_, target_); });
        connect(target_, &QTcpSocket::disconnected, this, [this] { sideClosed(target_, client_); });
        connect(target_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (!open_) {
                refuse("502 Bad Gateway");
            }
        });
        // Bytes that arrived before readyRead was connected would raise no signal of their own, so
        // they are looked for once here.
        clientReadable();
    }

    ~Tunnel() override { proxy_->tunnels_.remove(this); }

private:
    void clientReadable() {
        if (open_) {
            pump(client_, target_);
            return;
        }
        if (requested_) {
            return; // waiting for the target; the rest stays in the client's buffer
        }
        // A head may come in several pieces, so they are gathered until the blank line appears.
        head_ += client_->readAll();
        const qsizetype end = head_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (head_.size() > maximumRequestHeadBytes) {
                client_->abort();
            }
            return;
        }
        const QList<QByteArray> requestLine = head_.left(head_.indexOf("\r\n")).split(' ');
        // For "CONNECT a:443 HTTP/1.1" and its blank line followed by "XY", end is 22 and the
        // bytes from 26 on, "XY", belong to the target.
        const QByteArray early = head_.mid(end + 4);
        head_.clear();
        if (requestLine.size() != 3 || requestLine[0] != "CONNECT") {
            refuse("403 Forbidden");
            return;
        }
        const QString authority = QString::fromLatin1(requestLine[1]);
        // Recorded ahead of the port check, so that refused ports are listed too; requests other
        // than CONNECT have already returned.
        proxy_->record(authority);
        if (!authority.endsWith(u":443"_s)) {
            refuse("403 Forbidden");
            return;
        }
        requested_ = true;
        pendingToTarget_ = early;
        if (proxy_->holding_) {
            held_ = true;
            return;
        }
        connectTarget();
    }

public:
    // Goes on with a CONNECT that was held.
    void release() {
        // Clearing the flag as it is read lets a second release do nothing; a client that has left
        // meanwhile gets no target connection.
        if (std::exchange(held_, false) && client_->state() == QAbstractSocket::ConnectedState) {
            connectTarget();
        }
    }

private:
    void connectTarget() {
        target_->setReadBufferSize(tunnelBufferBytes);
        target_->connectToHost(QHostAddress(QHostAddress::LocalHost), proxy_->targetPort_);
    }

    void targetConnected() {
        open_ = true;
        // A full read buffer makes Qt stop reading the socket, so the sender is slowed by TCP
        // itself.
        client_->setReadBufferSize(tunnelBufferBytes);
        client_->write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!pendingToTarget_.isEmpty()) {
            // These bytes came with the head and must precede whatever the client's buffer holds,
            // hence before the pump.
            target_->write(pendingToTarget_);
            pendingToTarget_.clear();
        }
        pump(client_, target_);
    }

    // Copies what `from` has to `to`, while `to` has room in its write buffer.
    void pump(QTcpSocket* from, QTcpSocket* to) {
        if (!open_) {
            return;
        }
        // Room is checked before a chunk is written, so the write buffer can pass 256 KiB by just
        // under one 64 KiB chunk.
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < tunnelBufferBytes &&
               to->state() == QAbstractSocket::ConnectedState) {
            to->write(from->read(64 * 1024));
        }
    }

    // `closed` has gone: what it sent still goes to `other`, which is then closed after it.
    void sideClosed(QTcpSocket* closed, QTcpSocket* other) {
        if (open_ && other->state() == QAbstractSocket::ConnectedState) {
            other->write(closed->readAll());
            // Pending writes are still sent before the socket disconnects.
            other->disconnectFromHost();
        } else if (other->state() != QAbstractSocket::UnconnectedState) {
            other->abort();
        }
        // After a refusal the target was never connected or has failed, so the client's disconnect
        // alone reaches this. Deletion is deferred because a socket's signal is still being
        // delivered.
        if (client_->state() == QAbstractSocket::UnconnectedState &&
            target_->state() == QAbstractSocket::UnconnectedState) {
            deleteLater();
        }
    }

    void refuse(const QByteArray& status) {
        client_->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client_->disconnectFromHost();
    }

    ConnectTestProxy* proxy_;
    QTcpSocket* client_;
    QTcpSocket* target_;
    QByteArray head_;
    QByteArray pendingToTarget_;
    bool requested_ = false;
    bool open_ = false;
    bool held_ = false;
};

ConnectTestProxy::ConnectTestProxy(quint16 targetPort)
    : server_(new QTcpServer(this)), targetPort_(targetPort) {
    connect(server_, &QTcpServer::newConnection, this, &ConnectTestProxy::acceptConnections);
    // Port 0 lets the system pick a free port, which is known only after listening.
    if (!server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        throw std::runtime_error("the test proxy cannot listen: " +
                                 server_->errorString().toStdString());
    }
    port_ = server_->serverPort();
}

ConnectTestProxy::~ConnectTestProxy() {
    server_->close();
    // Tunnels remove themselves from the set as they are deleted, hence the copy. Leaving them to
    // QObject's child cleanup would run their destructors after the set is gone.
    const QSet<Tunnel*> tunnels = tunnels_;
    qDeleteAll(tunnels);
}

void ConnectTestProxy::releaseConnections() {
    // Cleared first, so that a CONNECT arriving from now on goes straight through.
    holding_ = false;
    const QSet<Tunnel*> tunnels = tunnels_;
    for (Tunnel* tunnel : tunnels) {
        tunnel->release();
    }
}

QNetworkProxy ConnectTestProxy::networkProxy() const {
    return QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, port_);
}

QStringList ConnectTestProxy::requestedAuthorities() const {
    QMutexLocker locker(&logMutex_);
    return requested_;
}

void ConnectTestProxy::clearRequests() {
    QMutexLocker locker(&logMutex_);
    requested_.clear();
}

void ConnectTestProxy::acceptConnections() {
    // One signal may stand for several waiting connections.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        new Tunnel(this, socket);
    }
}

void ConnectTestProxy::record(const QString& authority) {
    QMutexLocker locker(&logMutex_);
    requested_.append(authority);
}

} // namespace orrisweave::test_support
