#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace orrisweave {

// The one handler through which a toolbar source reports its changes. A change is delivered later,
// from the main thread's event loop, so never inside the call that caused it (often a call the
// toolbar itself made into the source). Changes before a delivery are folded into one; the
// handler in place at the delivery is the one called, so a replaced handler is never called
// again. Nothing is delivered once this object is gone. Main thread only.
class ReaderToolbarSourceHandler final {
public:
    ReaderToolbarSourceHandler() = default;
    ReaderToolbarSourceHandler(const ReaderToolbarSourceHandler&) = delete;
    ReaderToolbarSourceHandler& operator=(const ReaderToolbarSourceHandler&) = delete;

    // Replaces the handler (an empty one ends the reports); never calls it.
    void setHandler(std::function<void()> handler);
    // Schedules a delivery when there is a handler.
    void noteChange();
    // Notes a change at every post of `name` by `sender` on the default notification centre;
    // nothing without a sender.
    void followNotification(const QString& name, const QObject* sender);

private:
    void deliver();

    // The queued deliveries and the observations are bound to it, so both end with this object.
    QObject context_;
    std::function<void()> handler_;
    bool pending_ = false;
};

} // namespace orrisweave
