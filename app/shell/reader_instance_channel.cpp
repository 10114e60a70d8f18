/*
 * Claims a D-Bus name so that one process becomes the primary, and carries links to it from later
 * ones. The role is settled by claim; a secondary then calls handOver, whose blocking call arrives
 * at the primary's OpenLinks slot, passes the user check in acceptLinks and leaves as the
 * linksReceived signal.
 */
#include "app/shell/reader_instance_channel.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The bus face of the primary instance: one method, which checks who calls it.
class ReaderLinksReceiver final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orrisweave.ReaderLinks1")

public:
    explicit ReaderLinksReceiver(ReaderInstanceChannel* channel)
        : QObject(channel), channel_(channel) {}

public Q_SLOTS:
    Q_SCRIPTABLE void OpenLinks(const QStringList& links) {
        // The bus itself is asked for the user id behind the sender's connection name, so the id
        // is not something the caller states. A failed lookup is refused like another user.
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        if (!uid.isValid() || !channel_->acceptLinks(links, uid.value())) {
            sendErrorReply(QDBusError::AccessDenied,
                           u"Links are accepted only from the same user."_s);
        }
    }

private:
    ReaderInstanceChannel* channel_;
};

} // namespace

ReaderInstanceChannel::ReaderInstanceChannel(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

ReaderInstanceChannel::~ReaderInstanceChannel() {
    // The other roles registered nothing, so there is nothing for them to give back.
    if (role_ == Role::primary) {
        bus_.unregisterObject(objectPath);
        bus_.unregisterService(serviceName);
    }
}

ReaderInstanceChannel::Role ReaderInstanceChannel::claim() {
    if (!bus_.isConnected() || bus_.interface() == nullptr) {
        role_ = Role::alone;
        return role_;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus_.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        role_ = Role::alone;
    } else if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        bus_.registerObject(objectPath, new ReaderLinksReceiver(this),
                            QDBusConnection::ExportScriptableSlots);
        role_ = Role::primary;
    } else {
        role_ = Role::secondary;
    }
    return role_;
}

bool ReaderInstanceChannel::handOver(const QStringList& links) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, u"OpenLinks"_s);
    call << links;
    // Blocks for at most 10 seconds. A timeout or an error reply, such as the AccessDenied of
    // OpenLinks, gives false.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool ReaderInstanceChannel::acceptLinks(const QStringList& links, uint callerUid) {
    if (callerUid != static_cast<uint>(getuid())) {
        return false;
    }
    Q_EMIT linksReceived(links);
    return true;
}

} // namespace orrisweave

#include "reader_instance_channel.moc"
