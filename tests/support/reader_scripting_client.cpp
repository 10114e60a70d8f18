/*
 * Sends D-Bus method calls without blocking and turns their answers into plain reply values.
 * call() is send() followed by wait(), which spins the event loop until the answer arrives or time
 * runs out. Errors from the bus and time-outs both come back as a ScriptReply with succeeded
 * false, and channelList() and channel() then decode the first argument of a successful one.
 */
#include "tests/support/reader_scripting_client.h"

#include "tests/support/run_task.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

namespace {

// Milliseconds for the bus: its time-outs are ints.
int busTimeout(std::chrono::milliseconds timeout) {
    // The cap of one day is 86,400,000 ms, which fits an int; ten minutes pass through as 600,000.
    return int(std::min<std::chrono::milliseconds::rep>(timeout.count(), 24 * 3600 * 1000));
}

// Each read moves the argument on, so the order must match the structure's, and callers check the
// signature first.
ScriptedChannel readChannel(const QDBusArgument& argument) {
    ScriptedChannel channel;
    argument.beginStructure();
    argument >> channel.uniqueID >> channel.name >> channel.address;
    argument.endStructure();
    return channel;
}

} // namespace

void PrintTo(const ScriptedChannel& channel, std::ostream* stream) {
    *stream << "(" << channel.uniqueID.toStdString() << ", \"" << channel.name.toStdString()
            << "\", " << channel.address.toStdString() << ")";
}

void PrintTo(const ScriptReply& reply, std::ostream* stream) {
    if (reply.succeeded) {
        *stream << "success with " << reply.arguments.size() << " argument(s)";
    } else {
        *stream << "error " << reply.errorName.toStdString() << ": \""
                << reply.errorMessage.toStdString() << "\"";
    }
}

// QtDBus hands over a structured value as a QDBusArgument still to be decoded; a plain string
// fails the conversion test and gives none. An empty array still carries its signature, so it
// gives an empty list, not none.
std::optional<QList<ScriptedChannel>> ScriptReply::channelList() const {
    if (!succeeded || arguments.isEmpty() || !arguments.front().canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = arguments.front().value<QDBusArgument>();
    if (argument.currentSignature() != "a(sss)"_L1) {
        return std::nullopt;
    }
    QList<ScriptedChannel> channels;
    argument.beginArray();
    while (!argument.atEnd()) {
        channels.append(readChannel(argument));
    }
    argument.endArray();
    return channels;
}

std::optional<ScriptedChannel> ScriptReply::channel() const {
    if (!succeeded || arguments.isEmpty() || !arguments.front().canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = arguments.front().value<QDBusArgument>();
    if (argument.currentSignature() != "(sss)"_L1) {
        return std::nullopt;
    }
    return readChannel(argument);
}

ReaderScriptingClient::ReaderScriptingClient(QDBusConnection connection)
    : connection_(std::move(connection)) {}

// A failed query counts as not owned, which also ends waitUntilGone.
bool ReaderScriptingClient::isServiceOwned() const {
    const QDBusReply<bool> owned = connection_.interface()->isServiceRegistered(serviceName);
    return owned.isValid() && owned.value();
}

bool ReaderScriptingClient::waitUntilServing(std::chrono::milliseconds timeout) {
    // The deadline is tested only between rounds, so a last round can run past it by its
    // five-second call and the pause.
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (isServiceOwned()) {
            // The name is taken early in start-up; the object comes once the window is built.
            const ScriptReply reply = call(u"Channels"_s, {}, std::chrono::seconds(5));
            if (reply.succeeded) {
                return true;
            }
        }
        // The condition is never true, which makes this a 50 ms pause that still processes events.
        spinEventLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    return false;
}

bool ReaderScriptingClient::waitUntilGone(std::chrono::milliseconds timeout) {
    return spinEventLoopUntil([this] { return !isServiceOwned(); }, timeout);
}

QDBusPendingCall ReaderScriptingClient::send(const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    message.setArguments(arguments);
    // The reader answers refreshes only when they have ended: the bus may wait long.
    return connection_.asyncCall(message, busTimeout(std::chrono::minutes(10)));
}

ScriptReply ReaderScriptingClient::wait(const QDBusPendingCall& call,
                                        std::chrono::milliseconds timeout) {
    // Copies of a pending call share one answer, so the caller can wait again on its own copy
    // after a time-out here.
    QDBusPendingCall pending = call;
    spinEventLoopUntil([&] { return pending.isFinished(); }, timeout);
    ScriptReply reply;
    if (!pending.isFinished()) {
        // A name made up here, which tells a wait that gave up from an error the bus delivered.
        reply.errorName = u"timed out"_s;
        reply.errorMessage = u"no answer in time"_s;
        return reply;
    }
    const QDBusMessage message = pending.reply();
    if (message.type() == QDBusMessage::ReplyMessage) {
        reply.succeeded = true;
        reply.arguments = message.arguments();
    } else {
        reply.errorName = message.errorName();
        reply.errorMessage = message.errorMessage();
    }
    return reply;
}

ScriptReply ReaderScriptingClient::call(const QString& method, const QVariantList& arguments,
                                        std::chrono::milliseconds timeout) {
    return wait(send(method, arguments), timeout);
}

} // namespace orrisweave::test_support
