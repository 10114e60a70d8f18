#pragma once

#include <QObject>
#include <chrono>

class QSocketNotifier;

namespace orrisweave {

// A single-shot timer whose delay runs on the clock that counts the time the computer sleeps
// (CLOCK_BOOTTIME): a delay that ends during sleep fires as soon as the computer wakes, where a
// QTimer would wait out the rest of it after waking. Main thread only.
class ReaderBootTimeTimer final : public QObject {
    Q_OBJECT

public:
    explicit ReaderBootTimeTimer(QObject* parent = nullptr);
    ~ReaderBootTimeTimer() override;
    ReaderBootTimeTimer(const ReaderBootTimeTimer&) = delete;
    ReaderBootTimeTimer& operator=(const ReaderBootTimeTimer&) = delete;

    // Starts anew: `timeout` comes once `delay` has passed on that clock.
    void start(std::chrono::milliseconds delay);
    void stop();
    bool isActive() const { return active_; }

Q_SIGNALS:
    void timeout();

private:
    void expire();

    int descriptor_;
    QSocketNotifier* notifier_ = nullptr;
    bool active_ = false;
};

} // namespace orrisweave
