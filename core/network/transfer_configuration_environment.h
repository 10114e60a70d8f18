#pragma once

#include "core/network/transfer_configuration.h"

#include <QProcessEnvironment>
#include <QString>

namespace orrisweave {

// The variable through which end-to-end tests make the reader trust their own certificate
// authority: the path of a PEM file of certificates.
inline const QString testCACertificatesVariable = QStringLiteral("ORRISWEAVE_TEST_CA_CERTIFICATES");

// The application's transfer configuration: the default one, plus, only when the variable is
// set, the certificates of its PEM file trusted next to the system's. It only ever adds trust:
// certificate verification stays on, and the system's authorities stay trusted. A file that
// cannot be read or holds no certificate adds nothing (a warning is logged).
ChannelTransferConfiguration transferConfigurationFromEnvironment(
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace orrisweave
