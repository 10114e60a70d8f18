/*
 * Makes EC test certificates by running the openssl command in temporary folders and reading the
 * PEM files it writes back into Qt objects. The constructor makes the authority's key, then its
 * self-signed certificate, keeps both as PEM bytes, and from these signs the loopback identity.
 * Issuing writes those bytes into a folder of its own, so no file has to outlive the call that
 * made it. A failing step ends in std::runtime_error.
 */
#include "tests/support/test_certificates.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

namespace {

// Runs openssl with `arguments` in `directory`; throws with its error output when it fails.
void runOpenSSL(const QString& directory, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(u"openssl"_s, arguments);
    if (!process.waitForStarted(10'000)) {
        throw std::runtime_error("openssl could not be started: " +
                                 process.errorString().toStdString());
    }
    // A timeout, a crash and a non-zero exit code count alike as failure. The exit status is
    // tested before the code, since the code means nothing after a crash.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw std::runtime_error("openssl " + arguments.join(u' ').toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return file.readAll();
}

// The file closes on return, which flushes it, so openssl finds the contents when it starts
// afterwards.
void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) < 0) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

TestIdentity identityFromPem(const QByteArray& certificatePem, const QByteArray& keyPem) {
    TestIdentity identity{QSslCertificate(certificatePem, QSsl::Pem),
                          QSslKey(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey)};
    // Qt's constructors don't throw on PEM they cannot parse but give null objects, as they do for
    // a key that is not EC.
    if (identity.certificate.isNull() || identity.privateKey.isNull()) {
        throw std::runtime_error("openssl wrote a certificate or key that Qt cannot read");
    }
    return identity;
}

// The caller owns the folder: it is deleted with its contents when the returned object goes out of
// scope, so it must be held until the last file is read.
QTemporaryDir makeWorkDirectory() {
    QTemporaryDir directory;
    if (!directory.isValid()) {
        throw std::runtime_error("cannot create a temporary directory for certificates");
    }
    return directory;
}

} // namespace

const TestCertificateAuthority& TestCertificateAuthority::shared() {
    // Initialisation is thread-safe, and when the constructor throws, the next call tries again.
    static const TestCertificateAuthority authority;
    return authority;
}

TestCertificateAuthority::TestCertificateAuthority() {
    QTemporaryDir directory = makeWorkDirectory();
    const QString path = directory.path();
    // "-noout" leaves the curve parameters out, so the file holds just the private key.
    runOpenSSL(path, {u"ecparam"_s, u"-name"_s, u"prime256v1"_s, u"-genkey"_s, u"-noout"_s,
                      u"-out"_s, u"ca.key"_s});
    // "-x509" gives a self-signed certificate instead of a request. CA:TRUE and keyCertSign let a
    // client accept it as the issuer of others.
    runOpenSSL(path, {u"req"_s, u"-x509"_s, u"-new"_s, u"-key"_s, u"ca.key"_s, u"-sha256"_s,
                      u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=Orrisweave Test Authority"_s,
                      u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
                      u"keyUsage=critical,keyCertSign,cRLSign"_s, u"-out"_s, u"ca.pem"_s});
    certificatePem_ = readFile(path + u"/ca.pem"_s);
    keyPem_ = readFile(path + u"/ca.key"_s);
    identity_ = identityFromPem(certificatePem_, keyPem_);
    // Comes last, because issuing reads the two PEM fields set above.
    loopbackIdentity_ = issueServerIdentity({u"localhost"_s}, {u"127.0.0.1"_s, u"::1"_s});
}

TestIdentity TestCertificateAuthority::issueServerIdentity(const QStringList& dnsNames,
                                                           const QStringList& ipAddresses) const {
    QTemporaryDir directory = makeWorkDirectory();
    const QString path = directory.path();
    writeFile(path + u"/ca.pem"_s, certificatePem_);
    writeFile(path + u"/ca.key"_s, keyPem_);

    QStringList names;
    for (const QString& name : dnsNames) {
        names << u"DNS:"_s + name;
    }
    for (const QString& address : ipAddresses) {
        names << u"IP:"_s + address;
    }
    const QString extensions = u"subjectAltName="_s + names.join(u',') +
                               u"\nbasicConstraints=critical,CA:FALSE\n"
                               u"keyUsage=critical,digitalSignature\n"
                               u"extendedKeyUsage=serverAuth\n"_s;
    writeFile(path + u"/server.ext"_s, extensions.toUtf8());

    // value(0) gives an empty string for an empty list, where first() must not be called.
    const QString commonName = dnsNames.isEmpty() ? ipAddresses.value(0) : dnsNames.first();
    runOpenSSL(path, {u"ecparam"_s, u"-name"_s, u"prime256v1"_s, u"-genkey"_s, u"-noout"_s,
                      u"-out"_s, u"server.key"_s});
    runOpenSSL(path, {u"req"_s, u"-new"_s, u"-key"_s, u"server.key"_s, u"-subj"_s,
                      u"/CN="_s + commonName, u"-out"_s, u"server.csr"_s});
    // The random serial, 1 to 1073741823, tells certificates of this issuer apart without a serial
    // file kept between calls.
    runOpenSSL(path,
               {u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                u"ca.key"_s, u"-set_serial"_s,
                QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)), u"-days"_s,
                u"2"_s, u"-sha256"_s, u"-extfile"_s, u"server.ext"_s, u"-out"_s, u"server.pem"_s});
    return identityFromPem(readFile(path + u"/server.pem"_s), readFile(path + u"/server.key"_s));
}

} // namespace orrisweave::test_support
