/*
 * Waits in a nested event loop that tests the condition every two milliseconds or so, while other
 * events are handled.
 */
#include "tests/support/run_task.h"

#include <QDeadlineTimer>

namespace orrisweave::test_support {

bool spinEventLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    if (condition()) {
        return true;
    }
    const QDeadlineTimer deadline(timeout);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    poll.start(std::chrono::milliseconds(2));
    loop.exec();
    // Asked once more, so a condition met right at the deadline still counts.
    return condition();
}

} // namespace orrisweave::test_support
