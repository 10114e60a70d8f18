#include "app/shell/termination_request_watcher.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orrisweave {

namespace {

// The write end of the current watcher's pipe; -1 when none watches.
std::atomic<int> writeEnd{-1};
// Set by the handler; never cleared.
std::atomic<bool> arrived{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// The signals that ask the reader to end.
constexpr int quittingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void noteTermination(int) {
    const int savedErrno = errno;
    arrived.store(true);
    const int descriptor = writeEnd.load();
    if (descriptor >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationRequestWatcher::TerminationRequestWatcher(QObject* parent) : QObject(parent) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    writeEnd.store(pipe_[1]);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationRequestWatcher::drain);
    struct sigaction action = {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quittingSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

TerminationRequestWatcher::~TerminationRequestWatcher() {
    if (notifier_ == nullptr) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : quittingSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    writeEnd.store(-1);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

bool TerminationRequestWatcher::hasArrived() {
    return arrived.load();
}

void TerminationRequestWatcher::drain() {
    char bytes[16];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    requested_ = true;
    Q_EMIT terminationRequested();
}

} // namespace orrisweave
