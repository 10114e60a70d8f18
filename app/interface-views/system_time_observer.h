#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace orrisweave {

// Tells when what "now" means may have changed for the reader: the wall clock was set, the
// system time zone changed, the machine woke from sleep, or the application became active.
// Sources, each optional and silent when the desktop does not offer it:
// - clock: a CLOCK_REALTIME timerfd armed with TFD_TIMER_CANCEL_ON_SET, which the kernel cancels
//   whenever the clock is set (by hand, NTP stepping it, or the zone service);
// - zone: the zone file (normally /etc/localtime, a link that is replaced when the zone is set)
//   and timedated's PropertiesChanged on the system bus;
// - wake: logind's PrepareForSleep(false) on the system bus;
// - activation: the application becoming active.
// Main thread only.
class SystemTimeObserver final : public QObject {
    Q_OBJECT

public:
    enum class Change { clock, timeZone, wake, activation };
    Q_ENUM(Change)

    struct Sources {
        bool clock = true;
        // Empty: no zone file is watched.
        QString zoneFile = QStringLiteral("/etc/localtime");
        bool systemBus = true;
        bool activation = true;
    };

    explicit SystemTimeObserver(Sources sources, QObject* parent = nullptr);
    ~SystemTimeObserver() override;

    // The observer of every source, made on first use and kept until the application ends.
    static SystemTimeObserver& shared();

    // Whether the kernel's clock-change notice is armed.
    bool isWatchingClock() const { return clockNotifier_ != nullptr; }

Q_SIGNALS:
    void timeChanged(SystemTimeObserver::Change change);

private Q_SLOTS:
    void timedatePropertiesChanged();
    void prepareForSleep(bool sleeping);

private:
    void armClockWatch();
    void clockReadable();
    void zoneFileTouched();
    void watchZoneFile();
    // What the zone file names or holds now; a changed fingerprint is a changed zone.
    QByteArray zoneFingerprint() const;

    int clockDescriptor_ = -1;
    QSocketNotifier* clockNotifier_ = nullptr;
    QString zoneFile_;
    QFileSystemWatcher zoneWatcher_;
    QByteArray zoneFingerprint_;
};

} // namespace orrisweave
