#pragma once

#include "app/management/channel_manager_values.h"

#include <QCoro/QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QWidget>
#include <optional>

namespace orrisweave {

class ChannelManager;
class ReaderInstanceChannel;

// One followed Channel as scripts see it: a copy made for each request and never updated. On the
// bus it is the structure (uniqueID, name, address), signature "(sss)".
struct OWScriptChannel {
    QUuid id;
    // The id as upper-case hexadecimal with hyphens.
    QString uniqueID;
    // The Channel's name when the copy was made.
    QString name;
    // The install address as written.
    QString address;

    static OWScriptChannel make(const Channel& channel);

    friend bool operator==(const OWScriptChannel&, const OWScriptChannel&) = default;
};

QDBusArgument& operator<<(QDBusArgument& argument, const OWScriptChannel& channel);
const QDBusArgument& operator>>(const QDBusArgument& argument, OWScriptChannel& channel);

} // namespace orrisweave

Q_DECLARE_METATYPE(orrisweave::OWScriptChannel)

namespace orrisweave {

// The reader's scripting interface: object "/org/orrisweave/Reader", interface
// "org.orrisweave.Reader1", on the session bus under the name the primary reader instance owns.
//
//   Channels() -> a(sss)             every followed Channel, in sidebar order
//   CurrentChannel() -> a(sss)       the Channel being read: one entry, or none
//   Show(s uniqueID)                 selects the Channel and brings the window forward; answers
//                                    once the selection is on disk
//   Remove(s uniqueID)               removes the Channel at once, without asking; answers once
//                                    the removal is on disk
//   Refresh(s uniqueID)              refreshes the Channel; answers when the refresh has ended,
//                                    new content on disk (its next refresh time is written
//                                    behind, within about a second)
//   BrowseChannels()                 shows the Channel directory (nothing is stored)
//   Subscribe(s address) -> (sss)    installs the Channel; answers once it is on disk
//   RefreshAll()                     refreshes every Channel; answers when all have ended, as
//                                    Refresh does
//
// A call answers success only for what it did: a change that could not be written fails the
// call with the storage's reason (for Show the Channel is shown all the same, and the window says
// that the change is not saved). Failures are "org.orrisweave.Reader1.Error.Failed" with the
// reason as the message, and
// "org.freedesktop.DBus.Error.InvalidArgs" for an address or unique ID that cannot be used.
// The session bus asks nobody's consent, so a caller running as another Unix user is refused
// ("org.freedesktop.DBus.Error.AccessDenied") before anything is read or done.
//
// Holds no state between calls: each one reads the manager afresh. Main thread only.
class ReaderScripting final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orrisweave.Reader1")

public:
    static inline const QString objectPath = QStringLiteral("/org/orrisweave/Reader");
    static inline const QString interfaceName = QStringLiteral("org.orrisweave.Reader1");
    static inline const QString failedErrorName =
        QStringLiteral("org.orrisweave.Reader1.Error.Failed");

    // `manager` and `window` may be missing (or go away); the commands that need them then
    // fail with "unavailable" messages. Neither is owned.
    ReaderScripting(ChannelManager* manager, QWidget* window, QObject* parent = nullptr);
    ~ReaderScripting() override;

    // Serves the interface on `bus`. False when the bus is not connected or the path is taken.
    bool publish(QDBusConnection bus);
    // Serves it on the bus of the reader instance that owns the service name; nothing (false)
    // for a secondary instance or one without a bus.
    bool publish(const ReaderInstanceChannel& instance);

    // The Unix user whose calls are served; our own unless a test says otherwise.
    void setAcceptedCallerUid(uint uid) { acceptedUid_ = uid; }

    // The list and the current Channel as the bus methods give them.
    QList<OWScriptChannel> scriptChannels() const;
    std::optional<OWScriptChannel> scriptCurrentChannel() const;

public Q_SLOTS:
    Q_SCRIPTABLE QList<OWScriptChannel> Channels();
    Q_SCRIPTABLE QList<OWScriptChannel> CurrentChannel();
    Q_SCRIPTABLE void Show(const QString& uniqueID);
    Q_SCRIPTABLE void Remove(const QString& uniqueID);
    Q_SCRIPTABLE void Refresh(const QString& uniqueID);
    Q_SCRIPTABLE void BrowseChannels();
    Q_SCRIPTABLE OWScriptChannel Subscribe(const QString& address);
    Q_SCRIPTABLE void RefreshAll();

private:
    // Answers the call itself (AccessDenied) and returns false when it comes from another user.
    bool callerIsAccepted();
    // The listed Channel named by `uniqueID`; answers the call with the error and returns none
    // when the text is not a UUID or names no listed Channel.
    std::optional<QUuid> listedChannelID(const QString& uniqueID);
    // Whether the reader (window and manager) or the manager is there; answers the call with
    // the "unavailable" error when it is missing.
    bool readerIsAvailable();
    bool managerIsAvailable();
    // Opens the manager's library for a call that acts on it; answers the call with the reason
    // and returns false when it cannot be opened. Only after managerIsAvailable.
    bool openLibrary();
    void fail(const QString& message);
    void bringWindowForward();
    // Answers the call once `body` has ended: its reply arguments, or Failed with the error's
    // description.
    void replyWhenDone(QCoro::Task<QVariantList> body);

    static QCoro::Task<void> deliverReply(QDBusConnection bus, QDBusMessage call,
                                          QCoro::Task<QVariantList> body);
    static QCoro::Task<QVariantList> showBody(QPointer<ChannelManager> manager);
    static QCoro::Task<QVariantList> removeBody(QPointer<ChannelManager> manager, QUuid channelID);
    static QCoro::Task<QVariantList> refreshBody(QPointer<ChannelManager> manager, QUuid channelID);
    static QCoro::Task<QVariantList> refreshAllBody(QPointer<ChannelManager> manager);
    static QCoro::Task<QVariantList> subscribeBody(QPointer<ChannelManager> manager,
                                                   ChannelURL url);

    QPointer<ChannelManager> manager_;
    QPointer<QWidget> window_;
    uint acceptedUid_;
    std::optional<QDBusConnection> publishedOn_;
};

} // namespace orrisweave
