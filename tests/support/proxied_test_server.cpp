/*
 * Pairs a loopback HTTPS server with a proxy, so that a client can ask for the names in
 * hostNames() and meet a certificate issued for them. The client configuration combines the
 * server's trusted authority with the proxy's settings.
 */
#include "tests/support/proxied_test_server.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

namespace {

// Issued once per program: making a certificate runs openssl.
const TestIdentity& publicNamesIdentity() {
    static const TestIdentity identity = TestCertificateAuthority::shared().issueServerIdentity(
        ProxiedHTTPSTestServer::hostNames(), {});
    return identity;
}

} // namespace

const QStringList& ProxiedHTTPSTestServer::hostNames() {
    static const QStringList names{u"files.example.com"_s, u"mirror.example.net"_s,
                                   u"cdn.example.org"_s};
    return names;
}

ProxiedHTTPSTestServer::ProxiedHTTPSTestServer()
    : server_(TestCertificateAuthority::shared(), publicNamesIdentity(),
              QHostAddress(QHostAddress::LocalHost)),
      proxy_(server_.port()) {}

ChannelTransferConfiguration ProxiedHTTPSTestServer::clientConfiguration() const {
    ChannelTransferConfiguration configuration = server_.clientConfiguration();
    configuration.proxy = proxy_.networkProxy();
    return configuration;
}

} // namespace orrisweave::test_support
