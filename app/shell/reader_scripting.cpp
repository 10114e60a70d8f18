/*
 * Answers D-Bus calls from scripts by acting on the channel manager and the reader window. A call
 * passes its checks in turn, the caller's Unix user first, and the check that fails sends the
 * error reply itself, so a slot just returns after it. Work that must be waited for runs in a
 * static coroutine body, and deliverReply turns that body's result or exception into the answer.
 * Manager and window are held through QPointer, because either may be destroyed between calls or
 * while a body is suspended.
 */
#include "app/shell/reader_scripting.h"

#include "app/management/channel_manager.h"
#include "app/management/error_description.h"
#include "app/management/foreground_refresh_error.h"
#include "app/shell/reader_instance_channel.h"
#include "app/shell/reader_sheets.h"
#include "core/model/canonical_text.h"
#include "core/model/described_error.h"
#include "core/model/url_policy.h"
#include "core/model/uuid_text.h"
#include "core/network/installation_error.h"

#include <QCoro/QCoroFuture>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusReply>
#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

const QString readerUnavailableMessage = u"The Orrisweave reader is unavailable."_s;
// U+2019 is the apostrophe of the message as users read it.
const QString sheetAttachedMessage =
    u"Dismiss the reader\u2019s open dialog before changing its selection."_s;
const QString libraryUnavailableMessage = u"The Channel library is unavailable."_s;
const QString addressMessage =
    u"Enter a valid HTTPS Channel address without credentials or a fragment."_s;
const QString uniqueIDMessage = u"Enter the unique ID of a followed Channel."_s;
const QString otherUserMessage = u"Scripting is accepted only from the same user."_s;

// A failure a suspended command reports itself.
class ScriptFailure final : public DescribedError {
public:
    explicit ScriptFailure(QString message) : message_(std::move(message)) {}
    QString errorDescription() const override { return message_; }

private:
    QString message_;
};

std::optional<ChannelURL> acceptableAddress(const QString& text) {
    const std::optional<ChannelURL> url = ChannelURL::parse(trimmedWhitespaceAndNewlines(text));
    if (!url) {
        return std::nullopt;
    }
    // The policy reports a refusal by throwing. Turning that into none lets Subscribe give one
    // InvalidArgs message for unparsable and disallowed addresses alike; an exception that is not
    // a DescribedError passes through.
    try {
        ChannelURLPolicy::validate(*url);
    } catch (const DescribedError&) {
        return std::nullopt;
    }
    return url;
}

// A unique ID as scripts may write it: the 36 characters of a UUID, in braces or not, and nothing
// before or after them. QUuid reads the first 36 or 38 characters of a longer text as the UUID,
// which would let "<ID>x" act on the Channel <ID>.
std::optional<QUuid> scriptUUID(QStringView text) {
    // Of 38 characters in braces, sliced(1, 36) keeps the 36 between them. A text with a single
    // brace has 37 characters and goes to the parser unchanged.
    if (text.size() == 38 && text.front() == u'{' && text.back() == u'}') {
        text = text.sliced(1, 36);
    }
    return parseUUIDText(text);
}

std::optional<OWScriptChannel> listedScriptChannel(const ChannelManager& manager,
                                                   const QUuid& channelID) {
    // Kept in a local so that begin and end belong to the same vector, and found stays valid until
    // the copy is made.
    const std::vector<Channel> channels = manager.channels();
    const auto found = std::find_if(channels.begin(), channels.end(), [&](const Channel& channel) {
        return channel.id == channelID;
    });
    if (found == channels.end()) {
        return std::nullopt;
    }
    return OWScriptChannel::make(*found);
}

} // namespace

OWScriptChannel OWScriptChannel::make(const Channel& channel) {
    return {channel.id, channel.id.toString(QUuid::WithoutBraces).toUpper(), channel.name,
            channel.url.absoluteString()};
}

QDBusArgument& operator<<(QDBusArgument& argument, const OWScriptChannel& channel) {
    argument.beginStructure();
    // The field order is the wire format, "(sss)", and operator>> must read in the same order. The
    // QUuid is not sent.
    argument << channel.uniqueID << channel.name << channel.address;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, OWScriptChannel& channel) {
    argument.beginStructure();
    argument >> channel.uniqueID >> channel.name >> channel.address;
    argument.endStructure();
    // The id is rebuilt from the received text. A text that is no UUID leaves a null id instead of
    // failing the read.
    channel.id = scriptUUID(channel.uniqueID).value_or(QUuid());
    return argument;
}

ReaderScripting::ReaderScripting(ChannelManager* manager, QWidget* window, QObject* parent)
    : QObject(parent), manager_(manager), window_(window),
      acceptedUid_(static_cast<uint>(getuid())) {
    // Qt D-Bus needs the structure and its list registered before it can give signatures to the
    // slots that use them, so this comes before publish can export them.
    qDBusRegisterMetaType<OWScriptChannel>();
    qDBusRegisterMetaType<QList<OWScriptChannel>>();
}

ReaderScripting::~ReaderScripting() {
    if (publishedOn_) {
        publishedOn_->unregisterObject(objectPath);
    }
}

// Succeeds at most once per object: after that publishedOn_ is set and a further call returns
// false, even for another bus. It is set only after registerObject succeeded, so the destructor
// never unregisters an object that someone else placed at the path.
bool ReaderScripting::publish(QDBusConnection bus) {
    if (publishedOn_ || !bus.isConnected() ||
        !bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    publishedOn_ = std::move(bus);
    return true;
}

bool ReaderScripting::publish(const ReaderInstanceChannel& instance) {
    return instance.role() == ReaderInstanceChannel::Role::primary && publish(instance.bus());
}

QList<OWScriptChannel> ReaderScripting::scriptChannels() const {
    QList<OWScriptChannel> result;
    if (manager_) {
        for (const Channel& channel : manager_->channels()) {
            result.append(OWScriptChannel::make(channel));
        }
    }
    return result;
}

std::optional<OWScriptChannel> ReaderScripting::scriptCurrentChannel() const {
    // The library is not opened for this question: before it is, nothing is being read.
    if (!manager_ || manager_->isShowingWelcomeOrDirectory() || !manager_->library()) {
        return std::nullopt;
    }
    const std::optional<ChannelNavigationLocation> location = manager_->library()->activeLocation();
    if (!location) {
        return std::nullopt;
    }
    // The active location may name a Channel that the manager does not list; the answer is then
    // none.
    return listedScriptChannel(*manager_, location->channelID);
}

QList<OWScriptChannel> ReaderScripting::Channels() {
    if (!callerIsAccepted()) {
        return {};
    }
    return scriptChannels();
}

QList<OWScriptChannel> ReaderScripting::CurrentChannel() {
    if (!callerIsAccepted()) {
        return {};
    }
    QList<OWScriptChannel> result;
    if (const std::optional<OWScriptChannel> current = scriptCurrentChannel()) {
        result.append(*current);
    }
    return result;
}

// The sheet check comes before the selection, since an open dialog may depend on what is selected.
// Unlike Remove and Refresh, this needs the window as well as the manager.
void ReaderScripting::Show(const QString& uniqueID) {
    if (!callerIsAccepted() || !readerIsAvailable()) {
        return;
    }
    if (hasAttachedSheet(window_)) {
        fail(sheetAttachedMessage);
        return;
    }
    const std::optional<QUuid> channelID = listedChannelID(uniqueID);
    if (!channelID) {
        return;
    }
    try {
        manager_->selectChannel(*channelID, std::nullopt);
    } catch (...) {
        fail(errorDescription(std::current_exception()));
        return;
    }
    // Done before the write is awaited, so the user sees the Channel even when saving the
    // selection fails and the script gets an error.
    bringWindowForward();
    replyWhenDone(showBody(manager_));
}

void ReaderScripting::Remove(const QString& uniqueID) {
    // The order matters: openLibrary and listedChannelID dereference manager_, and the short
    // circuit stops at the first failing check, so the call gets a single error reply.
    if (!callerIsAccepted() || !managerIsAvailable() || !openLibrary()) {
        return;
    }
    const std::optional<QUuid> channelID = listedChannelID(uniqueID);
    if (!channelID) {
        return;
    }
    replyWhenDone(removeBody(manager_, *channelID));
}

void ReaderScripting::Refresh(const QString& uniqueID) {
    if (!callerIsAccepted() || !managerIsAvailable() || !openLibrary()) {
        return;
    }
    const std::optional<QUuid> channelID = listedChannelID(uniqueID);
    if (!channelID) {
        return;
    }
    replyWhenDone(refreshBody(manager_, *channelID));
}

void ReaderScripting::BrowseChannels() {
    if (!callerIsAccepted() || !readerIsAvailable()) {
        return;
    }
    if (hasAttachedSheet(window_)) {
        fail(sheetAttachedMessage);
        return;
    }
    // Nothing here is waited for, so no delayed reply is set and Qt D-Bus sends the empty success
    // reply when the slot returns.
    manager_->setSidebarSelection(ChannelSidebarSelection::directory());
    bringWindowForward();
}

// The return type only declares the "(sss)" result to D-Bus. The empty values returned here are
// not sent: sendErrorReply and setDelayedReply both switch off the automatic reply, and the real
// structure comes from subscribeBody.
OWScriptChannel ReaderScripting::Subscribe(const QString& address) {
    if (!callerIsAccepted()) {
        return {};
    }
    // The address is judged before anything else, so a bad one is reported as such even when
    // the library is missing.
    std::optional<ChannelURL> url = acceptableAddress(address);
    if (!url) {
        sendErrorReply(QDBusError::InvalidArgs, addressMessage);
        return {};
    }
    if (!managerIsAvailable() || !openLibrary()) {
        return {};
    }
    replyWhenDone(subscribeBody(manager_, std::move(*url)));
    return {};
}

void ReaderScripting::RefreshAll() {
    if (!callerIsAccepted() || !managerIsAvailable() || !openLibrary()) {
        return;
    }
    replyWhenDone(refreshAllBody(manager_));
}

bool ReaderScripting::callerIsAccepted() {
    // A direct C++ call has no message or connection to consult or answer, so it is refused
    // without a reply.
    if (!calledFromDBus()) {
        return false;
    }
    if (QDBusConnectionInterface* bus = connection().interface()) {
        // The bus itself is asked which user owns the caller's connection name, so the caller's
        // own word is not relied on. This blocks until the bus answers; an invalid answer counts
        // as a refusal.
        const QDBusReply<uint> uid = bus->serviceUid(message().service());
        if (uid.isValid() && uid.value() == acceptedUid_) {
            return true;
        }
    }
    sendErrorReply(QDBusError::AccessDenied, otherUserMessage);
    return false;
}

// Tells two failures apart: text that is not a usable UUID, such as an ID with an "x" after it (37
// characters), gets InvalidArgs, while a well-formed ID that is not listed gets Failed. The
// manager must have been checked before, as it is dereferenced here.
std::optional<QUuid> ReaderScripting::listedChannelID(const QString& uniqueID) {
    const std::optional<QUuid> parsed = scriptUUID(uniqueID);
    if (!parsed || parsed->isNull()) {
        sendErrorReply(QDBusError::InvalidArgs, uniqueIDMessage);
        return std::nullopt;
    }
    const QUuid channelID = *parsed;
    // A copy a script kept may name a Channel removed since; the manager is never asked to act
    // on one it does not list.
    if (!listedScriptChannel(*manager_, channelID)) {
        fail(ChannelInstallationError::notInstalled(channelID).errorDescription());
        return std::nullopt;
    }
    return channelID;
}

bool ReaderScripting::readerIsAvailable() {
    if (!manager_ || !window_) {
        fail(readerUnavailableMessage);
        return false;
    }
    return true;
}

bool ReaderScripting::managerIsAvailable() {
    if (!manager_) {
        fail(libraryUnavailableMessage);
        return false;
    }
    return true;
}

bool ReaderScripting::openLibrary() {
    // A library that could not be loaded lists no Channel: its reason is the answer, not that
    // the Channel is not there or that there was nothing to do.
    try {
        manager_->openLibrary();
    } catch (...) {
        fail(errorDescription(std::current_exception()));
        return false;
    }
    return true;
}

void ReaderScripting::fail(const QString& message) {
    sendErrorReply(failedErrorName, message);
}

void ReaderScripting::bringWindowForward() {
    if (!window_) {
        return;
    }
    // Clears only the minimized bit, so a maximized or full-screen window comes back as it was.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ReaderScripting::replyWhenDone(QCoro::Task<QVariantList> body) {
    // Without this, Qt would send an empty success reply as soon as the slot returns. The
    // connection and message are read now because QDBusContext offers them only during the call.
    // The task deliverReply returns is dropped; QCoro lets the coroutine run on to its end.
    setDelayedReply(true);
    deliverReply(connection(), message(), std::move(body));
}

// Static, with its parameters taken by value: they live in the coroutine's frame, so the reply can
// still be sent if the ReaderScripting object is destroyed during the wait.
QCoro::Task<void> ReaderScripting::deliverReply(QDBusConnection bus, QDBusMessage call,
                                                QCoro::Task<QVariantList> body) {
    QDBusMessage reply;
    try {
        // QCoro tasks start when they are called, so the body may have finished or failed already.
        // Its exception is kept in the task and rethrown here, which is how a throw in a body
        // becomes a Failed reply.
        const QVariantList arguments = co_await std::move(body);
        reply = call.createReply(arguments);
    } catch (...) {
        reply = call.createErrorReply(failedErrorName, errorDescription(std::current_exception()));
    }
    bus.send(reply);
}

QCoro::Task<QVariantList> ReaderScripting::showBody(QPointer<ChannelManager> manager) {
    if (!manager) {
        throw ScriptFailure(libraryUnavailableMessage);
    }
    // The selection is answered as done only once it is on disk.
    QFuture<std::exception_ptr> written = manager->whenReadingStateWritten();
    co_await written;
    if (const std::exception_ptr failure = written.result()) {
        std::rethrow_exception(failure);
    }
    co_return QVariantList{};
}

QCoro::Task<QVariantList> ReaderScripting::refreshBody(QPointer<ChannelManager> manager,
                                                       QUuid channelID) {
    if (!manager) {
        throw ScriptFailure(libraryUnavailableMessage);
    }
    // A refresh already under way, be it of all Channels or a single foreground one (a count of 1
    // is enough), fails the call instead of queueing it. Nothing is awaited between this test and
    // the start of the refresh, so on the main thread no other refresh can begin in between.
    if (manager->isRefreshingAll() || manager->foregroundRefreshCount() != 0) {
        throw ForegroundChannelRefreshError::unavailable();
    }
    const ChannelRefreshResult result = co_await manager->refreshChannelInForeground(channelID);
    // A superseded refresh did not finish as the one asked for, so it must not be answered as
    // success.
    if (result == ChannelRefreshResult::superseded) {
        throw ForegroundChannelRefreshError::unavailable();
    }
    co_return QVariantList{};
}

QCoro::Task<QVariantList> ReaderScripting::removeBody(QPointer<ChannelManager> manager,
                                                      QUuid channelID) {
    if (!manager) {
        throw ScriptFailure(libraryUnavailableMessage);
    }
    QCoro::Task<void> removal = manager->removeChannel(channelID);
    co_await std::move(removal);
    co_return QVariantList{};
}

QCoro::Task<QVariantList> ReaderScripting::refreshAllBody(QPointer<ChannelManager> manager) {
    if (!manager) {
        throw ScriptFailure(libraryUnavailableMessage);
    }
    // Unlike refreshBody, there is no test here for a refresh under way; the manager decides what
    // happens then. What it throws reaches the script through deliverReply.
    co_await manager->refreshAllChannelsReportingFailures();
    co_return QVariantList{};
}

QCoro::Task<QVariantList> ReaderScripting::subscribeBody(QPointer<ChannelManager> manager,
                                                         ChannelURL url) {
    if (!manager) {
        throw ScriptFailure(libraryUnavailableMessage);
    }
    const ChannelInstallationResult result = co_await manager->installChannel(std::move(url));
    std::optional<OWScriptChannel> channel;
    // The manager may have been destroyed during the installation, so the pointer is tested again.
    // A Channel that is no longer listed by now leaves channel empty as well, and both cases are
    // answered as not installed.
    if (manager) {
        channel = listedScriptChannel(*manager, result.channelID);
    }
    if (!channel) {
        throw ChannelInstallationError::notInstalled(result.channelID);
    }
    QVariantList arguments;
    // One argument of this registered type, to match the result that Subscribe declares.
    arguments.append(QVariant::fromValue(*channel));
    co_return arguments;
}

} // namespace orrisweave
