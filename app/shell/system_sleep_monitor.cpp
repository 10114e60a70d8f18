/*
 * Relays logind's PrepareForSleep signal as willSleep() and didWake(); on a bus that is not
 * connected it subscribes to nothing and stays silent.
 */
#include "app/shell/system_sleep_monitor.h"

namespace orrisweave {

using namespace Qt::StringLiterals;

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection bus, QObject* parent)
    : SystemSleepMonitor(parent) {
    if (!bus.isConnected()) {
        return;
    }
    listening_ = bus.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                             u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this,
                             SLOT(prepareForSleep(bool)));
}

void LogindSleepMonitor::prepareForSleep(bool sleeping) {
    // logind sends true before the system goes to sleep and false after it resumes.
    if (sleeping) {
        Q_EMIT willSleep();
    } else {
        Q_EMIT didWake();
    }
}

} // namespace orrisweave
