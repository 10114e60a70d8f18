/*
 * Moves a coroutine to the application's main thread: it does not suspend when already there or
 * when no application object exists, and is otherwise resumed by a queued call.
 */
#include "app/management/sync/main_thread_hop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace orrisweave {

bool MainThreadHop::await_ready() const noexcept {
    const QCoreApplication* application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

void MainThreadHop::await_suspend(std::coroutine_handle<> handle) const {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace orrisweave
