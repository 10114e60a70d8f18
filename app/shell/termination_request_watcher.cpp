/*
 * Carries SIGTERM, SIGINT and SIGHUP out of a signal handler and into the watcher's event loop.
 * The constructor publishes the load and the pipe's write end in two file-wide atomics, then
 * installs the handler. The handler gives up the load and writes a byte, which wakes the notifier,
 * and drain() emits terminationRequested(). The destructor restores the actions first, then clears
 * the atomics, then closes the pipe.
 */
#include "app/shell/termination_request_watcher.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace orrisweave {

namespace {

// The write end of the current watcher's pipe; -1 when none watches.
std::atomic<int> writeEnd{-1};
// The load the current watcher gives up; none when none watches.
std::atomic<const LoadAbandonment*> givenUpLoad{nullptr};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<const LoadAbandonment*>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void noteTermination(int) {
    // write() may change errno under the code the signal interrupted, so the old value is put back
    // at the end.
    const int savedErrno = errno;
    if (const LoadAbandonment* load = givenUpLoad.load()) {
        load->giveUp();
    }
    const int descriptor = writeEnd.load();
    if (descriptor >= 0) {
        const char byte = 1;
        // A full non-blocking pipe refuses the byte, which loses nothing: the bytes already
        // waiting wake the notifier.
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

bool isIgnored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

} // namespace

TerminationRequestWatcher::TerminationRequestWatcher(LoadAbandonment givenUpOnRequest,
                                                     QObject* parent)
    : QObject(parent), givenUpOnRequest_(std::move(givenUpOnRequest)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    // Set before the handler is installed, so that the first signal finds both.
    givenUpLoad.store(&givenUpOnRequest_);
    writeEnd.store(pipe_[1]);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationRequestWatcher::drain);
    struct sigaction action = {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < quittingSignals.size(); ++index) {
        struct sigaction current = {};
        if (::sigaction(quittingSignals[index], nullptr, &current) != 0 || isIgnored(current)) {
            continue;
        }
        handled_[index] =
            ::sigaction(quittingSignals[index], &action, &previousActions_[index]) == 0;
    }
}

TerminationRequestWatcher::~TerminationRequestWatcher() {
    if (notifier_ == nullptr) {
        return;
    }
    for (std::size_t index = 0; index < quittingSignals.size(); ++index) {
        if (handled_[index]) {
            ::sigaction(quittingSignals[index], &previousActions_[index], nullptr);
        }
    }
    writeEnd.store(-1);
    givenUpLoad.store(nullptr);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationRequestWatcher::drain() {
    char bytes[16];
    // Empties the pipe, so signals that arrived close together give one emission; the descriptor
    // is non-blocking, so read() fails instead of waiting once nothing is left.
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    requested_ = true;
    Q_EMIT terminationRequested();
}

} // namespace orrisweave
