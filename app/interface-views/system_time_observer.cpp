/*
 * Gathers several system sources into the one signal timeChanged. The constructor connects the
 * requested sources, and those that cannot be set up are left out without an error. The clock
 * source is a kernel timer that must be armed again after each notice, and the zone file source
 * compares a stored fingerprint to tell a real change from other activity in the folder. The bus
 * and activation sources pass their events on directly.
 */
#include "app/interface-views/system_time_observer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// A zone file larger than this is not a zone file; its fingerprint is its name alone.
constexpr qint64 kLargestZoneFile = 1 << 20;

} // namespace

SystemTimeObserver::SystemTimeObserver(Sources sources, QObject* parent)
    : QObject(parent), zoneFile_(std::move(sources.zoneFile)) {
    if (sources.clock) {
        armClockWatch();
    }
    if (!zoneFile_.isEmpty()) {
        // The starting fingerprint is taken before the watch begins, so the first touch is
        // compared with the zone in force at construction.
        zoneFingerprint_ = zoneFingerprint();
        connect(&zoneWatcher_, &QFileSystemWatcher::fileChanged, this,
                &SystemTimeObserver::zoneFileTouched);
        connect(&zoneWatcher_, &QFileSystemWatcher::directoryChanged, this,
                &SystemTimeObserver::zoneFileTouched);
        watchZoneFile();
    }
    if (sources.systemBus) {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            // SLOT() finds its target by name at run time, so both handlers must stay declared as
            // slots, and renaming one means changing the string here too.
            bus.connect(u"org.freedesktop.timedate1"_s, u"/org/freedesktop/timedate1"_s,
                        u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s, this,
                        SLOT(timedatePropertiesChanged()));
            bus.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                        u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this,
                        SLOT(prepareForSleep(bool)));
        }
    }
    // The cast is null without an application or with a plain QCoreApplication, neither of which
    // has an activation state to follow.
    if (sources.activation && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive) {
                        Q_EMIT timeChanged(Change::activation);
                    }
                });
    }
}

SystemTimeObserver::~SystemTimeObserver() {
    if (clockDescriptor_ >= 0) {
        ::close(clockDescriptor_);
    }
}

SystemTimeObserver& SystemTimeObserver::shared() {
    // The application object should exist before the first call. It becomes the parent and deletes
    // the observer with itself, so the reference must not be used after that.
    static SystemTimeObserver* observer = new SystemTimeObserver(Sources{}, qApp);
    return *observer;
}

// Serves both the first arming and each later one. The descriptor and notifier are made once and
// reused; when arming fails the notifier is null, which is what isWatchingClock reports.
void SystemTimeObserver::armClockWatch() {
    if (clockDescriptor_ < 0) {
        clockDescriptor_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (clockDescriptor_ < 0) {
            return;
        }
    }
    // An expiry that never comes: the timer exists only to be cancelled by a clock change.
    itimerspec never{};
    // With a 64-bit time_t this is about 4.6e18 seconds after the epoch.
    never.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    // The kernel honours cancel-on-set only for an absolute timer on the realtime clock, so both
    // flags and CLOCK_REALTIME belong together.
    if (::timerfd_settime(clockDescriptor_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never,
                          nullptr) != 0) {
        ::close(clockDescriptor_);
        clockDescriptor_ = -1;
        delete std::exchange(clockNotifier_, nullptr);
        return;
    }
    if (!clockNotifier_) {
        clockNotifier_ = new QSocketNotifier(clockDescriptor_, QSocketNotifier::Read, this);
        connect(clockNotifier_, &QSocketNotifier::activated, this,
                &SystemTimeObserver::clockReadable);
    }
}

void SystemTimeObserver::clockReadable() {
    std::uint64_t expirations = 0;
    const ssize_t read = ::read(clockDescriptor_, &expirations, sizeof expirations);
    // Read from errno before armClockWatch, whose system calls may overwrite it.
    const bool clockWasSet = read < 0 && errno == ECANCELED;
    // The descriptor does not block, so a wake-up with nothing to read ends here, with the timer
    // still armed.
    if (read < 0 && errno == EAGAIN) {
        return;
    }
    // Cancelled or expired, the timer must be armed again to hear of the next change.
    armClockWatch();
    // Sent only after arming again, so that a clock change made while listeners run is noticed
    // too.
    if (clockWasSet) {
        Q_EMIT timeChanged(Change::clock);
    }
}

void SystemTimeObserver::watchZoneFile() {
    const QFileInfo info(zoneFile_);
    const QString folder = info.absolutePath();
    // The folder is watched as well, because a file that is gone for a moment cannot be watched;
    // its return shows up as a change of the folder.
    if (!zoneWatcher_.directories().contains(folder)) {
        zoneWatcher_.addPath(folder);
    }
    // Replacing the file (or the link) ends the watch on the old one.
    if (info.exists() && !zoneWatcher_.files().contains(zoneFile_)) {
        zoneWatcher_.addPath(zoneFile_);
    }
}

// Joins the link target, a zero byte and the contents. Pointing the link at another zone changes
// the first part, even if both zones hold the same bytes, and rewriting a plain file in place
// changes the last.
QByteArray SystemTimeObserver::zoneFingerprint() const {
    const QFileInfo info(zoneFile_);
    QByteArray fingerprint = info.symLinkTarget().toUtf8();
    fingerprint.append('\0');
    QFile file(zoneFile_);
    // The limit is 1,048,576 bytes, and a file of exactly that size is still read.
    if (info.size() <= kLargestZoneFile && file.open(QIODevice::ReadOnly)) {
        fingerprint.append(file.read(kLargestZoneFile));
    }
    return fingerprint;
}

void SystemTimeObserver::zoneFileTouched() {
    // Renewed before comparing, since a replaced file has lost its watch. This must happen even
    // when the fingerprint turns out to be the same.
    watchZoneFile();
    QByteArray fingerprint = zoneFingerprint();
    // Any change in the zone file's folder leads here, and most concern other files.
    if (fingerprint == zoneFingerprint_) {
        return;
    }
    zoneFingerprint_ = std::move(fingerprint);
    Q_EMIT timeChanged(Change::timeZone);
}

void SystemTimeObserver::timedatePropertiesChanged() {
    // Sent for every property change without asking which property it was, so listeners may hear
    // of one new zone both from here and from the file watch.
    Q_EMIT timeChanged(Change::timeZone);
}

void SystemTimeObserver::prepareForSleep(bool sleeping) {
    // The signal comes with true before sleeping and with false after waking; only the second
    // matters here.
    if (!sleeping) {
        Q_EMIT timeChanged(Change::wake);
    }
}

} // namespace orrisweave
