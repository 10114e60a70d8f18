#pragma once

#include <QObject>

class QSocketNotifier;

namespace orrisweave {

// Turns the signals that ask a program to end (SIGTERM, which the desktop sends every program
// when the session ends; SIGINT, Ctrl+C in a terminal; SIGHUP, the terminal closed) into a
// signal on the main thread, so that the reader can write what waits and end instead of being
// cut off. The handler only writes one byte to a pipe and sets a flag any thread may read. One
// watcher at a time; destroying it restores the default actions.
class TerminationRequestWatcher final : public QObject {
    Q_OBJECT

public:
    explicit TerminationRequestWatcher(QObject* parent = nullptr);
    ~TerminationRequestWatcher() override;

    // Whether the handler is installed (false when the pipe could not be made).
    bool isWatching() const { return notifier_ != nullptr; }
    // Whether a request has arrived, for a receiver connected late.
    bool wasRequested() const { return requested_; }
    // Whether a request has arrived while any watcher watched, though the main thread may not
    // have taken it yet: for work on other threads that is to be given up then. Any thread.
    static bool hasArrived();

Q_SIGNALS:
    void terminationRequested();

private:
    void drain();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    bool requested_ = false;
};

} // namespace orrisweave
