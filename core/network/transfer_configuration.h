#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <optional>

namespace orrisweave {

// What every transfer of a network client starts from. A client keeps its own copy, and each
// transfer builds its settings afresh from it, so nothing carries over from one transfer to the
// next. The application uses the default value.
struct ChannelTransferConfiguration {
    // Certificate authorities trusted besides the system's. Only tests set them, to reach their
    // own loopback server; certificate verification itself is never switched off.
    QList<QSslCertificate> additionalTrustedCertificates;
    // The proxy every transfer goes through; none leaves the application's proxy setting.
    std::optional<QNetworkProxy> proxy;

    // The TLS settings of one transfer: the library's defaults, with the additional authorities
    // trusted next to the system's.
    QSslConfiguration sslConfiguration() const;

    friend bool operator==(const ChannelTransferConfiguration&,
                           const ChannelTransferConfiguration&) = default;
};

} // namespace orrisweave
