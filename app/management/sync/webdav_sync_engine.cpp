#include "app/management/sync/webdav_sync_engine.h"

#include "app/management/sync/application_activation_watcher.h"
#include "app/management/sync/sync_log.h"
#include "app/management/sync/webdav_entity_tag.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_sync_container.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/uuid_text.h"

#include <algorithm>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// A membership record holds an address and a name of at most 4096 bytes (six times that when
// every character is escaped): a larger file is no record of ours.
constexpr qint64 longestRecordFile = 64 * 1024;
// Records read in a fetch are handed over (and the change token advanced) in batches this size.
constexpr std::size_t longestFetchedBatch = 100;
constexpr qint64 longestIdentityFile = 4096;
// Listings of a freshly written record before its weak tag is given up on.
constexpr int weakTagRounds = 3;
// Saves whose answer gave no strong tag are listed within this time of the first of them, which
// binds each file to the tag that write gave it: Apache shows a fresh write's tag weak for a
// second, and every writer of the folder writes only on a tag it has seen strong.
constexpr std::chrono::milliseconds bindingWindow{500};
// Batches asked of the delegate in one send, at most.
constexpr int longestSend = 64;
// Saves of one record refused in a row for a newer server copy before the engine pauses: a
// server without strong tags refuses every conditional save, and the local copy keeps winning.
constexpr int longestConflictRun = 3;

const QByteArray recordContentType = QByteArrayLiteral("application/json");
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

QString zoneFolder(const QString& zoneName) {
    return zoneName + u'/';
}

QString identityPath(const QString& zoneName) {
    return zoneFolder(zoneName) + webdav_layout::zoneIdentityFileName.toString();
}

void checkRecordIdentity(const SyncRecordID& recordID) {
    if (!webdav_layout::isZoneName(recordID.zoneID.zoneName) ||
        !webdav_layout::isRecordName(recordID.recordName)) {
        throw SyncError(SyncError::Code::invalidArguments,
                        u"a record name is not the upper-case text of a UUID"_s);
    }
}

void setEntityTag(SyncRecord& record, std::optional<QString> tag) {
    SyncRecordServerFields fields = record.serverFields().value_or(
        SyncRecordServerFields{webdav_layout::recordPath(record.recordID()), {}, {}});
    fields.entityTag = std::move(tag);
    record.setServerFields(std::move(fields));
}

// The tag a server copy read whole is known by: the server's, or one made from its bytes.
QString serverCopyTag(const WebDAVResponse& response) {
    return response.entityTag().value_or(contentEntityTag(response.body));
}

std::optional<QUuid> stampOf(const SyncRecord& record) {
    return record.serverFields() ? record.serverFields()->zoneIncarnation : std::nullopt;
}

// What identifies the bytes of a listed file: its tag or, without one, its modification second
// and length. None for a file written within two seconds of the listing (by the server's clock):
// a rewrite of the same length in that second would list alike.
std::optional<QString> listingFingerprint(const WebDAVResource& resource,
                                          std::optional<qint64> listedAt) {
    if (resource.entityTag) {
        return resource.entityTag;
    }
    if (!resource.lastModified || !resource.contentLength || !listedAt ||
        *listedAt - *resource.lastModified < 2) {
        return std::nullopt;
    }
    return u"listed:%1:%2"_s.arg(*resource.lastModified).arg(*resource.contentLength);
}

bool sameFingerprint(const QString& stored, const std::optional<QString>& listed) {
    return listed && !stored.isEmpty() &&
           (stored == *listed || entityTagsMatchWeakly(QStringView(stored), QStringView(*listed)));
}

// Whether a file the token knows still lists as it did: then the zone was not made anew,
// whatever became of its identity file.
bool knownRecordsListed(const SyncZoneChangeToken& token,
                        const std::map<QString, WebDAVResource>& files,
                        std::optional<qint64> listedAt) {
    for (const auto& [recordName, stored] : token.recordTags) {
        const auto file = files.find(recordName);
        if (file != files.end() &&
            sameFingerprint(stored, listingFingerprint(file->second, listedAt))) {
            return true;
        }
    }
    return false;
}

// The record files of a zone's listing, by record name, and its identity file.
struct ZoneFiles {
    std::map<QString, WebDAVResource> records;
    std::optional<WebDAVResource> identity;
};

ZoneFiles zoneFiles(const std::vector<WebDAVResource>& listing, const QString& zonePath) {
    ZoneFiles found;
    for (const WebDAVResource& resource : listing) {
        const std::optional<QString> name = childName(resource, zonePath);
        if (!name || resource.isCollection) {
            continue;
        }
        if (*name == webdav_layout::zoneIdentityFileName) {
            found.identity = resource;
        } else if (std::optional<QString> recordName = webdav_layout::recordNameOfFile(*name)) {
            found.records.emplace(std::move(*recordName), resource);
        }
    }
    return found;
}

// A 404 for a folder that the collection's listing names, or that no listing could confirm gone.
SyncError unconfirmedMissingFolder() {
    return SyncError(SyncError::Code::zoneBusy,
                     u"the sync server did not find a folder that it lists"_s);
}

} // namespace

std::shared_ptr<WebDAVSyncEngine>
WebDAVSyncEngine::create(std::shared_ptr<WebDAVSyncContainer> container,
                         std::optional<SyncEngineStateSerialization> stateSerialization,
                         std::weak_ptr<SyncEngineDelegate> delegate) {
    std::shared_ptr<WebDAVSyncEngine> engine(new WebDAVSyncEngine(
        std::move(container), std::move(stateSerialization), std::move(delegate)));
    engine->startTiming();
    return engine;
}

WebDAVSyncEngine::WebDAVSyncEngine(std::shared_ptr<WebDAVSyncContainer> container,
                                   std::optional<SyncEngineStateSerialization> stateSerialization,
                                   std::weak_ptr<SyncEngineDelegate> delegate)
    : container_(std::move(container)), delegate_(std::move(delegate)),
      cancellation_(TaskCancellation::create()) {
    if (stateSerialization) {
        try {
            state_ = SyncEngineState::decode(*stateSerialization);
        } catch (const SyncError& error) {
            // Starting afresh costs one full fetch; refusing to start would stop sync for good.
            qCWarning(syncLog) << "The stored sync state is dropped; every record is fetched "
                                  "again:"
                               << error.errorDescription();
            stateDirty_ = true;
        }
    }
    state_.setChangeHandler([this] { stateDidChange(); });
    pollTimer_.setInterval(container_->timing().pollInterval);
    sendTimer_.setSingleShot(true);
    fetchRetryTimer_.setSingleShot(true);
    fetchRetryTimer_.setTimerType(Qt::PreciseTimer);
}

WebDAVSyncEngine::~WebDAVSyncEngine() = default;

void WebDAVSyncEngine::startTiming() {
    const std::weak_ptr<WebDAVSyncEngine> weak = weak_from_this();
    QObject::connect(&pollTimer_, &QTimer::timeout, &context_, [weak] {
        if (const std::shared_ptr<WebDAVSyncEngine> engine = weak.lock()) {
            engine->startAutomatically(Work::fetchAndSend);
        }
    });
    QObject::connect(&fetchRetryTimer_, &QTimer::timeout, &context_, [weak] {
        if (const std::shared_ptr<WebDAVSyncEngine> engine = weak.lock()) {
            engine->retryFetch();
        }
    });
    QObject::connect(&sendTimer_, &QTimer::timeout, &context_, [weak] {
        if (const std::shared_ptr<WebDAVSyncEngine> engine = weak.lock()) {
            engine->startAutomatically(Work::send);
        }
    });
    if (!container_->timing().automatic) {
        return;
    }
    activation_ = new ApplicationActivationWatcher(container_->activationSource(), &context_);
    const auto fetchNow = [weak] {
        if (const std::shared_ptr<WebDAVSyncEngine> engine = weak.lock()) {
            engine->startAutomatically(Work::fetchAndSend);
        }
    };
    QObject::connect(activation_, &ApplicationActivationWatcher::activated, &context_, fetchNow);
    QObject::connect(container_->account().get(), &SyncAccount::changed, &context_, fetchNow);
    pollTimer_.start();
    QMetaObject::invokeMethod(&context_, fetchNow, Qt::QueuedConnection);
}

QCoro::Task<void> WebDAVSyncEngine::fetchChanges() {
    const std::shared_ptr<WebDAVSyncEngine> self = shared_from_this();
    co_await perform(self, Work::fetch, true);
}

QCoro::Task<void> WebDAVSyncEngine::sendChanges() {
    const std::shared_ptr<WebDAVSyncEngine> self = shared_from_this();
    co_await perform(self, Work::send, true);
}

QCoro::Task<void> WebDAVSyncEngine::cancelOperations() {
    const std::shared_ptr<WebDAVSyncEngine> self = shared_from_this();
    ++generation_;
    timingStopped_ = true;
    pollTimer_.stop();
    sendTimer_.stop();
    fetchRetryTimer_.stop();
    cancellation_->cancel();
    cancellation_ = TaskCancellation::create();
    // Every operation that began or waited before has ended once this turn comes.
    AsyncTurnQueue::Turn turn = co_await operations_.next();
}

bool WebDAVSyncEngine::honoursConditions() const {
    return state_.conditionsHonoured().value_or(true);
}

bool WebDAVSyncEngine::mayWorkAutomatically() const {
    return container_->timing().automatic && !timingStopped_;
}

void WebDAVSyncEngine::startAutomatically(Work work) {
    if (!mayWorkAutomatically()) {
        return;
    }
    const bool fetches = work != Work::send;
    const bool sends = work != Work::fetch;
    if (std::chrono::steady_clock::now() < quietUntil_) {
        if (sends) {
            scheduleSend(container_->timing().sendDelay);
        }
        return;
    }
    if ((!fetches || fetchWaiting_) && (!sends || sendWaiting_)) {
        return; // one that is waiting does it already
    }
    fetchWaiting_ = fetchWaiting_ || fetches;
    sendWaiting_ = sendWaiting_ || sends;
    runAutomatically(weak_from_this(), work);
}

QCoro::Task<void> WebDAVSyncEngine::runAutomatically(std::weak_ptr<WebDAVSyncEngine> engine,
                                                     Work work) {
    const std::shared_ptr<WebDAVSyncEngine> alive = engine.lock();
    if (!alive) {
        co_return;
    }
    try {
        co_await perform(alive, work, false);
    } catch (const SyncError& error) {
        qCInfo(syncLog) << "Sync did not finish:" << error.errorDescription();
        // A wrong password waits for the account to change.
        if (work != Work::send && error.isRetryable() &&
            error.code() != SyncError::Code::operationCancelled &&
            error.code() != SyncError::Code::notAuthenticated) {
            alive->resumeFetchAfterPause(error);
        }
    } catch (const std::exception& error) {
        qCWarning(syncLog) << "Sync failed:" << error.what();
    }
}

QCoro::Task<void> WebDAVSyncEngine::perform(std::shared_ptr<WebDAVSyncEngine> engine, Work work,
                                            bool isExplicit) {
    const quint64 generation = engine->generation_;
    AsyncTurnQueue::Turn turn = co_await engine->operations_.next();
    if (!isExplicit) {
        engine->fetchWaiting_ = engine->fetchWaiting_ && work == Work::send;
        engine->sendWaiting_ = engine->sendWaiting_ && work == Work::fetch;
    }
    if (generation != engine->generation_) {
        throw SyncError(SyncError::Code::operationCancelled);
    }
    TaskCancellationHandle cancellation = engine->cancellation_;
    bool cancelled = false;
    try {
        co_await engine->run(work, isExplicit, std::move(cancellation));
    } catch (const TaskCancelledError&) {
        cancelled = true;
    }
    if (cancelled) {
        throw SyncError(SyncError::Code::operationCancelled);
    }
}

QCoro::Task<void> WebDAVSyncEngine::run(Work work, bool isExplicit,
                                        TaskCancellationHandle cancellation) {
    const std::optional<WebDAVSession> session = co_await openSession(std::move(cancellation));
    if (!session) {
        co_return;
    }
    if (work != Work::send) {
        co_await fetchAll(*session);
    }
    if (work != Work::fetch) {
        co_await sendAll(*session, isExplicit);
    }
}

QCoro::Task<std::optional<WebDAVSession>>
WebDAVSyncEngine::openSession(TaskCancellationHandle cancellation) {
    WebDAVSyncContainer::Access access = co_await container_->access(std::move(cancellation));
    if (access.status == SyncAccountStatus::noAccount) {
        if (const std::optional<QString> previous = state_.accountID()) {
            state_.reset();
            SyncEvent event =
                SyncAccountChangeEvent{SyncAccountChangeEvent::Kind::signOut, previous, {}};
            co_await deliver(std::move(event));
            co_await deliverStateIfChanged();
        }
        co_return std::nullopt;
    }
    if (access.status != SyncAccountStatus::available) {
        throw SyncError(SyncError::Code::accountTemporarilyUnavailable);
    }
    WebDAVSession session = std::move(*access.session);
    const QString accountID = co_await container_->accountID(session);
    const std::optional<QString> previous = state_.accountID();
    if (previous != accountID) {
        SyncAccountChangeEvent change{SyncAccountChangeEvent::Kind::signIn, {}, accountID};
        if (previous) {
            // The state belonged to the other account.
            state_.reset();
            change.kind = SyncAccountChangeEvent::Kind::switchAccounts;
            change.previousUser = previous;
        }
        state_.setAccountID(accountID);
        SyncEvent event = change;
        co_await deliver(std::move(event));
        co_await deliverStateIfChanged();
    }
    if (!state_.conditionsHonoured()) {
        co_await learnConditions(session);
    }
    container_->account()->setServerChecksConcurrentChanges(state_.conditionsHonoured());
    co_return session;
}

// Fetching.

QCoro::Task<void> WebDAVSyncEngine::fetchAll(WebDAVSession session) {
    SyncEvent willFetch = SyncWillFetchChangesEvent{};
    co_await deliver(std::move(willFetch));
    std::set<QString> known;
    for (const auto& [zoneName, token] : state_.zoneTokens()) {
        known.insert(zoneName);
    }
    std::optional<std::vector<WebDAVResource>> root;
    std::optional<SyncError> failure;
    try {
        const ChannelURL rootURL = session.collectionURL();
        root = co_await session.list(rootURL, 1);
        if (!root && !rootWasMissing_) {
            // Concluded only when the next listing, after the pause, is answered 404 as well.
            failure = SyncError(SyncError::Code::serviceUnavailable,
                                u"the sync folder was not found and is looked for again"_s);
        } else if (!root) {
            failure = SyncError(SyncError::Code::badContainer, u"the sync folder does not exist"_s);
        }
        rootWasMissing_ = !root;
    } catch (const SyncError& error) {
        failure = error;
    }
    if (failure) {
        for (const QString& zoneName : known) {
            SyncEvent willZone = SyncWillFetchRecordZoneChangesEvent{SyncZoneID{zoneName}};
            co_await deliver(std::move(willZone));
            SyncEvent didZone = SyncDidFetchRecordZoneChangesEvent{SyncZoneID{zoneName}, failure};
            co_await deliver(std::move(didZone));
        }
        throw *failure;
    }
    // Folders of the collection that are zones of ours: known ones, and new ones holding a zone
    // identity (other folders of a shared collection are left alone).
    const QString rootPath = decodedCollectionPath(session.collectionURL());
    std::set<QString> onServer;
    std::vector<SyncZoneID> appeared;
    for (const WebDAVResource& resource : *root) {
        const std::optional<QString> name = childName(resource, rootPath);
        if (!name || !resource.isCollection || !webdav_layout::isZoneName(*name)) {
            continue;
        }
        if (!known.contains(*name)) {
            const std::optional<QUuid> identity = co_await readZoneIncarnation(session, *name);
            if (!identity) {
                continue;
            }
            appeared.push_back(SyncZoneID{*name});
        }
        onServer.insert(*name);
    }
    if (!appeared.empty()) {
        SyncEvent event = SyncFetchedDatabaseChangesEvent{appeared, {}};
        co_await deliver(std::move(event));
    }
    std::set<QString> zones = known;
    zones.insert(onServer.begin(), onServer.end());
    for (const QString& zoneName : zones) {
        SyncEvent willZone = SyncWillFetchRecordZoneChangesEvent{SyncZoneID{zoneName}};
        co_await deliver(std::move(willZone));
        std::optional<SyncError> zoneFailure;
        try {
            co_await fetchZone(session, zoneName, onServer.contains(zoneName));
        } catch (const SyncError& error) {
            zoneFailure = error;
        }
        SyncEvent didZone = SyncDidFetchRecordZoneChangesEvent{SyncZoneID{zoneName}, zoneFailure};
        co_await deliver(std::move(didZone));
        if (zoneFailure && zoneFailure->code() != SyncError::Code::zoneNotFound) {
            throw *zoneFailure;
        }
    }
    SyncEvent didFetch = SyncDidFetchChangesEvent{};
    co_await deliver(std::move(didFetch));
}

QCoro::Task<void> WebDAVSyncEngine::fetchZone(WebDAVSession session, QString zoneName,
                                              bool isOnServer) {
    SyncZoneChangeToken token = state_.zoneToken(zoneName).value_or(SyncZoneChangeToken{});
    const ChannelURL zoneURL = session.url(zoneFolder(zoneName));
    std::optional<WebDAVListing> listing;
    if (isOnServer) {
        listing = co_await session.listWithDate(zoneURL, 1);
    }
    if (!listing && isOnServer) {
        // The collection's listing just named the folder: a server's fault, tried again after
        // the pause. Read as missing, it would cost an upload of every record.
        throw unconfirmedMissingFolder();
    }
    if (!listing) {
        // Not read as deleted data: the tags are forgotten, so that a zone made anew is fetched
        // whole, and nothing is reported deleted.
        state_.setZoneToken(zoneName, SyncZoneChangeToken{});
        zonesMade_.erase(zoneName);
        co_await deliverStateIfChanged();
        throw SyncError(SyncError::Code::zoneNotFound);
    }
    const std::optional<qint64> listedAt = listing->date;
    const ZoneFiles zone = zoneFiles(listing->resources, decodedCollectionPath(zoneURL));
    const std::optional<WebDAVResource>& identity = zone.identity;
    const std::map<QString, WebDAVResource>& files = zone.records;
    const std::optional<QString> identityFingerprint =
        identity ? listingFingerprint(*identity, listedAt) : std::nullopt;
    std::optional<QUuid> incarnation;
    if (identity) {
        if (token.incarnationTag && sameFingerprint(*token.incarnationTag, identityFingerprint)) {
            incarnation = token.incarnation;
        } else {
            incarnation = co_await readZoneIncarnation(session, zoneName);
        }
    }
    if (!incarnation && !files.empty() && token.incarnation) {
        // The identity file alone went missing: the zone is the one known, and its identity is
        // written back by the next send.
        incarnation = token.incarnation;
        zonesMade_.erase(zoneName);
        state_.addPendingDatabaseChanges({SyncPendingZoneSave{SyncZoneID{zoneName}}});
    } else if (incarnation != token.incarnation && !knownRecordsListed(token, files, listedAt)) {
        token.recordTags.clear(); // a zone made anew: everything in it is new to us
    }
    token.incarnation = incarnation;
    token.incarnationTag = identityFingerprint;

    std::vector<SyncRecord> modifications;
    std::vector<SyncRecordID> deletions;
    // A failed read ends the fetch, but what was read before is kept: the token then holds the
    // tags of those records only, and the next fetch reads the rest.
    std::optional<SyncError> interruption;
    for (const auto& [recordName, resource] : files) {
        const auto stored = token.recordTags.find(recordName);
        const std::optional<QString> fingerprint = listingFingerprint(resource, listedAt);
        if (stored != token.recordTags.end() && sameFingerprint(stored->second, fingerprint)) {
            continue;
        }
        const SyncRecordID recordID{recordName, SyncZoneID{zoneName}};
        const ChannelURL url = session.url(webdav_layout::recordPath(recordID));
        WebDAVResponse response;
        bool tooLarge = false;
        try {
            response = co_await session.get(url, longestRecordFile);
        } catch (const SyncError& error) {
            tooLarge = error.code() == SyncError::Code::internalError;
            if (!tooLarge) {
                interruption = error;
            }
        }
        if (!interruption && !tooLarge && response.statusCode != 200 &&
            response.statusCode != 404) {
            interruption = syncErrorForStatus(response);
        }
        if (interruption) {
            break;
        }
        if (tooLarge) {
            qCWarning(syncLog) << "A sync record file is larger than a record can be and is left "
                                  "alone:"
                               << webdav_layout::recordPath(recordID);
            token.recordTags.insert_or_assign(recordName, fingerprint.value_or(QString()));
            continue;
        }
        if (response.statusCode == 404) {
            // Gone since the listing, or a server that failed the read: read again next time
            // (a known record keeps its old tag). Only absence from a complete listing deletes.
            continue;
        }
        if (std::optional<SyncRecord> record = decodeRecordFile(response.body, recordID)) {
            std::optional<QString> tag = response.entityTag();
            if (!tag) {
                tag = resource.entityTag;
            }
            if (!tag || !honoursConditions()) {
                tag = contentEntityTag(response.body);
            }
            record->setServerFields(
                SyncRecordServerFields{webdav_layout::recordPath(recordID), tag, incarnation});
            modifications.push_back(std::move(*record));
        } else {
            qCWarning(syncLog) << "A sync record file cannot be read and is left alone:"
                               << webdav_layout::recordPath(recordID);
        }
        token.recordTags.insert_or_assign(recordName, fingerprint.value_or(QString()));
        if (modifications.size() >= longestFetchedBatch) {
            SyncEvent event =
                SyncFetchedRecordZoneChangesEvent{std::exchange(modifications, {}), {}};
            co_await deliver(std::move(event));
            state_.setZoneToken(zoneName, token);
        }
    }
    for (auto stored = token.recordTags.begin(); stored != token.recordTags.end();) {
        if (interruption || files.contains(stored->first)) {
            ++stored;
            continue;
        }
        deletions.push_back(SyncRecordID{stored->first, SyncZoneID{zoneName}});
        stored = token.recordTags.erase(stored);
    }
    if (!modifications.empty() || !deletions.empty()) {
        SyncEvent event =
            SyncFetchedRecordZoneChangesEvent{std::move(modifications), std::move(deletions)};
        co_await deliver(std::move(event));
    }
    state_.setZoneToken(zoneName, std::move(token));
    co_await deliverStateIfChanged();
    if (interruption) {
        throw *interruption;
    }
}

QCoro::Task<SyncError> WebDAVSyncEngine::missingZoneError(WebDAVSession session, QString zoneName) {
    const ChannelURL rootURL = session.collectionURL();
    const std::optional<std::vector<WebDAVResource>> root = co_await session.list(rootURL, 1);
    if (!root) {
        co_return unconfirmedMissingFolder();
    }
    const QString rootPath = decodedCollectionPath(rootURL);
    const bool listed = std::any_of(root->begin(), root->end(), [&](const WebDAVResource& entry) {
        return entry.isCollection && childName(entry, rootPath) == zoneName;
    });
    if (listed) {
        co_return unconfirmedMissingFolder();
    }
    zonesMade_.erase(zoneName);
    co_return SyncError(SyncError::Code::zoneNotFound);
}

QCoro::Task<std::optional<QUuid>> WebDAVSyncEngine::readZoneIncarnation(WebDAVSession session,
                                                                        QString zoneName) {
    const ChannelURL url = session.url(identityPath(zoneName));
    const WebDAVResponse response = co_await session.get(url, longestIdentityFile);
    if (response.statusCode == 404) {
        co_return std::nullopt;
    }
    if (response.statusCode != 200) {
        throw syncErrorForStatus(response);
    }
    co_return parseUUIDText(QString::fromUtf8(response.body).trimmed());
}

std::optional<std::optional<QUuid>>
WebDAVSyncEngine::knownIncarnation(const QString& zoneName) const {
    const std::optional<SyncZoneChangeToken> token = state_.zoneToken(zoneName);
    if (!token || (!token->incarnation && !token->incarnationTag)) {
        return std::nullopt;
    }
    return token->incarnation;
}

// Sending.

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

QCoro::Task<SyncRecord> WebDAVSyncEngine::saveRecord(WebDAVSession session, SyncRecord record) {
    checkRecordIdentity(record.recordID());
    const std::optional<std::optional<QUuid>> known =
        knownIncarnation(record.recordID().zoneID.zoneName);
    std::optional<QString> tag = record.changeTag();
    if (tag && known && *known != stampOf(record)) {
        tag.reset(); // a tag from before the zone was made anew means nothing now
    }
    std::optional<QUuid> incarnation = known ? *known : stampOf(record);
    if (!honoursConditions()) {
        // The server would apply a conditional write whatever its condition.
        co_return co_await putAfterReading(session, record, tag, incarnation);
    }
    if (tag && isWeakEntityTag(*tag)) {
        const ChannelURL url = session.url(webdav_layout::recordPath(record.recordID()));
        const QString weakTag = *tag;
        const TagCheck check = co_await checkWeakTag(session, url, weakTag);
        if (check.outcome == TagCheck::Outcome::changed) {
            co_return co_await resolveConflict(session, record, true);
        }
        if (check.outcome == TagCheck::Outcome::gone) {
            co_return co_await resolveMissingUnderIfMatch(session, record);
        }
        tag = check.tag;
    }
    if (tag && (isWeakEntityTag(*tag) || isContentEntityTag(*tag))) {
        co_return co_await putAfterReading(session, record, *tag, incarnation);
    }
    co_return co_await putRecord(session, record, tag, incarnation);
}

QCoro::Task<SyncRecord> WebDAVSyncEngine::putAfterReading(WebDAVSession session, SyncRecord record,
                                                          std::optional<QString> baseTag,
                                                          std::optional<QUuid> incarnation) {
    // Without a strong tag, or on a server that ignores conditions, the server cannot hold the
    // write to the version it is based on, so the file is read and written only while it is
    // still that version (a new record only while there is none). A write from elsewhere in the
    // one round trip between the two is lost to this one.
    const std::optional<WebDAVResponse> current =
        co_await readRecordFile(session, record.recordID());
    if (!current) {
        co_return co_await replaceOversized(session, record);
    }
    if (current->statusCode == 404 && baseTag) {
        co_return co_await resolveMissingUnderIfMatch(session, record);
    }
    if (current->statusCode != 200 && current->statusCode != 404) {
        throw syncErrorForStatus(*current);
    }
    // A new record that finds a file written elsewhere meets the server's copy, as a refused
    // If-None-Match: * would.
    const bool unchanged =
        current->statusCode == 404 ||
        (baseTag &&
         (isContentEntityTag(*baseTag) ? contentEntityTag(current->body) == *baseTag
                                       : entityTagsMatchWeakly(baseTag, current->entityTag())));
    if (!unchanged) {
        co_return co_await conflictWithServerCopy(session, record, *current);
    }
    if (const std::optional<QString> strong = current->entityTag();
        honoursConditions() && strong && !isWeakEntityTag(*strong)) {
        co_return co_await putRecord(session, record, strong, incarnation);
    }
    const QString path = webdav_layout::recordPath(record.recordID());
    const QByteArray body = encodeRecordFile(record);
    const WebDAVResponse written =
        co_await session.replace(session.url(path), body, recordContentType);
    if (written.statusCode == 404 || written.statusCode == 409) {
        const SyncError missing =
            co_await missingZoneError(session, record.recordID().zoneID.zoneName);
        throw missing;
    }
    if (!written.isSuccess()) {
        throw syncErrorForStatus(written);
    }
    std::optional<QString> tag = written.entityTag();
    if (!tag || isWeakEntityTag(*tag) || !honoursConditions()) {
        tag = contentEntityTag(body);
    }
    record.setServerFields(SyncRecordServerFields{path, tag, incarnation});
    co_return record;
}

QCoro::Task<SyncRecord> WebDAVSyncEngine::putRecord(WebDAVSession session, SyncRecord record,
                                                    std::optional<QString> ifMatch,
                                                    std::optional<QUuid> incarnation) {
    const QString path = webdav_layout::recordPath(record.recordID());
    const ChannelURL url = session.url(path);
    const QByteArray body = encodeRecordFile(record);
    const WebDAVResponse response = co_await session.put(url, body, recordContentType, ifMatch);
    if (response.isSuccess()) {
        SyncRecord saved = record;
        const std::optional<QString> tag =
            honoursConditions() ? response.entityTag() : contentEntityTag(body);
        saved.setServerFields(SyncRecordServerFields{path, tag, incarnation});
        co_return saved;
    }
    if (response.statusCode == 412) {
        co_return co_await resolveConflict(session, record, ifMatch.has_value());
    }
    if (response.statusCode == 404 && ifMatch) {
        co_return co_await resolveMissingUnderIfMatch(session, record);
    }
    if (response.statusCode == 404 || response.statusCode == 409) {
        const SyncError missing =
            co_await missingZoneError(session, record.recordID().zoneID.zoneName);
        throw missing;
    }
    throw syncErrorForStatus(response);
}

QCoro::Task<SyncRecord> WebDAVSyncEngine::resolveConflict(WebDAVSession session, SyncRecord record,
                                                          bool usedIfMatch) {
    const std::optional<WebDAVResponse> response =
        co_await readRecordFile(session, record.recordID());
    if (!response) {
        co_return co_await replaceOversized(session, record);
    }
    if (response->statusCode == 404) {
        if (usedIfMatch) {
            co_return co_await resolveMissingUnderIfMatch(session, record);
        }
        throw SyncError(SyncError::Code::zoneBusy, u"the record changed while it was saved"_s);
    }
    if (response->statusCode != 200) {
        throw syncErrorForStatus(*response);
    }
    co_return co_await conflictWithServerCopy(session, record, *response);
}

QCoro::Task<std::optional<WebDAVResponse>> WebDAVSyncEngine::readRecordFile(WebDAVSession session,
                                                                            SyncRecordID recordID) {
    const ChannelURL url = session.url(webdav_layout::recordPath(recordID));
    try {
        co_return co_await session.get(url, longestRecordFile);
    } catch (const SyncError& error) {
        if (error.code() != SyncError::Code::internalError) {
            throw;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<SyncRecord> WebDAVSyncEngine::conflictWithServerCopy(WebDAVSession session,
                                                                 SyncRecord record,
                                                                 WebDAVResponse response) {
    std::optional<SyncRecord> server = decodeRecordFile(response.body, record.recordID());
    if (!server) {
        co_return co_await replaceUnreadable(session, record, response.entityTag());
    }
    const std::optional<QUuid> incarnation =
        co_await readZoneIncarnation(session, record.recordID().zoneID.zoneName);
    const QString tag =
        honoursConditions() ? serverCopyTag(response) : contentEntityTag(response.body);
    server->setServerFields(
        SyncRecordServerFields{webdav_layout::recordPath(record.recordID()), tag, incarnation});
    throw SyncError::serverRecordChanged(std::move(*server));
}

QCoro::Task<SyncRecord> WebDAVSyncEngine::replaceOversized(WebDAVSession session,
                                                           SyncRecord record) {
    const ChannelURL url = session.url(webdav_layout::recordPath(record.recordID()));
    const std::optional<std::vector<WebDAVResource>> listing = co_await session.list(url, 0);
    std::optional<QString> tag;
    if (listing && !listing->empty()) {
        tag = listing->front().entityTag;
    }
    co_return co_await replaceUnreadable(session, record, tag);
}

QCoro::Task<SyncRecord> WebDAVSyncEngine::resolveMissingUnderIfMatch(WebDAVSession session,
                                                                     SyncRecord record) {
    const QString& zoneName = record.recordID().zoneID.zoneName;
    const ChannelURL zoneURL = session.url(zoneFolder(zoneName));
    const std::optional<std::vector<WebDAVResource>> zone = co_await session.list(zoneURL, 1);
    if (!zone) {
        const SyncError missing = co_await missingZoneError(session, zoneName);
        throw missing;
    }
    const std::optional<QUuid> current = co_await readZoneIncarnation(session, zoneName);
    if (current != stampOf(record)) {
        // The zone was made anew since the tag was given: the record is new to it.
        const std::optional<QString> newFileOnly;
        co_return co_await putRecord(session, record, newFileOnly, current);
    }
    // Only a file that the listing lacks is gone; a 404 for a listed one is a server's fault.
    const QString zonePath = decodedCollectionPath(zoneURL);
    const QString fileName = webdav_layout::recordFileName(record.recordID().recordName);
    if (std::any_of(zone->begin(), zone->end(), [&](const WebDAVResource& resource) {
            return childName(resource, zonePath) == fileName;
        })) {
        throw SyncError(SyncError::Code::zoneBusy,
                        u"the sync server did not find a record file that it lists"_s);
    }
    throw SyncError(SyncError::Code::unknownItem);
}

QCoro::Task<SyncRecord> WebDAVSyncEngine::replaceUnreadable(WebDAVSession session,
                                                            SyncRecord record,
                                                            std::optional<QString> serverTag) {
    // The local record carries the newer intent; the damaged file holds nothing to merge.
    const QString path = webdav_layout::recordPath(record.recordID());
    const ChannelURL url = session.url(path);
    qCWarning(syncLog) << "The server's copy of a sync record cannot be read and is replaced by "
                          "this computer's:"
                       << path;
    if (serverTag && isWeakEntityTag(*serverTag)) {
        const TagCheck check = co_await checkWeakTag(session, url, *serverTag);
        serverTag = check.outcome == TagCheck::Outcome::use ? check.tag : std::nullopt;
    }
    const std::optional<QUuid> incarnation =
        co_await readZoneIncarnation(session, record.recordID().zoneID.zoneName);
    const QByteArray body = encodeRecordFile(record);
    WebDAVResponse written;
    if (serverTag && !isWeakEntityTag(*serverTag) && honoursConditions()) {
        written = co_await session.put(url, body, recordContentType, serverTag);
    } else {
        // A server without strong tags: the damaged copy was read a moment ago.
        written = co_await session.replace(url, body, recordContentType);
    }
    if (written.isSuccess()) {
        std::optional<QString> tag = written.entityTag();
        if (!tag || !honoursConditions()) {
            tag = contentEntityTag(body);
        }
        record.setServerFields(SyncRecordServerFields{path, tag, incarnation});
        co_return record;
    }
    if (written.statusCode == 412 || written.statusCode == 404) {
        throw SyncError(SyncError::Code::zoneBusy, u"the record changed while it was saved"_s);
    }
    throw syncErrorForStatus(written);
}

QCoro::Task<WebDAVSyncEngine::TagCheck>
WebDAVSyncEngine::checkWeakTag(WebDAVSession session, ChannelURL url, QString weakTag) {
    const std::chrono::milliseconds wait = container_->timing().weakEntityTagWait;
    for (int round = 0; round < weakTagRounds; ++round) {
        if (round > 0) {
            TaskCancellationHandle cancellation = session.cancellation();
            co_await cancellableSleepFor(wait, std::move(cancellation));
        }
        const std::optional<std::vector<WebDAVResource>> listing = co_await session.list(url, 0);
        if (!listing || listing->empty()) {
            co_return TagCheck{TagCheck::Outcome::gone, std::nullopt};
        }
        const std::optional<QString>& current = listing->front().entityTag;
        if (!current) {
            break;
        }
        if (!entityTagsMatchWeakly(QStringView(*current), QStringView(weakTag))) {
            co_return TagCheck{TagCheck::Outcome::changed, std::nullopt};
        }
        if (!isWeakEntityTag(*current)) {
            co_return TagCheck{TagCheck::Outcome::use, current};
        }
    }
    // Sent as it is; the server refuses it with 412 and the conflict is resolved from its copy.
    co_return TagCheck{TagCheck::Outcome::use, weakTag};
}

QCoro::Task<void> WebDAVSyncEngine::bindTags(WebDAVSession session, std::vector<SyncRecord>& saved,
                                             const std::vector<QByteArray>& bodies,
                                             std::size_t from) {
    // A save answered with a strong tag needs nothing more. The others take the tag that one
    // listing of the zone shows for the file, when it is the tag the answer gave or, without
    // one, when the file has the length just written; any other file is read back.
    std::map<QString, std::map<QString, WebDAVResource>> listed;
    try {
        for (std::size_t index = from; index < saved.size(); ++index) {
            const std::optional<QString> written = saved[index].changeTag();
            if (written && !isWeakEntityTag(*written)) {
                continue;
            }
            const std::optional<WebDAVResource> file =
                co_await listedFile(session, listed, saved[index].recordID());
            const bool isOurs = file && (written ? entityTagsMatchWeakly(written, file->entityTag)
                                                 : file->contentLength == bodies[index].size());
            if (isOurs) {
                setEntityTag(saved[index],
                             file->entityTag.value_or(contentEntityTag(bodies[index])));
            } else {
                setEntityTag(saved[index],
                             co_await readBackTag(session, saved[index].recordID(), bodies[index]));
            }
        }
    } catch (const SyncError& error) {
        // The saves stand; a record left without its tag is settled by its next save.
        qCInfo(syncLog) << "The tags of saved sync records were not confirmed:"
                        << error.errorDescription();
    }
}

QCoro::Task<void> WebDAVSyncEngine::strengthenTags(WebDAVSession session,
                                                   std::vector<SyncRecord>& saved,
                                                   const std::vector<QByteArray>& bodies) {
    std::vector<std::size_t> weak;
    for (std::size_t index = 0; index < saved.size(); ++index) {
        const std::optional<QString> tag = saved[index].changeTag();
        if (tag && isWeakEntityTag(*tag)) {
            weak.push_back(index);
        }
    }
    const std::chrono::milliseconds wait = container_->timing().weakEntityTagWait;
    try {
        for (int round = 0; round < weakTagRounds && !weak.empty(); ++round) {
            TaskCancellationHandle cancellation = session.cancellation();
            co_await cancellableSleepFor(wait, std::move(cancellation));
            std::vector<std::size_t> stillWeak;
            // One listing of each zone per round, however many records the batch holds.
            std::map<QString, std::map<QString, WebDAVResource>> listed;
            for (const std::size_t index : weak) {
                const std::optional<WebDAVResource> file =
                    co_await listedFile(session, listed, saved[index].recordID());
                const std::optional<QString> current =
                    file ? file->entityTag : std::optional<QString>();
                if (!entityTagsMatchWeakly(saved[index].changeTag(), current)) {
                    setEntityTag(saved[index], std::nullopt);
                } else if (!isWeakEntityTag(*current)) {
                    setEntityTag(saved[index], current);
                } else {
                    stillWeak.push_back(index);
                }
            }
            weak = std::move(stillWeak);
        }
        // A server whose tags stay weak: the next save compares the bytes instead.
        for (const std::size_t index : weak) {
            setEntityTag(saved[index], contentEntityTag(bodies[index]));
        }
    } catch (const SyncError& error) {
        // The weak tags stay, for the next save to wait on.
        qCInfo(syncLog) << "The weak tags of saved sync records were not made strong:"
                        << error.errorDescription();
    }
}

QCoro::Task<std::optional<QString>>
WebDAVSyncEngine::readBackTag(WebDAVSession session, SyncRecordID recordID, QByteArray body) {
    // The tag is taken only with the bytes just written: a write from elsewhere in between must
    // not lend its tag to ours.
    const std::optional<WebDAVResponse> response = co_await readRecordFile(session, recordID);
    if (!response || response->statusCode != 200 || response->body != body) {
        co_return std::nullopt;
    }
    co_return serverCopyTag(*response);
}

QCoro::Task<std::optional<WebDAVResource>>
WebDAVSyncEngine::listedFile(WebDAVSession session,
                             std::map<QString, std::map<QString, WebDAVResource>>& listed,
                             SyncRecordID recordID) {
    const QString& zoneName = recordID.zoneID.zoneName;
    auto zone = listed.find(zoneName);
    if (zone == listed.end()) {
        std::map<QString, WebDAVResource> files = co_await listFiles(session, zoneName);
        zone = listed.emplace(zoneName, std::move(files)).first;
    }
    const auto file = zone->second.find(webdav_layout::recordFileName(recordID.recordName));
    if (file == zone->second.end()) {
        co_return std::nullopt;
    }
    co_return file->second;
}

QCoro::Task<std::map<QString, WebDAVResource>> WebDAVSyncEngine::listFiles(WebDAVSession session,
                                                                           QString zoneName) {
    const ChannelURL zoneURL = session.url(zoneFolder(zoneName));
    const std::optional<std::vector<WebDAVResource>> listing = co_await session.list(zoneURL, 1);
    std::map<QString, WebDAVResource> files;
    if (!listing) {
        co_return files;
    }
    const QString zonePath = decodedCollectionPath(zoneURL);
    for (const WebDAVResource& resource : *listing) {
        if (const std::optional<QString> name = childName(resource, zonePath);
            name && !resource.isCollection) {
            files.insert_or_assign(*name, resource);
        }
    }
    co_return files;
}

// Events and timing.

QCoro::Task<void> WebDAVSyncEngine::deliver(SyncEvent event) {
    AsyncTurnQueue::Turn turn = co_await events_.next();
    std::shared_ptr<SyncEngineDelegate> delegate = delegate_.lock();
    if (!delegate) {
        co_return;
    }
    try {
        co_await delegate->handleEvent(std::move(event), *this);
    } catch (const std::exception& error) {
        qCWarning(syncLog) << "The sync delegate failed on an event:" << error.what();
    }
}

QCoro::Task<void> WebDAVSyncEngine::deliverStateIfChanged() {
    if (!stateDirty_) {
        co_return;
    }
    stateDirty_ = false;
    SyncEvent event = SyncStateUpdateEvent{state_.serialization()};
    co_await deliver(std::move(event));
}

QCoro::Task<void> WebDAVSyncEngine::flushState(std::weak_ptr<WebDAVSyncEngine> engine) {
    const std::shared_ptr<WebDAVSyncEngine> alive = engine.lock();
    if (!alive) {
        co_return;
    }
    alive->flushQueued_ = false;
    co_await alive->deliverStateIfChanged();
}

void WebDAVSyncEngine::stateDidChange() {
    stateDirty_ = true;
    if (!flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(
            &context_, [weak = weak_from_this()] { flushState(weak); }, Qt::QueuedConnection);
    }
    if (!state_.pendingDatabaseChanges().empty() || !state_.pendingRecordZoneChanges().empty()) {
        scheduleSend(container_->timing().sendDelay);
    }
}

void WebDAVSyncEngine::scheduleSend(std::chrono::milliseconds delay) {
    if (!mayWorkAutomatically()) {
        return;
    }
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    const steady_clock::time_point due = std::max(now + delay, quietUntil_);
    const milliseconds wait = duration_cast<milliseconds>(due - now) + milliseconds(1);
    if (sendTimer_.isActive() && sendTimer_.remainingTimeAsDuration() <= wait) {
        return;
    }
    sendTimer_.start(wait);
}

void WebDAVSyncEngine::resumeFetchAfterPause(const SyncError& error) {
    using namespace std::chrono;
    milliseconds wait = container_->timing().failureDelay;
    if (error.retryAfterSeconds()) {
        wait = std::max(wait, milliseconds(static_cast<qint64>(*error.retryAfterSeconds() * 1000)));
    }
    quietUntil_ = std::max(quietUntil_, steady_clock::now() + wait);
    const milliseconds due =
        duration_cast<milliseconds>(quietUntil_ - steady_clock::now()) + milliseconds(1);
    if (!fetchRetryTimer_.isActive() || fetchRetryTimer_.remainingTimeAsDuration() > due) {
        fetchRetryTimer_.start(due);
    }
}

void WebDAVSyncEngine::retryFetch() {
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    if (now < quietUntil_) { // a timer may fire a little early
        fetchRetryTimer_.start(duration_cast<milliseconds>(quietUntil_ - now) + milliseconds(1));
        return;
    }
    startAutomatically(Work::fetchAndSend);
}

void WebDAVSyncEngine::noteSendFailure(const SyncError& error) {
    using namespace std::chrono;
    milliseconds wait = container_->timing().failureDelay;
    if (error.retryAfterSeconds()) {
        wait = std::max(wait, milliseconds(static_cast<qint64>(*error.retryAfterSeconds() * 1000)));
    }
    quietUntil_ = std::max(quietUntil_, steady_clock::now() + wait);
    // What stays pending is tried again once the pause is over.
    scheduleSend(milliseconds(0));
}

} // namespace orrisweave
