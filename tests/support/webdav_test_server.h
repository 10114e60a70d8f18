#pragma once

#include "core/network/transfer_configuration.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace orrisweave::test_support {

// A real WebDAV server for sync tests: Debian's Apache httpd with mod_dav and mod_dav_fs, or
// lighttpd with mod_webdav, run from a configuration of its own in a temporary folder, over HTTPS
// on 127.0.0.1 with a certificate of the test authority, behind basic authentication. The
// collection lives at "/dav/" and is backed by an ordinary folder that tests may look into or
// change.
class WebDAVTestServer final {
public:
    enum class Kind { apache, lighttpd };

    // Starts the server; throws std::runtime_error when it does not come up within 15 s.
    explicit WebDAVTestServer(QString userName = QStringLiteral("reader"),
                              QString password = QStringLiteral("correct horse"));
    explicit WebDAVTestServer(Kind kind, QString userName = QStringLiteral("reader"),
                              QString password = QStringLiteral("correct horse"));
    ~WebDAVTestServer();
    WebDAVTestServer(const WebDAVTestServer&) = delete;
    WebDAVTestServer& operator=(const WebDAVTestServer&) = delete;

    // Whether Apache (or the server of `kind`, with its modules) is installed here.
    static bool isAvailable(Kind kind = Kind::apache);
    Kind kind() const { return kind_; }

    const QString& userName() const { return userName_; }
    const QString& password() const { return password_; }
    // Changes the user's password on the server, as its owner would; requests with the former one
    // are refused (401) from then on.
    void setPassword(QString password);
    quint16 port() const { return port_; }
    // "https://127.0.0.1:<port>/dav/".
    QString collectionURL() const;
    // The folder behind the collection.
    QString collectionFolder() const;
    // A client configuration that trusts the test authority; verification stays on.
    ChannelTransferConfiguration clientConfiguration() const;

    // The methods of the requests answered so far, in order (from the server's access log).
    QStringList requestMethods() const;

    // Stops the server (the port then refuses connections) and starts it again on the same port
    // with the same files.
    void stop();
    void start();

private:
    void writeConfiguration();
    void writeUserFile();
    void writeApacheConfiguration(const QString& root);
    void writeLighttpdConfiguration(const QString& root);
    QString logFile(const QString& name) const;

    Kind kind_ = Kind::apache;
    QString userName_;
    QString password_;
    quint16 port_ = 0;
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<QProcess> process_;
};

} // namespace orrisweave::test_support
