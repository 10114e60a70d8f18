#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace orrisweave::bench {

// The longest time between two turns of the main thread's event loop while it runs, seen by a
// 1 ms timer.
class MainThreadWatchdog final {
public:
    MainThreadWatchdog() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The longest gap since start, in milliseconds. Counts the time since the last turn too: work
    // that ends the task may keep the loop from turning again before it returns.
    double stop() {
        tick();
        timer_.stop();
        return double(longest_) / 1e6;
    }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace orrisweave::bench
