#pragma once

#include <QDBusConnection>
#include <QObject>

namespace orrisweave {

// Tells when the computer is about to sleep and when it woke. This base class never emits by
// itself: it is what a computer without a sleep service has (and what tests emit through).
class SystemSleepMonitor : public QObject {
    Q_OBJECT

public:
    explicit SystemSleepMonitor(QObject* parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
    void willSleep();
    void didWake();
};

// The monitor over logind: its PrepareForSleep signal on the system bus, true before sleeping
// and false after waking. Without a system bus or logind it stays silent.
class LogindSleepMonitor final : public SystemSleepMonitor {
    Q_OBJECT

public:
    explicit LogindSleepMonitor(QDBusConnection bus = QDBusConnection::systemBus(),
                                QObject* parent = nullptr);

    // Whether the subscription to the signal was made.
    bool isListening() const { return listening_; }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    bool listening_ = false;
};

} // namespace orrisweave
