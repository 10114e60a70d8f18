#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <memory>

namespace orrisweave::test_support {

// A session bus of the test's own: a dbus-daemon started for the test and stopped with it, so
// tests never reach the desktop's bus. Each `connect` opens another client connection to it, as
// another process would.
class PrivateDBusSession final {
public:
    // Throws std::runtime_error when dbus-daemon does not start.
    PrivateDBusSession();
    ~PrivateDBusSession();
    PrivateDBusSession(const PrivateDBusSession&) = delete;
    PrivateDBusSession& operator=(const PrivateDBusSession&) = delete;

    const QString& address() const { return address_; }
    // A new connection under `name` (unique per connection in this process).
    QDBusConnection connect(const QString& name) const;

private:
    std::unique_ptr<QProcess> daemon_;
    QString address_;
};

} // namespace orrisweave::test_support
