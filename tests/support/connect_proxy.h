#pragma once

#include <QList>
#include <QMutex>
#include <QNetworkProxy>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QTcpServer;

namespace orrisweave::test_support {

// An HTTP proxy on 127.0.0.1 that answers every CONNECT for port 443, whatever host it names,
// with a tunnel to one port of this machine (the HTTPS test server). A client given this proxy
// reaches public-looking names (files.example.com) without resolving them: the name goes to the
// proxy, which never looks it up and never connects anywhere but to that port. Other requests,
// and CONNECT to other ports, are answered 403. Runs on the test's event loop; the tunnels pass
// bytes on with bounded buffers, so a large body does not pile up in memory.
class ConnectTestProxy final : public QObject {
    Q_OBJECT

public:
    // Tunnels to 127.0.0.1:`targetPort`. Throws std::runtime_error when it cannot listen.
    explicit ConnectTestProxy(quint16 targetPort);
    ~ConnectTestProxy() override;

    quint16 port() const { return port_; }
    // The proxy setting for a client (QNetworkProxy::HttpProxy on 127.0.0.1:port()).
    QNetworkProxy networkProxy() const;

    // The authority ("host:port") of every CONNECT received, in order of arrival, refused ones
    // included. Safe to call from any thread.
    QStringList requestedAuthorities() const;
    void clearRequests();
    // Tunnels currently open.
    qsizetype openTunnelCount() const { return tunnels_.size(); }
    // While held, a CONNECT is recorded and then waits, unanswered, until released: the client
    // sees a server that has not answered yet.
    void holdConnections() { holding_ = true; }
    void releaseConnections();

private:
    class Tunnel;

    void acceptConnections();
    void record(const QString& authority);

    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    quint16 targetPort_ = 0;
    mutable QMutex logMutex_;
    QStringList requested_;
    QSet<Tunnel*> tunnels_;
    bool holding_ = false;
};

} // namespace orrisweave::test_support
