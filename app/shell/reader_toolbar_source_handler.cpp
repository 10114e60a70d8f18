/*
 * Turns bursts of change notes into single queued handler calls. Direct notes and followed
 * notifications both go through noteChange(), which queues deliver() and uses pending_ to hold
 * back further requests until it runs.
 */
#include "app/shell/reader_toolbar_source_handler.h"

#include "core/model/notification_center.h"

#include <QMetaObject>

namespace orrisweave {

void ReaderToolbarSourceHandler::setHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
}

void ReaderToolbarSourceHandler::noteChange() {
    if (!handler_ || pending_) {
        return;
    }
    pending_ = true;
    QMetaObject::invokeMethod(
        &context_, [this] { deliver(); }, Qt::QueuedConnection);
}

void ReaderToolbarSourceHandler::followNotification(const QString& name, const QObject* sender) {
    // A null sender would follow everybody's posts.
    if (sender == nullptr) {
        return;
    }
    NotificationCenter::defaultCenter().observe(name, sender, &context_,
                                                [this](const Notification&) { noteChange(); });
}

void ReaderToolbarSourceHandler::deliver() {
    // Cleared before the handler runs, so a change noted during that call queues another delivery
    // instead of being lost.
    pending_ = false;
    // The handler may replace itself while it runs.
    const std::function<void()> handler = handler_;
    if (handler) {
        handler();
    }
}

} // namespace orrisweave
