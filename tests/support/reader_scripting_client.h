#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QList>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <optional>
#include <ostream>

namespace orrisweave::test_support {

// One followed Channel as the reader's scripting interface lists it: the structure
// (uniqueID, name, address).
struct ScriptedChannel {
    QString uniqueID;
    QString name;
    QString address;

    friend bool operator==(const ScriptedChannel&, const ScriptedChannel&) = default;
};

void PrintTo(const ScriptedChannel& channel, std::ostream* stream);

// The answer to one call: its arguments, or the error's name and message.
struct ScriptReply {
    bool succeeded = false;
    QString errorName;
    QString errorMessage;
    QVariantList arguments;

    // The first argument read as an array of channel structures ("a(sss)"); none when it is not
    // one.
    std::optional<QList<ScriptedChannel>> channelList() const;
    // The first argument read as one channel structure ("(sss)").
    std::optional<ScriptedChannel> channel() const;
};

void PrintTo(const ScriptReply& reply, std::ostream* stream);

// Drives a running reader through its scripting interface on a session bus: service
// "org.orrisweave.Reader", object "/org/orrisweave/Reader", interface "org.orrisweave.Reader1".
// Every call is sent asynchronously and answered while the test's event loop runs, because
// the reader's commands wait for servers that the test runs on that loop.
class ReaderScriptingClient final {
public:
    static inline const QString serviceName = QStringLiteral("org.orrisweave.Reader");
    static inline const QString objectPath = QStringLiteral("/org/orrisweave/Reader");
    static inline const QString interfaceName = QStringLiteral("org.orrisweave.Reader1");

    explicit ReaderScriptingClient(QDBusConnection connection);

    // Waits until the service name has an owner and its object answers `Channels`. False when
    // that does not happen in time.
    bool waitUntilServing(std::chrono::milliseconds timeout);
    // Waits until no process owns the service name.
    bool waitUntilGone(std::chrono::milliseconds timeout);
    bool isServiceOwned() const;

    // Sends the call and returns at once; the caller waits with `wait`.
    QDBusPendingCall send(const QString& method, const QVariantList& arguments = {});
    // Waits for the answer to a sent call; an error reply "timed out" when there is none in time.
    static ScriptReply wait(const QDBusPendingCall& call, std::chrono::milliseconds timeout);
    // Sends and waits.
    ScriptReply call(const QString& method, const QVariantList& arguments = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

    ScriptReply channels() { return call(QStringLiteral("Channels")); }
    ScriptReply currentChannel() { return call(QStringLiteral("CurrentChannel")); }
    ScriptReply show(const QString& uniqueID) { return call(QStringLiteral("Show"), {uniqueID}); }
    ScriptReply remove(const QString& uniqueID) {
        return call(QStringLiteral("Remove"), {uniqueID});
    }
    ScriptReply refresh(const QString& uniqueID) {
        return call(QStringLiteral("Refresh"), {uniqueID});
    }
    ScriptReply refreshAll() { return call(QStringLiteral("RefreshAll")); }
    ScriptReply subscribe(const QString& address) {
        return call(QStringLiteral("Subscribe"), {address});
    }

private:
    QDBusConnection connection_;
};

} // namespace orrisweave::test_support
