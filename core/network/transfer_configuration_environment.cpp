#include "core/network/transfer_configuration_environment.h"

#include <QFile>
#include <QSslCertificate>
#include <QtDebug>

namespace orrisweave {
namespace {

// Far more than any bundle of authorities; a larger file is not one.
constexpr qint64 maximumCertificateFileBytes = 4 * 1024 * 1024;

QList<QSslCertificate> readCertificates(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumCertificateFileBytes) {
        return {};
    }
    return QSslCertificate::fromData(file.read(maximumCertificateFileBytes), QSsl::Pem);
}

} // namespace

ChannelTransferConfiguration
transferConfigurationFromEnvironment(const QProcessEnvironment& environment) {
    ChannelTransferConfiguration configuration;
    if (!environment.contains(testCACertificatesVariable)) {
        return configuration;
    }
    const QString path = environment.value(testCACertificatesVariable);
    const QList<QSslCertificate> certificates = readCertificates(path);
    if (certificates.isEmpty()) {
        qWarning().noquote() << testCACertificatesVariable
                             << "names no readable PEM certificates:" << path;
        return configuration;
    }
    // Said out loud, so that a reader started with the variable by mistake shows it in its log.
    qWarning().noquote() << "Trusting" << certificates.size() << "test certificate authorities from"
                         << path;
    configuration.additionalTrustedCertificates = certificates;
    return configuration;
}

} // namespace orrisweave
