/*
 * Starts a dbus-daemon, reads the address it prints and opens client connections to that address
 * until the destructor stops the process.
 */
#include "tests/support/private_dbus_session.h"

#include "tests/support/helper_process.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

PrivateDBusSession::PrivateDBusSession() : daemon_(std::make_unique<QProcess>()) {
    // Without forking, the daemon stays the process that QProcess controls and the destructor can
    // stop. The address goes to descriptor 1, standard output, where readLine() finds it.
    daemon_->start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    if (!daemon_->waitForStarted(10000) || !daemon_->waitForReadyRead(10000)) {
        throw std::runtime_error("dbus-daemon did not start");
    }
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    if (address_.isEmpty()) {
        throw std::runtime_error("dbus-daemon printed no address");
    }
}

PrivateDBusSession::~PrivateDBusSession() {
    stopHelperProcess(*daemon_);
}

QDBusConnection PrivateDBusSession::connect(const QString& name) const {
    return QDBusConnection::connectToBus(address_, name);
}

} // namespace orrisweave::test_support
