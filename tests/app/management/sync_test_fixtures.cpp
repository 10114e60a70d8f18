#include "tests/app/management/sync_test_fixtures.h"

#include "app/management/sync/webdav_record_file.h"
#include "core/model/uuid_text.h"
#include "tests/support/run_task.h"

#include <QMutex>
#include <chrono>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

QCoro::Task<std::optional<QString>> InMemorySecretStore::readSecret(QString key) {
    if (failure) {
        // Thrown inside a coroutine, so the error is kept in the task and reaches the caller when
        // the task is awaited. With failure set, the three operations fail before they touch the
        // map.
        throw SyncSecretStoreError(*failure, u"test"_s);
    }
    // Tells a missing key from a stored empty secret; value() alone would return an empty string
    // for both.
    if (!secrets.contains(key)) {
        co_return std::nullopt;
    }
    co_return secrets.value(key);
}

QCoro::Task<void> InMemorySecretStore::writeSecret(QString key, QString secret) {
    if (failure) {
        throw SyncSecretStoreError(*failure, u"test"_s);
    }
    secrets.insert(key, secret);
    // With no co_await in the body, this statement is what makes the function a coroutine, and so
    // what supplies the returned task.
    co_return;
}

QCoro::Task<void> InMemorySecretStore::deleteSecret(QString key) {
    if (failure) {
        throw SyncSecretStoreError(*failure, u"test"_s);
    }
    // Removing a key that is not there does nothing and is no error.
    secrets.remove(key);
    co_return;
}

QCoro::Task<void> RecordingDelegate::handleEvent(SyncEvent event, SyncEngine&) {
    // The state has to be copied out before the event is moved into the list below, since update
    // points into the event.
    if (const auto* update = std::get_if<SyncStateUpdateEvent>(&event)) {
        lastState = update->stateSerialization;
    }
    events.push_back(std::move(event));
    co_return;
}

QCoro::Task<std::optional<SyncRecordZoneChangeBatch>>
RecordingDelegate::nextRecordZoneChangeBatch(SyncSendChangesContext, SyncEngine& engine) {
    ++batchRequests;
    // The batch is built from a copy, so the provider's lookups do not depend on later changes to
    // records.
    const std::map<QString, SyncRecord> available = records;
    const auto provider = [&available](const SyncRecordID& recordID) -> std::optional<SyncRecord> {
        // The lookup goes by record name and leaves the zone out, so equal names in two zones
        // would get the same record. A pending save without a record here yields nullopt.
        const auto found = available.find(recordID.recordName);
        if (found == available.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    // The optional is filled even when nothing is pending; this delegate does not answer with
    // nullopt.
    std::optional<SyncRecordZoneChangeBatch> batch =
        SyncRecordZoneChangeBatch(engine.state().pendingRecordZoneChanges(), provider);
    co_return batch;
}

// Joins the modifications of the recorded fetch events into one list. Nothing is merged: a record
// that came in two events appears twice.
std::vector<SyncRecord> RecordingDelegate::fetchedRecords() const {
    std::vector<SyncRecord> found;
    for (const auto& event : eventsOf<SyncFetchedRecordZoneChangesEvent>()) {
        found.insert(found.end(), event.modifications.begin(), event.modifications.end());
    }
    return found;
}

std::vector<SyncRecordID> RecordingDelegate::fetchedDeletions() const {
    std::vector<SyncRecordID> found;
    for (const auto& event : eventsOf<SyncFetchedRecordZoneChangesEvent>()) {
        found.insert(found.end(), event.deletions.begin(), event.deletions.end());
    }
    return found;
}

std::vector<SyncRecord> RecordingDelegate::savedRecords() const {
    std::vector<SyncRecord> found;
    for (const auto& event : eventsOf<SyncSentRecordZoneChangesEvent>()) {
        found.insert(found.end(), event.savedRecords.begin(), event.savedRecords.end());
    }
    return found;
}

// A save that failed, was tried again and failed again is listed once for each event.
std::vector<SyncFailedRecordSave> RecordingDelegate::failedRecordSaves() const {
    std::vector<SyncFailedRecordSave> found;
    for (const auto& event : eventsOf<SyncSentRecordZoneChangesEvent>()) {
        found.insert(found.end(), event.failedRecordSaves.begin(), event.failedRecordSaves.end());
    }
    return found;
}

// The name is the upper-case text of the id. Build expected IDs with this function, since record
// names are compared as text and a lower-case one would not match.
SyncRecordID recordIDOf(const QUuid& id) {
    return SyncRecordID{upperCaseUUIDText(id), SyncZoneID{membershipZone}};
}

// Works on its own copy and replaces two fields; the others, mutationID among them, stay as they
// were. The number is handed over as text, so version 3 becomes "3".
SyncRecord withVersion(SyncRecord record, qint64 version, const QString& displayName) {
    record.setField(u"version"_s, JSONValue::number(QString::number(version)));
    record.setField(u"displayName"_s, JSONValue::string(displayName));
    return record;
}

SyncRecord membershipLikeRecord(const QUuid& id, qint64 version, const QString& displayName) {
    SyncRecord record(u"ChannelMembership"_s, recordIDOf(id));
    record.setField(u"installURL"_s, JSONValue::string(u"https://example.org/channel.json"_s));
    record.setField(u"isRemoved"_s, JSONValue::number(u"0"_s));
    // A new mutationID for each call, so two records built from the same arguments still differ.
    // To get a later version of one record, pass it to withVersion() instead.
    record.setField(u"mutationID"_s, JSONValue::string(upperCaseUUIDText(QUuid::createUuid())));
    return withVersion(std::move(record), version, displayName);
}

WebDAVSyncTiming manualTiming() {
    WebDAVSyncTiming timing;
    timing.automatic = false;
    return timing;
}

// Container and delegate must be set before. Calling this again replaces the engine, and the new
// one is made before the assignment releases the old one.
void SyncComputer::makeEngine(std::optional<SyncEngineStateSerialization> state) {
    engine = container->makeEngine(std::move(state), delegate);
}

void SyncComputer::queueSave(const SyncRecord& record) {
    // The record must be in place before it is pending, because the delegate looks it up by name
    // when the engine asks for a batch. Queueing the same name again before a send replaces the
    // record, so the later version is the one sent.
    delegate->records.insert_or_assign(record.recordID().recordName, record);
    engine->state().addPendingDatabaseChanges({SyncPendingZoneSave{SyncZoneID{membershipZone}}});
    engine->state().addPendingRecordZoneChanges({SyncPendingRecordSave{record.recordID()}});
}

void SyncComputer::send() {
    runTask(engine->sendChanges(), std::chrono::seconds(30));
}

void SyncComputer::fetch() {
    runTask(engine->fetchChanges(), std::chrono::seconds(30));
}

SyncComputer makeComputer(const QString& collectionURL, const QString& userName,
                          const QString& password,
                          const ChannelTransferConfiguration& configuration,
                          WebDAVSyncTiming timing, QObject* activationSource) {
    SyncComputer computer;
    // Held by pointer, so the directory stays where it is when the computer is moved.
    computer.folder = std::make_unique<QTemporaryDir>();
    computer.secrets = std::make_shared<InMemorySecretStore>();
    auto settings = std::make_shared<QSettings>(computer.folder->filePath(u"settings.ini"_s),
                                                QSettings::IniFormat);
    computer.account = std::make_shared<SyncAccount>(settings, computer.secrets,
                                                     std::make_shared<AcceptingSignInCheck>());
    // The sign-in has to finish before the container is created over the account.
    runTask(computer.account->signIn(collectionURL, userName, password));
    computer.container =
        WebDAVSyncContainer::create(computer.account, configuration, timing, activationSource);
    computer.delegate = std::make_shared<RecordingDelegate>();
    // Made without an earlier state, and last, because it needs both the container and the
    // delegate.
    computer.makeEngine();
    return computer;
}

SyncComputer makeComputer(const WebDAVTestServer& server, std::optional<QString> password,
                          WebDAVSyncTiming timing, QObject* activationSource) {
    return makeComputer(server.collectionURL(), server.userName(),
                        password.value_or(server.password()), server.clientConfiguration(), timing,
                        activationSource);
}

namespace {

// Guards capturedLines, since Qt calls a message handler on whichever thread logs.
QMutex logMutex;
QStringList capturedLines;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The category can be null. The view compares the text and not the pointer, and the whole name
    // has to match, so a subcategory is not captured.
    if (context.category != nullptr && QByteArrayView(context.category) == "orrisweave.sync") {
        const QMutexLocker locker(&logMutex);
        capturedLines.append(message);
    }
    // Messages of every category are passed on, after the lock is released, so a slow previous
    // handler does not block lines().
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

} // namespace

// Starts with an empty list. One capture at a time: a second would store captureMessage as its own
// previous handler, which would then call itself without end.
SyncLogCapture::SyncLogCapture() {
    const QMutexLocker locker(&logMutex);
    capturedLines.clear();
    previousHandler = qInstallMessageHandler(captureMessage);
}

SyncLogCapture::~SyncLogCapture() {
    qInstallMessageHandler(previousHandler);
}

QStringList SyncLogCapture::lines() const {
    const QMutexLocker locker(&logMutex);
    // Returns a copy made under the lock, so the caller can go through it while other threads
    // still log.
    return capturedLines;
}

} // namespace orrisweave::test_support
namespace orrisweave::test_support {

// Writes one line per event, in order, and an empty string for no events. A sent event with one
// saved record that has no change tag reads "sent saved -".
QString describeEvents(const std::vector<SyncEvent>& events) {
    QStringList lines;
    for (const SyncEvent& event : events) {
        lines.append(std::visit(
            [](const auto& e) -> QString {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, SyncFetchedRecordZoneChangesEvent>) {
                    QString text = u"fetched"_s;
                    for (const auto& r : e.modifications)
                        text += u" mod "_s + r.recordID().recordName;
                    for (const auto& r : e.deletions)
                        text += u" del "_s + r.recordName;
                    return text;
                } else if constexpr (std::is_same_v<E, SyncSentRecordZoneChangesEvent>) {
                    QString text = u"sent"_s;
                    for (const auto& r : e.savedRecords)
                        text += u" saved "_s + r.changeTag().value_or(u"-"_s);
                    for (const auto& r : e.failedRecordSaves)
                        text += u" failed "_s + r.error.errorDescription();
                    return text;
                } else if constexpr (std::is_same_v<E, SyncSentDatabaseChangesEvent>) {
                    return u"zones %1 %2"_s.arg(e.savedZones.size()).arg(e.failedZoneSaves.size());
                } else if constexpr (std::is_same_v<E, SyncDidFetchRecordZoneChangesEvent>) {
                    return u"didZone "_s + (e.error ? e.error->errorDescription() : QString());
                } else if constexpr (std::is_same_v<E, SyncAccountChangeEvent>) {
                    // The two names go in with one arg() call, so a percent sign followed by a
                    // digit in the first is not taken for a placeholder.
                    return u"account %1 %2 %3"_s.arg(int(e.kind))
                        .arg(e.previousUser.value_or(u"-"_s), e.currentUser.value_or(u"-"_s));
                } else {
                    // Event types without a branch of their own show their type name, whose form
                    // depends on the compiler.
                    return QString::fromLatin1(typeid(E).name());
                }
            },
            event));
    }
    return lines.join(u'\n');
}
} // namespace orrisweave::test_support
