#pragma once

#include "core/network/transfer_configuration.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/https_test_server.h"

#include <QStringList>

namespace orrisweave::test_support {

// The HTTPS test server under public-looking names: its certificate, issued by the test
// authority, names `hostNames()`, and clients reach it through the CONNECT test proxy, which
// tunnels every such name to it. Address policies that refuse loopback and private hosts then
// run unchanged on real addresses ("https://files.example.com/report.pdf"), while every byte
// stays on this machine.
class ProxiedHTTPSTestServer final {
public:
    // "files.example.com", "mirror.example.net" and "cdn.example.org".
    static const QStringList& hostNames();

    ProxiedHTTPSTestServer();

    HTTPSTestServer& server() { return server_; }
    ConnectTestProxy& proxy() { return proxy_; }

    // Trusts the test authority and goes through the proxy; verification stays on.
    ChannelTransferConfiguration clientConfiguration() const;

private:
    HTTPSTestServer server_;
    ConnectTestProxy proxy_;
};

} // namespace orrisweave::test_support
