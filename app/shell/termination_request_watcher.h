#pragma once

#include "core/library/load_abandonment.h"

#include <QObject>
#include <array>
#include <csignal>

class QSocketNotifier;

namespace orrisweave {

// Turns the signals that ask a program to end (SIGTERM, which the desktop sends every program
// when the session ends; SIGINT, Ctrl+C in a terminal; SIGHUP, the terminal closed) into a
// signal on the main thread, so that the reader can write what waits and end instead of being
// cut off. The handler only writes one byte to a pipe and gives up the load handed over, which
// other threads ask. A signal the process was started with ignored (under nohup, SIGHUP; in a
// script's background job, SIGINT) stays ignored: whoever started the reader so wants it to go
// on. One watcher at a time; destroying it restores the actions it found.
class TerminationRequestWatcher final : public QObject {
    Q_OBJECT

public:
    // `givenUpOnRequest` is given up from the handler itself, so that work on other threads
    // (the library's loading) ends without waiting for the main thread.
    explicit TerminationRequestWatcher(LoadAbandonment givenUpOnRequest = {},
                                       QObject* parent = nullptr);
    ~TerminationRequestWatcher() override;

    // Whether the handler is installed (false when the pipe could not be made).
    bool isWatching() const { return notifier_ != nullptr; }
    // Whether a request has arrived, for a receiver connected late.
    bool wasRequested() const { return requested_; }

Q_SIGNALS:
    void terminationRequested();

private:
    void drain();

    static constexpr std::array<int, 3> quittingSignals = {SIGTERM, SIGINT, SIGHUP};

    const LoadAbandonment givenUpOnRequest_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    bool requested_ = false;
    // What each of quittingSignals did before; only those the handler took are restored.
    std::array<struct sigaction, quittingSignals.size()> previousActions_ = {};
    std::array<bool, quittingSignals.size()> handled_ = {};
};

} // namespace orrisweave
