/*
 * Runs a real Apache or lighttpd as a child process, serving a WebDAV folder over HTTPS on
 * loopback. The constructor picks a port, prepares the folders, writes certificate, user file and
 * configuration, and then starts the server; this order matters, as the configuration names the
 * port and the server reads the files. Stopping and starting again reuse the same port and files.
 * What the server did is read back from its logs in the temporary folder.
 */
#include "tests/support/webdav_test_server.h"

#include "tests/support/test_certificates.h"
#include "tests/support/test_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {
namespace {

const QString apacheBinary = u"/usr/sbin/apache2"_s;
const QString moduleFolder = u"/usr/lib/apache2/modules/"_s;
const QString lighttpdBinary = u"/usr/sbin/lighttpd"_s;
const QString lighttpdModuleFolder = u"/usr/lib/lighttpd/"_s;

// Port 0 lets the system choose a free one. The probe stops listening on return, as the server has
// to bind the port itself.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    return probe.serverPort();
}

// A plain TCP connection without a TLS handshake: it shows that something listens, not that
// requests succeed.
bool acceptsConnections(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// Apache's children drop root for an unprivileged user, which must own what they write.
void handOverToServerUser(const QString& path) {
    // Without root the server keeps the test's own user, who already owns the folders.
    if (geteuid() != 0) {
        return;
    }
    const passwd* user = getpwnam("www-data");
    if (user == nullptr ||
        chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("cannot hand the WebDAV folder to www-data");
    }
}

} // namespace

WebDAVTestServer::WebDAVTestServer(QString userName, QString password)
    : WebDAVTestServer(Kind::apache, std::move(userName), std::move(password)) {}

WebDAVTestServer::WebDAVTestServer(Kind kind, QString userName, QString password)
    : kind_(kind), userName_(std::move(userName)), password_(std::move(password)),
      root_(std::make_unique<QTemporaryDir>()) {
    if (!root_->isValid()) {
        throw std::runtime_error("cannot make a folder for the WebDAV server");
    }
    port_ = freeLoopbackPort();
    // The server's unprivileged children must reach the folders and read the user file.
    QFile::setPermissions(root_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ExeGroup | QFile::ExeOther);
    QDir(root_->path()).mkpath(u"www/dav"_s);
    QDir(root_->path()).mkpath(u"run"_s);
    handOverToServerUser(root_->filePath(u"www/dav"_s));
    handOverToServerUser(root_->filePath(u"run"_s));
    writeConfiguration();
    start();
}

WebDAVTestServer::~WebDAVTestServer() {
    // Ends the server before the members go, so that it no longer uses the folder when that is
    // deleted.
    stop();
}

bool WebDAVTestServer::isAvailable(Kind kind) {
    if (kind == Kind::lighttpd) {
        return QFileInfo(lighttpdBinary).isExecutable() &&
               QFileInfo(lighttpdModuleFolder + u"mod_webdav.so"_s).exists() &&
               QFileInfo(lighttpdModuleFolder + u"mod_openssl.so"_s).exists();
    }
    return QFileInfo(apacheBinary).isExecutable() &&
           QFileInfo(moduleFolder + u"mod_dav_fs.so"_s).exists();
}

QString WebDAVTestServer::collectionURL() const {
    return u"https://127.0.0.1:%1/dav/"_s.arg(port_);
}

QString WebDAVTestServer::collectionFolder() const {
    return root_->filePath(u"www/dav"_s);
}

ChannelTransferConfiguration WebDAVTestServer::clientConfiguration() const {
    ChannelTransferConfiguration configuration;
    // This must be the shared authority, since it signed the certificate that writeConfiguration
    // installs; one made afresh would not match.
    configuration.additionalTrustedCertificates = {
        TestCertificateAuthority::shared().certificate()};
    return configuration;
}

void WebDAVTestServer::writeConfiguration() {
    const TestIdentity& identity = TestCertificateAuthority::shared().loopbackServerIdentity();
    writeTestFile(root_->filePath(u"server.crt"_s), identity.certificate.toPem());
    // toPem() without a passphrase writes the key unencrypted, so the server can start without
    // asking for one.
    writeTestFile(root_->filePath(u"server.key"_s), identity.privateKey.toPem());
    writeUserFile();
    if (kind_ == Kind::lighttpd) {
        writeLighttpdConfiguration(root_->path());
    } else {
        writeApacheConfiguration(root_->path());
    }
}

// Read again by the server for every request.
void WebDAVTestServer::writeUserFile() {
    // authn_file reads "{SHA}" followed by the Base64 of the password's SHA-1.
    const QByteArray digest =
        QCryptographicHash::hash(password_.toUtf8(), QCryptographicHash::Sha1).toBase64();
    // For "reader" the line is "reader:{SHA}" and 28 characters, the Base64 of a 20-byte digest.
    writeTestFile(root_->filePath(u"users"_s), userName_.toUtf8() + ":{SHA}" + digest + "\n");
}

void WebDAVTestServer::setPassword(QString password) {
    // Stored first, because writeUserFile hashes the field.
    password_ = std::move(password);
    writeUserFile();
}

void WebDAVTestServer::writeLighttpdConfiguration(const QString& root) {
    QString configuration;
    configuration += u"server.modules = (\"mod_openssl\", \"mod_auth\", \"mod_authn_file\", "
                     u"\"mod_webdav\", \"mod_accesslog\")\n"_s;
    configuration += u"server.document-root = \"%1/www\"\n"_s.arg(root);
    configuration += u"server.bind = \"127.0.0.1\"\nserver.port = %1\n"_s.arg(port_);
    // lighttpd opens its logs after it gave up root: in the folder the server's user owns.
    configuration += u"server.errorlog = \"%1/run/error.log\"\n"_s.arg(root);
    // arg() fills in "%1" and leaves "%m" to the server, which logs just the method, one request a
    // line, as requestMethods expects.
    configuration +=
        u"accesslog.filename = \"%1/run/access.log\"\naccesslog.format = \"%m\"\n"_s.arg(root);
    // Only root can switch to another user, so the setting is left out otherwise.
    if (geteuid() == 0) {
        configuration += u"server.username = \"www-data\"\nserver.groupname = \"www-data\"\n"_s;
    }
    configuration += u"ssl.engine = \"enable\"\n"_s;
    configuration +=
        u"ssl.pemfile = \"%1/server.crt\"\nssl.privkey = \"%1/server.key\"\n"_s.arg(root);
    configuration += u"auth.backend = \"htpasswd\"\n"_s;
    configuration += u"auth.backend.htpasswd.userfile = \"%1/users\"\n"_s.arg(root);
    configuration += u"auth.require = ( \"/dav/\" => ( \"method\" => \"basic\", "
                     u"\"realm\" => \"Orrisweave test\", \"require\" => \"valid-user\" ) )\n"_s;
    // Matches "/dav" and "/dav/a.json" but not "/davos".
    configuration += u"$HTTP[\"url\"] =~ \"^/dav($|/)\" {\n  webdav.activate = \"enable\"\n}\n"_s;
    writeTestFile(root_->filePath(u"lighttpd.conf"_s), configuration.toUtf8());
}

void WebDAVTestServer::writeApacheConfiguration(const QString& root) {
    QStringList modules = {u"mpm_event"_s,  u"authz_core"_s, u"authz_user"_s, u"authn_core"_s,
                           u"authn_file"_s, u"auth_basic"_s, u"dav"_s,        u"dav_fs"_s,
                           u"ssl"_s,        u"alias"_s};
    QString configuration;
    for (const QString& module : modules) {
        // "dav" gives "LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so".
        configuration += u"LoadModule %1_module %2mod_%1.so\n"_s.arg(module, moduleFolder);
    }
    configuration += u"ServerName localhost\n"_s;
    configuration += u"ServerRoot \"%1\"\n"_s.arg(root);
    configuration += u"DefaultRuntimeDir \"%1/run\"\n"_s.arg(root);
    configuration += u"PidFile \"%1/run/httpd.pid\"\n"_s.arg(root);
    // Apache opens its logs while still root, so they can lie outside the folder handed to its
    // user. logFile relies on this place.
    configuration += u"ErrorLog \"%1/error.log\"\n"_s.arg(root);
    configuration += u"LogLevel warn\n"_s;
    configuration += u"CustomLog \"%1/access.log\" \"%m\"\n"_s.arg(root);
    if (geteuid() == 0) {
        configuration += u"User www-data\nGroup www-data\n"_s;
    }
    configuration += u"Listen 127.0.0.1:%1\n"_s.arg(port_);
    // The numbers belong together: 2 processes of 8 threads make the 16 workers.
    configuration += u"StartServers 1\nServerLimit 2\nThreadsPerChild 8\nMaxRequestWorkers 16\n"_s;
    configuration += u"DocumentRoot \"%1/www\"\n"_s.arg(root);
    // The children write the lock database, so it lies in the folder they own.
    configuration += u"DavLockDB \"%1/run/DavLock\"\n"_s.arg(root);
    configuration += u"SSLEngine on\n"_s;
    configuration += u"SSLCertificateFile \"%1/server.crt\"\n"_s.arg(root);
    configuration += u"SSLCertificateKeyFile \"%1/server.key\"\n"_s.arg(root);
    // Keeps a .htaccess file inside the collection from being read as configuration.
    configuration += u"<Directory />\n  AllowOverride None\n</Directory>\n"_s;
    configuration += u"<Directory \"%1/www/dav\">\n"
                     u"  Dav On\n"
                     u"  AuthType Basic\n"
                     u"  AuthName \"Orrisweave test\"\n"
                     u"  AuthUserFile \"%1/users\"\n"
                     u"  Require valid-user\n"
                     u"</Directory>\n"_s.arg(root);
    writeTestFile(root_->filePath(u"httpd.conf"_s), configuration.toUtf8());
}

void WebDAVTestServer::start() {
    process_ = std::make_unique<QProcess>();
    // The server's error output appears in that of the test program.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both servers are told to stay in the foreground. Otherwise they would fork away, and
    // process_ would no longer stand for the server that stop() has to end.
    if (kind_ == Kind::lighttpd) {
        process_->start(lighttpdBinary, {u"-D"_s, u"-f"_s, root_->filePath(u"lighttpd.conf"_s)});
    } else {
        process_->start(apacheBinary,
                        {u"-f"_s, root_->filePath(u"httpd.conf"_s), u"-DFOREGROUND"_s});
    }
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (process_->state() == QProcess::NotRunning) {
            break;
        }
        // The port was free when chosen, so an accepted connection is taken as the sign that the
        // server is up.
        if (acceptsConnections(port_)) {
            return;
        }
        QThread::msleep(50);
    }
    // Read before the exception leaves the constructor, which deletes the folder. A log not yet
    // made counts as empty.
    const QByteArray log = readTestFile(logFile(u"error.log"_s)).value_or(QByteArray());
    // A throwing constructor gets no destructor call, so the server is ended here.
    stop();
    throw std::runtime_error("the WebDAV test server did not start: " + log.toStdString());
}

QStringList WebDAVTestServer::requestMethods() const {
    const QByteArray log = readTestFile(logFile(u"access.log"_s)).value_or(QByteArray());
    // "GET\nPUT\n" gives GET and PUT; the empty part after the last line break is dropped.
    return QString::fromLatin1(log).split(u'\n', Qt::SkipEmptyParts);
}

QString WebDAVTestServer::logFile(const QString& name) const {
    // "error.log" is "run/error.log" for lighttpd and stays as it is for Apache, matching the
    // paths in the two configurations.
    return root_->filePath(kind_ == Kind::lighttpd ? u"run/"_s + name : name);
}

void WebDAVTestServer::stop() {
    // Makes a second call harmless, such as the destructor's after a test stopped the server.
    if (!process_) {
        return;
    }
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate(); // SIGTERM: the server stops its children and exits
        if (!process_->waitForFinished(10000)) {
            // Unlike the request above, this gives the server no chance to end its children, so it
            // comes only after 10 seconds.
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

} // namespace orrisweave::test_support
