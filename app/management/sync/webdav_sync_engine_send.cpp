// Sending: the pending zones (made once per session, with their identity), the probe of whether
// the server honours preconditions, and the batches of record saves the delegate hands over.
// Runs on the main thread, in the engine's turn.

#include "app/management/sync/sync_log.h"
#include "app/management/sync/webdav_entity_tag.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_sync_container.h"
#include "app/management/sync/webdav_sync_engine.h"
#include "app/management/sync/webdav_sync_engine_support.h"
#include "core/model/uuid_text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

using namespace webdav_sync_support;

namespace {

// Saves whose answer gave no strong tag are listed within this time of the first of them, which
// binds each file to the tag that write gave it: Apache shows a fresh write's tag weak for a
// second, and every writer of the folder writes only on a tag it has seen strong.
constexpr std::chrono::milliseconds bindingWindow{500};

// Batches asked of the delegate in one send, at most.
constexpr int longestSend = 64;

// Saves of one record refused in a row for a newer server copy before the engine pauses: a
// server without strong tags refuses every conditional save, and the local copy keeps winning.
constexpr int longestConflictRun = 3;

const QByteArray identityContentType = QByteArrayLiteral("text/plain; charset=utf-8");

// A failure that every further request of the same send would meet as well.
bool endsTheSend(const SyncError& error) {
    switch (error.code()) {
    case SyncError::Code::networkUnavailable:
    case SyncError::Code::networkFailure:
    case SyncError::Code::serviceUnavailable:
    case SyncError::Code::requestRateLimited:
    case SyncError::Code::notAuthenticated:
    case SyncError::Code::accountTemporarilyUnavailable:
        return true;
    default:
        return false;
    }
}

// The failures the delegate answers with a new upload at once; the others call for a pause.
bool isAnsweredAtOnce(const SyncError& error) {
    return error.code() == SyncError::Code::unknownItem ||
           error.code() == SyncError::Code::serverRecordChanged ||
           error.code() == SyncError::Code::zoneNotFound;
}

} // namespace

QCoro::Task<void> WebDAVSyncEngine::sendAll(WebDAVSession session, bool isExplicit) {
    if (state_.pendingDatabaseChanges().empty() && state_.pendingRecordZoneChanges().empty()) {
        co_return;
    }
    SyncEvent willSend = SyncWillSendChangesEvent{};
    co_await deliver(std::move(willSend));
    co_await sendZoneSaves(session);
    std::vector<SyncRecordID> attempted;
    for (int batch = 0; batch < longestSend; ++batch) {
        if (!co_await sendRecordBatch(session, isExplicit, attempted)) {
            break;
        }
    }
    SyncEvent didSend = SyncDidSendChangesEvent{};
    co_await deliver(std::move(didSend));
}

QCoro::Task<void> WebDAVSyncEngine::sendZoneSaves(WebDAVSession session) {
    const std::vector<SyncPendingZoneSave> saves = state_.pendingDatabaseChanges();
    if (saves.empty()) {
        co_return;
    }
    std::vector<SyncZoneID> saved;
    std::vector<SyncFailedZoneSave> failed;
    std::optional<SyncError> stop;
    for (const SyncPendingZoneSave& save : saves) {
        if (stop) {
            failed.push_back(SyncFailedZoneSave{save.zoneID, *stop});
            continue;
        }
        std::optional<SyncError> failure;
        try {
            co_await saveZone(session, save.zoneID.zoneName);
        } catch (const SyncError& error) {
            failure = error;
        }
        if (!failure) {
            saved.push_back(save.zoneID);
            continue;
        }
        failed.push_back(SyncFailedZoneSave{save.zoneID, *failure});
        if (endsTheSend(*failure)) {
            stop = failure;
        }
    }
    std::vector<SyncPendingZoneSave> done;
    for (const SyncZoneID& zoneID : saved) {
        done.push_back(SyncPendingZoneSave{zoneID});
    }
    for (const SyncFailedZoneSave& failure : failed) {
        if (!failure.error.isRetryable()) {
            done.push_back(SyncPendingZoneSave{failure.zoneID});
        }
    }
    if (!failed.empty()) {
        noteSendFailure(failed.front().error);
    }
    state_.removePendingDatabaseChanges(done);
    SyncEvent event = SyncSentDatabaseChangesEvent{std::move(saved), std::move(failed)};
    co_await deliver(std::move(event));
    co_await deliverStateIfChanged();
}

QCoro::Task<void> WebDAVSyncEngine::saveZone(WebDAVSession session, QString zoneName) {
    if (!webdav_layout::isZoneName(zoneName)) {
        throw SyncError(SyncError::Code::invalidArguments, u"a zone name cannot be used"_s);
    }
    const std::optional<SyncZoneChangeToken> token = state_.zoneToken(zoneName);
    if (zonesMade_.contains(zoneName) && token && token->incarnation) {
        co_return; // made or found in this session, and not found missing since
    }
    const ChannelURL url = session.url(zoneFolder(zoneName));
    const WebDAVResponse made = co_await session.makeCollection(url);
    if (made.statusCode == 409) {
        throw SyncError(SyncError::Code::badContainer, u"the sync folder does not exist"_s);
    }
    if (!made.isSuccess() && made.statusCode != 405) { // 405: it exists already
        throw syncErrorForStatus(made);
    }
    // Some servers answer 201 for a folder that was there already: what the folder holds says
    // whether the zone is new, never the answer.
    std::optional<QUuid> incarnation = co_await readZoneIncarnation(session, zoneName);
    const std::optional<QUuid> known = token ? token->incarnation : std::nullopt;
    // Without an identity known there are no tags to keep, and a zone without one is new.
    std::optional<WebDAVListing> listing;
    if (known && incarnation != known) {
        listing = co_await session.listWithDate(url, 1);
    }
    const ZoneFiles files =
        listing ? zoneFiles(listing->resources, decodedCollectionPath(url)) : ZoneFiles{};
    bool isNew = false;
    if (!incarnation) {
        // Records without an identity: the identity file alone was lost, and is written back.
        isNew = files.records.empty() || !known;
        const QUuid written = isNew ? QUuid::createUuid() : *known;
        incarnation = co_await writeZoneIncarnation(session, zoneName, written);
    }
    SyncZoneChangeToken updated = token.value_or(SyncZoneChangeToken{});
    if (updated.incarnation != incarnation) {
        if (isNew || !listing || !knownRecordsListed(updated, files.records, listing->date)) {
            updated = SyncZoneChangeToken{};
        }
        updated.incarnation = incarnation;
        updated.incarnationTag.reset();
    }
    state_.setZoneToken(zoneName, std::move(updated));
    zonesMade_.insert(zoneName);
    if (isNew && !conditionsLearned_) {
        // A new zone may lie on another server behind the same address.
        state_.setConditionsHonoured(std::nullopt);
        co_await learnConditions(session);
        container_->account()->setServerChecksConcurrentChanges(state_.conditionsHonoured());
    }
}

QCoro::Task<std::optional<QUuid>>
WebDAVSyncEngine::writeZoneIncarnation(WebDAVSession session, QString zoneName, QUuid incarnation) {
    const ChannelURL identityURL = session.url(identityPath(zoneName));
    const QByteArray body = (upperCaseUUIDText(incarnation) + u'\n').toUtf8();
    const std::optional<QString> newFileOnly;
    const WebDAVResponse written =
        co_await session.put(identityURL, body, identityContentType, newFileOnly);
    if (written.statusCode == 412) {
        // Another computer wrote one first.
        co_return co_await readZoneIncarnation(session, zoneName);
    }
    if (!written.isSuccess()) {
        throw syncErrorForStatus(written);
    }
    co_return incarnation;
}

QCoro::Task<void> WebDAVSyncEngine::learnConditions(WebDAVSession session) {
    // A scratch file of its own, so that computers trying at once do not meet.
    const ChannelURL url =
        session.url(u".orrisweave-check-"_s + upperCaseUUIDText(QUuid::createUuid()));
    const QByteArray contentType = identityContentType;
    const WebDAVResponse made =
        co_await session.replace(url, QByteArrayLiteral("1\n"), contentType);
    if (!made.isSuccess()) {
        const SyncError refused = syncErrorForStatus(made);
        if (endsTheSend(refused)) {
            throw refused;
        }
        // Not told: tried again with the next session, and taken as checked meanwhile.
        qCWarning(syncLog) << "The sync server refused a scratch file in the sync folder:"
                           << made.statusCode;
        co_return;
    }
    std::optional<SyncError> failure;
    bool honoured = false;
    try {
        const std::optional<QString> newFileOnly;
        const WebDAVResponse overNewOnly =
            co_await session.put(url, QByteArrayLiteral("2\n"), contentType, newFileOnly);
        const std::optional<QString> neverMatching = u"\"orrisweave-no-such-version\""_s;
        const WebDAVResponse overOtherTag =
            co_await session.put(url, QByteArrayLiteral("3\n"), contentType, neverMatching);
        for (const WebDAVResponse* answer : {&overNewOnly, &overOtherTag}) {
            if (!answer->isSuccess() && answer->statusCode != 412) {
                throw syncErrorForStatus(*answer);
            }
        }
        honoured = overNewOnly.statusCode == 412 && overOtherTag.statusCode == 412;
    } catch (const SyncError& error) {
        failure = error;
    }
    const WebDAVResponse removed = co_await session.remove(url);
    if (!removed.isSuccess() && removed.statusCode != 404) {
        qCWarning(syncLog) << "A scratch file in the sync folder could not be removed:"
                           << removed.statusCode;
    }
    if (failure) {
        throw *failure;
    }
    if (!honoured) {
        qCInfo(syncLog) << "The sync server does not check for concurrent changes; records are "
                           "read and compared before each write";
    }
    state_.setConditionsHonoured(honoured);
    conditionsLearned_ = true;
}

QCoro::Task<bool> WebDAVSyncEngine::sendRecordBatch(WebDAVSession session, bool isExplicit,
                                                    std::vector<SyncRecordID>& attempted) {
    const auto wasAttempted = [&attempted](const SyncRecordID& recordID) {
        return std::find(attempted.begin(), attempted.end(), recordID) != attempted.end();
    };
    const std::vector<SyncPendingRecordSave>& pending = state_.pendingRecordZoneChanges();
    if (std::all_of(pending.begin(), pending.end(), [&](const SyncPendingRecordSave& change) {
            return wasAttempted(change.recordID);
        })) {
        co_return false;
    }
    std::shared_ptr<SyncEngineDelegate> delegate = delegate_.lock();
    if (!delegate) {
        co_return false;
    }
    SyncSendChangesContext context;
    context.reason = isExplicit ? SyncSendChangesContext::Reason::explicitly
                                : SyncSendChangesContext::Reason::scheduled;
    const std::optional<SyncRecordZoneChangeBatch> batch =
        co_await delegate->nextRecordZoneChangeBatch(std::move(context), *this);
    delegate.reset();
    if (!batch) {
        co_return false;
    }
    std::vector<SyncRecord> records;
    for (const SyncRecord& record : batch->recordsToSave()) {
        if (!wasAttempted(record.recordID())) {
            records.push_back(record);
        }
    }
    if (records.empty()) {
        co_return false;
    }
    std::vector<SyncRecord> saved;
    std::vector<QByteArray> bodies;
    std::vector<SyncFailedRecordSave> failed;
    std::optional<SyncError> stop;
    // The saves whose tags are bound to them, and when the first save after them began.
    std::size_t bound = 0;
    std::chrono::steady_clock::time_point unboundSince;
    for (const SyncRecord& record : records) {
        attempted.push_back(record.recordID());
        if (stop) {
            failed.push_back(SyncFailedRecordSave{record, *stop});
            continue;
        }
        const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
        std::optional<SyncRecord> result;
        std::optional<SyncError> failure;
        try {
            result = co_await saveRecord(session, record);
        } catch (const SyncError& error) {
            failure = error;
        }
        if (failure) {
            failed.push_back(SyncFailedRecordSave{record, *failure});
            if (endsTheSend(*failure)) {
                stop = failure;
            }
            continue;
        }
        bodies.push_back(encodeRecordFile(record));
        saved.push_back(std::move(*result));
        if (saved.size() == bound + 1) {
            unboundSince = began;
        }
        if (std::chrono::steady_clock::now() - unboundSince >= bindingWindow) {
            co_await bindTags(session, saved, bodies, bound);
            bound = saved.size();
        }
    }
    for (SyncFailedRecordSave& failure : failed) {
        failure.error = boundConflictRun(failure.record.recordID(), failure.error);
    }
    co_await bindTags(session, saved, bodies, bound);
    co_await strengthenTags(session, saved, bodies);
    std::vector<SyncPendingRecordSave> done;
    for (const SyncRecord& record : saved) {
        conflictRuns_.erase(webdav_layout::recordPath(record.recordID()));
        rememberOwnSave(record);
        done.push_back(SyncPendingRecordSave{record.recordID()});
    }
    for (const SyncFailedRecordSave& failure : failed) {
        if (!failure.error.isRetryable()) {
            done.push_back(SyncPendingRecordSave{failure.record.recordID()});
        }
    }
    for (const SyncFailedRecordSave& failure : failed) {
        if (!isAnsweredAtOnce(failure.error)) {
            noteSendFailure(failure.error);
            break;
        }
    }
    state_.removePendingRecordZoneChanges(done);
    SyncEvent event = SyncSentRecordZoneChangesEvent{std::move(saved), std::move(failed)};
    co_await deliver(std::move(event));
    co_await deliverStateIfChanged();
    co_return true;
}

SyncError WebDAVSyncEngine::boundConflictRun(const SyncRecordID& recordID, const SyncError& error) {
    if (error.code() != SyncError::Code::serverRecordChanged) {
        return error;
    }
    const QString key = webdav_layout::recordPath(recordID);
    if (++conflictRuns_[key] < longestConflictRun) {
        return error;
    }
    // Kept pending, shown, and tried again (another run) after the pause.
    conflictRuns_.erase(key);
    return SyncError(SyncError::Code::zoneBusy,
                     u"a Channel record changed on the sync server at every save"_s);
}

void WebDAVSyncEngine::rememberOwnSave(const SyncRecord& saved) {
    const QString& zoneName = saved.recordID().zoneID.zoneName;
    std::optional<SyncZoneChangeToken> token = state_.zoneToken(zoneName);
    const std::optional<QString> tag = saved.changeTag();
    // Only a strong tag of the zone the token describes: the next fetch then skips the record.
    if (!token || !tag || isWeakEntityTag(*tag) || isContentEntityTag(*tag) ||
        token->incarnation != stampOf(saved)) {
        return;
    }
    token->recordTags.insert_or_assign(saved.recordID().recordName, *tag);
    state_.setZoneToken(zoneName, std::move(*token));
}

} // namespace orrisweave
