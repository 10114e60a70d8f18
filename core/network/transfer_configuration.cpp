#include "core/network/transfer_configuration.h"

namespace orrisweave {

namespace {

// The system store is read once per process, and only when a test adds an authority.
const QList<QSslCertificate>& systemCertificates() {
    static const QList<QSslCertificate> certificates = QSslConfiguration::systemCaCertificates();
    return certificates;
}

} // namespace

QSslConfiguration ChannelTransferConfiguration::sslConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!additionalTrustedCertificates.isEmpty()) {
        // Setting authorities ends the library's on-demand loading of the system's, so they are
        // listed explicitly.
        configuration.setCaCertificates(systemCertificates() + additionalTrustedCertificates);
    }
    return configuration;
}

} // namespace orrisweave
