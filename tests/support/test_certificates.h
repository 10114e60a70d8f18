#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

namespace orrisweave::test_support {

// A certificate and the private key that goes with it.
struct TestIdentity {
    QSslCertificate certificate;
    QSslKey privateKey;
};

// A certificate authority made at test time with the openssl command (EC P-256 keys, valid for
// two days), and the server certificates it signs. Nothing is read from or written to the
// system's trust store: a client trusts the authority only when a test hands it over.
class TestCertificateAuthority final {
public:
    // Made once per test program on first use, so the keys are generated only once.
    static const TestCertificateAuthority& shared();

    // A fresh authority; throws std::runtime_error when openssl fails.
    TestCertificateAuthority();

    const QSslCertificate& certificate() const { return identity_.certificate; }

    // A server certificate signed by this authority, naming the given host names and IP addresses
    // in its subjectAltName. Throws std::runtime_error when openssl fails.
    TestIdentity issueServerIdentity(const QStringList& dnsNames,
                                     const QStringList& ipAddresses) const;

    // The identity for a server on this machine: "localhost", 127.0.0.1 and ::1.
    const TestIdentity& loopbackServerIdentity() const { return loopbackIdentity_; }

private:
    TestIdentity identity_;
    QByteArray certificatePem_;
    QByteArray keyPem_;
    TestIdentity loopbackIdentity_;
};

} // namespace orrisweave::test_support
