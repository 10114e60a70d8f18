#pragma once

#include <QObject>

class QSocketNotifier;

namespace orrisweave {

// Turns SIGTERM, which the desktop sends every program when the session ends, into a signal on
// the main thread, so that the reader can write what waits and end instead of being cut off.
// The handler only writes one byte to a pipe. One watcher at a time; destroying it restores the
// default action.
class TerminationRequestWatcher final : public QObject {
    Q_OBJECT

public:
    explicit TerminationRequestWatcher(QObject* parent = nullptr);
    ~TerminationRequestWatcher() override;

    // Whether the handler is installed (false when the pipe could not be made).
    bool isWatching() const { return notifier_ != nullptr; }
    // Whether a request has arrived, for a receiver connected late.
    bool wasRequested() const { return requested_; }

Q_SIGNALS:
    void terminationRequested();

private:
    void drain();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    bool requested_ = false;
};

} // namespace orrisweave
