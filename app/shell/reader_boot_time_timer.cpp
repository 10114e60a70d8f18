/*
 * Runs a single-shot delay on a kernel timer descriptor and turns its expiry into a Qt signal.
 * start() arms the descriptor and enables the notifier, whose slot drains the descriptor and calls
 * expire(). When no descriptor could be made, a QTimer calls expire() instead.
 */
#include "app/shell/reader_boot_time_timer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace orrisweave {

ReaderBootTimeTimer::ReaderBootTimeTimer(QObject* parent)
    : QObject(parent), descriptor_(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (descriptor_ < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        // Reading takes the expiry count and resets it, so the descriptor stops being readable
        // until the next expiry.
        static_cast<void>(::read(descriptor_, &expirations, sizeof expirations));
        expire();
    });
}

ReaderBootTimeTimer::~ReaderBootTimeTimer() {
    if (descriptor_ >= 0) {
        // The notifier goes first, so it never watches a descriptor number that is already closed.
        delete notifier_;
        ::close(descriptor_);
    }
}

void ReaderBootTimeTimer::start(std::chrono::milliseconds delay) {
    stop();
    active_ = true;
    if (descriptor_ < 0) {
        // Without the kernel's timer the delay runs on the monotonic clock.
        QTimer::singleShot(delay, this, &ReaderBootTimeTimer::expire);
        return;
    }
    // A zero value would disarm the timer; the shortest delay is a nanosecond.
    const auto nanoseconds =
        std::max<std::chrono::nanoseconds::rep>(1, std::chrono::nanoseconds(delay).count());
    // The interval stays zero, so the timer fires once; 1500 ms becomes 1 s and 500,000,000 ns.
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    due.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    timerfd_settime(descriptor_, 0, &due, nullptr);
    notifier_->setEnabled(true);
}

void ReaderBootTimeTimer::stop() {
    active_ = false;
    if (descriptor_ < 0) {
        return;
    }
    const itimerspec disarmed{};
    timerfd_settime(descriptor_, 0, &disarmed, nullptr);
    notifier_->setEnabled(false);
}

void ReaderBootTimeTimer::expire() {
    if (!active_) {
        return;
    }
    // Cleared before the signal, so a slot that calls start() again keeps its new delay armed.
    active_ = false;
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
    }
    Q_EMIT timeout();
}

} // namespace orrisweave
