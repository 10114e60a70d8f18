#pragma once

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <map>

namespace orrisweave {

// One announcement: what happened ("ChannelSearchSession.didChange"), who announced it, and
// whatever the announcer adds.
struct Notification {
    QString name;
    // The object that posted; may be null.
    const QObject* sender = nullptr;
    QVariantMap payload;
};

// Lets parts of the program announce changes to observers they do not know. Lives on the main
// thread and is used only there: post() calls the matching handlers at once, in the order they
// were registered, before it returns. An observation ends when its receiver is destroyed, so a
// handler never runs for an object that is gone.
class NotificationCenter final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const Notification&)>;
    using ObservationID = std::uint64_t;

    NotificationCenter() = default;
    ~NotificationCenter() override;

    // The centre the whole program shares.
    static NotificationCenter& defaultCenter();

    // Calls the handler of every observation of `name` whose sender is null or `sender`. Handlers
    // may post, observe, remove observations and destroy receivers while it runs; an observation
    // removed meanwhile is not called, one added meanwhile waits for the next post.
    void post(const QString& name, const QObject* sender, QVariantMap payload = {});

    // Calls `handler` for each post of `name` by `sender` (by anybody when `sender` is null) until
    // the observation is removed or `receiver` is destroyed. An observation of a sender that is
    // destroyed is never called again, even for a new object at the same address. `receiver`
    // must not be null.
    ObservationID observe(const QString& name, const QObject* sender, QObject* receiver,
                          Handler handler);

    void removeObservation(ObservationID observation);
    // Ends every observation of `receiver`.
    void removeObserver(const QObject* receiver);

    qsizetype observationCount() const { return static_cast<qsizetype>(observations_.size()); }

private:
    struct Observation {
        QString name;
        const QObject* sender = nullptr;
        QPointer<const QObject> senderAlive;
        const QObject* receiverAddress = nullptr;
        QPointer<QObject> receiver;
        Handler handler;

        bool matches(const QString& postedName, const QObject* postedSender) const;
    };

    void forgetReceiverIfUnused(const QObject* receiver);

    // Ordered by id, which is the order of registration.
    std::map<ObservationID, Observation> observations_;
    ObservationID nextID_ = 1;
    // One destruction watch per receiver.
    QHash<const QObject*, QMetaObject::Connection> receiverWatches_;
};

} // namespace orrisweave
