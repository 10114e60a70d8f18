/*
 * Delivers named notifications to the handlers registered for them, synchronously and in order of
 * id. Observing stores an entry under a growing id and sets one destruction watch per receiver;
 * posting first picks the matching ids and then looks each up again before calling it. Removal by
 * id, by receiver or through the watch erases entries and drops the watch once no entry needs it.
 */
#include "core/model/notification_center.h"

#include <QThread>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orrisweave {

NotificationCenter::~NotificationCenter() {
    // Handlers may own objects whose destruction emits destroyed while the members are being torn
    // down. With the watches cut first, that signal cannot reach removeObserver on half-destroyed
    // maps.
    for (const QMetaObject::Connection& watch : std::as_const(receiverWatches_)) {
        QObject::disconnect(watch);
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // A QObject belongs to the thread that creates it, and post asserts on that thread, so the
    // first call here must come from the main thread.
    static NotificationCenter center;
    return center;
}

bool NotificationCenter::Observation::matches(const QString& postedName,
                                              const QObject* postedSender) const {
    if (name != postedName || receiver.isNull()) {
        return false;
    }
    return sender == nullptr || (!senderAlive.isNull() && sender == postedSender);
}

void NotificationCenter::post(const QString& name, const QObject* sender, QVariantMap payload) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "NotificationCenter::post",
               "notifications are posted on the main thread");
    const Notification notification{name, sender, std::move(payload)};
    // Handlers may change observations_, so ids are kept instead of iterators. If 1, 2 and 3 are
    // due and handler 1 removes 2 and adds 4, then 3 still runs and 4 does not.
    std::vector<ObservationID> due;
    for (const auto& [id, observation] : observations_) {
        if (observation.matches(name, sender)) {
            due.push_back(id);
        }
    }
    for (const ObservationID id : due) {
        const auto found = observations_.find(id);
        if (found == observations_.end() || found->second.receiver.isNull()) {
            continue; // removed, or its receiver destroyed, by an earlier handler
        }
        // A copy: the handler may remove its own observation while it runs.
        const Handler handler = found->second.handler;
        handler(notification);
    }
}

NotificationCenter::ObservationID NotificationCenter::observe(const QString& name,
                                                              const QObject* sender,
                                                              QObject* receiver, Handler handler) {
    if (receiver == nullptr || !handler) {
        throw std::invalid_argument("an observation needs a receiver and a handler");
    }
    const ObservationID id = nextID_++;
    observations_.emplace(id, Observation{name, sender, QPointer<const QObject>(sender), receiver,
                                          QPointer<QObject>(receiver), std::move(handler)});
    if (!receiverWatches_.contains(receiver)) {
        receiverWatches_.insert(receiver, connect(receiver, &QObject::destroyed, this,
                                                  [this, receiver] { removeObserver(receiver); }));
    }
    return id;
}

void NotificationCenter::removeObservation(ObservationID observation) {
    const auto found = observations_.find(observation);
    if (found == observations_.end()) {
        return;
    }
    const QObject* receiver = found->second.receiverAddress;
    observations_.erase(found);
    forgetReceiverIfUnused(receiver);
}

void NotificationCenter::removeObserver(const QObject* receiver) {
    std::erase_if(observations_, [receiver](const auto& entry) {
        // Compares the stored address because the QPointer is already null when destroyed is
        // emitted.
        return entry.second.receiverAddress == receiver;
    });
    forgetReceiverIfUnused(receiver);
}

void NotificationCenter::forgetReceiverIfUnused(const QObject* receiver) {
    for (const auto& entry : observations_) {
        if (entry.second.receiverAddress == receiver) {
            return;
        }
    }
    const auto watch = receiverWatches_.find(receiver);
    if (watch != receiverWatches_.end()) {
        // Disconnecting and erasing go together: otherwise observing this receiver again would add
        // a second connection.
        QObject::disconnect(*watch);
        receiverWatches_.erase(watch);
    }
}

} // namespace orrisweave
