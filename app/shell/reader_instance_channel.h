#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace orrisweave {

// One reader per user session: the first start owns the name "org.orrisweave.Reader" on the
// session bus and receives the links that later starts hand over; a later start hands its links
// to it and exits. Without a session bus the reader runs alone. Main thread only.
class ReaderInstanceChannel final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,   // this process owns the name and receives links
        secondary, // another reader owns it
        alone,     // no session bus: nobody to hand to, nobody to receive from
    };

    static inline const QString serviceName = QStringLiteral("org.orrisweave.Reader");
    static inline const QString objectPath = QStringLiteral("/org/orrisweave/Reader/Links");
    static inline const QString interfaceName = QStringLiteral("org.orrisweave.ReaderLinks1");

    explicit ReaderInstanceChannel(QDBusConnection bus = QDBusConnection::sessionBus(),
                                   QObject* parent = nullptr);
    ~ReaderInstanceChannel() override;

    // Tries to become the primary instance.
    Role claim();
    Role role() const { return role_; }
    // The connection the name is claimed on; the reader's other bus objects are served on it.
    const QDBusConnection& bus() const { return bus_; }
    // As the secondary instance: hands `links` (possibly none, to bring the reader forward) to
    // the primary one. False when it could not be reached.
    bool handOver(const QStringList& links);

    // Called by the bus adaptor with the caller's Unix user id; links from another user are
    // refused (the session bus has no consent of its own).
    bool acceptLinks(const QStringList& links, uint callerUid);

Q_SIGNALS:
    // The primary instance received links from a later start (in their order); an empty list
    // asks only to bring the window forward.
    void linksReceived(const QStringList& links);

private:
    QDBusConnection bus_;
    Role role_ = Role::alone;
};

} // namespace orrisweave
