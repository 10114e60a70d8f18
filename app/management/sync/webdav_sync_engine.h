#pragma once

#include "app/management/sync/async_turn_queue.h"
#include "app/management/sync/sync_engine.h"
#include "app/management/sync/webdav_session.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace orrisweave {

class ApplicationActivationWatcher;
class WebDAVSyncContainer;

// A sync engine over the account's WebDAV collection (RFC 4918), with the layout of
// webdav_record_file.h.
//
// Fetching lists the collection (new zones), then each zone with PROPFIND Depth 1, compares the
// tags with those of its change token, and GETs what changed; only files that a complete listing
// lacks are deletions (a read answered 404 is tried again next time). A zone that is missing on the
// server is never read as deleted data: its fetch fails with zoneNotFound, and a zone made anew
// (another identity file) starts a full fetch that reports no deletions. Missing means absent from
// the collection's listing; a 404 for a folder that the listing names is a failure retried after
// the pause, as a zone found missing costs an upload of every record. So is a 404 for the
// collection itself, until the listing after the pause is answered 404 as well.
//
// Sending makes pending zones (MKCOL once per session and after a zone was found missing;
// "exists" is success, and a zone is new only when its folder holds no identity and no records,
// whatever MKCOL answered) and PUTs each record the delegate
// hands over, with If-Match on the tag of its system fields or If-None-Match: * for a new one:
// 412 is serverRecordChanged carrying the server's copy (GET), or a copy that cannot be read is
// replaced by the record sent; a file under If-Match that the zone's listing lacks is
// unknownItem, a missing zone zoneNotFound. Apache answers a PUT without a tag and gives a weak
// one for a second after a write, so a batch's saves take their tags from a listing of the zone
// right after them (a file that lists otherwise is read back and checked against the bytes
// sent), and a weak tag is turned strong by listing again before it is relied on. A server whose
// tags stay weak, or that gives none, is served with tags made from the bytes: a save reads the
// file again, compares, and writes it without a precondition. So is a server that applies a PUT
// whatever its If-Match or If-None-Match, as a scratch file shows once per account (and again
// after a zone was made). Where listings carry no tags, a file's modification second and length
// tell whether it changed.
class WebDAVSyncEngine final : public SyncEngine,
                               public std::enable_shared_from_this<WebDAVSyncEngine> {
public:
    static std::shared_ptr<WebDAVSyncEngine>
    create(std::shared_ptr<WebDAVSyncContainer> container,
           std::optional<SyncEngineStateSerialization> stateSerialization,
           std::weak_ptr<SyncEngineDelegate> delegate);
    ~WebDAVSyncEngine() override;

    SyncEngineState& state() override { return state_; }
    QCoro::Task<void> fetchChanges() override;
    QCoro::Task<void> sendChanges() override;
    QCoro::Task<void> cancelOperations() override;

private:
    enum class Work { fetch, send, fetchAndSend };
    // What listing a record again says about a weak tag it had.
    struct TagCheck {
        enum class Outcome { use, changed, gone } outcome = Outcome::use;
        std::optional<QString> tag;
    };

    WebDAVSyncEngine(std::shared_ptr<WebDAVSyncContainer> container,
                     std::optional<SyncEngineStateSerialization> stateSerialization,
                     std::weak_ptr<SyncEngineDelegate> delegate);
    void startTiming();

    // The run loop, events and timing (webdav_sync_engine.cpp).
    // Whether the work was complete: everything fetched (and sent), nothing of it failed.
    static QCoro::Task<bool> perform(std::shared_ptr<WebDAVSyncEngine> engine, Work work,
                                     bool isExplicit);
    static QCoro::Task<void> runAutomatically(std::weak_ptr<WebDAVSyncEngine> engine, Work work);
    static QCoro::Task<void> flushState(std::weak_ptr<WebDAVSyncEngine> engine);
    void startAutomatically(Work work);
    // Whether there was an account to sync.
    QCoro::Task<bool> run(Work work, bool isExplicit, TaskCancellationHandle cancellation);
    QCoro::Task<std::optional<WebDAVSession>> openSession(TaskCancellationHandle cancellation);
    QCoro::Task<void> deliver(SyncEvent event);
    QCoro::Task<void> deliverStateIfChanged();
    void stateDidChange();
    void scheduleSend(std::chrono::milliseconds delay);
    void noteSendFailure(const SyncError& error);
    // After an automatic fetch that failed for now: the pause, then the fetch again.
    void resumeFetchAfterPause(const SyncError& error);
    void retryFetch();
    bool mayWorkAutomatically() const;
    // Whether conditional writes can be relied on (taken so until tried).
    bool honoursConditions() const;

    // Fetching (webdav_sync_engine_fetch.cpp).
    QCoro::Task<void> fetchAll(WebDAVSession session);
    QCoro::Task<void> fetchZone(WebDAVSession session, QString zoneName, bool isOnServer);
    QCoro::Task<std::optional<QUuid>> readZoneIncarnation(WebDAVSession session, QString zoneName);
    // zoneNotFound when a listing of the collection confirms that the zone's folder is gone,
    // else a failure that is tried again after the pause.
    QCoro::Task<SyncError> missingZoneError(WebDAVSession session, QString zoneName);
    // The identity of the zone as last seen on the server; none when never seen.
    std::optional<std::optional<QUuid>> knownIncarnation(const QString& zoneName) const;

    // Sending zones and batches of records, and the precondition probe
    // (webdav_sync_engine_send.cpp).
    QCoro::Task<void> sendAll(WebDAVSession session, bool isExplicit);
    QCoro::Task<void> sendZoneSaves(WebDAVSession session);
    QCoro::Task<void> saveZone(WebDAVSession session, QString zoneName);
    // Writes the identity unless the zone has one already; the identity the zone then has.
    QCoro::Task<std::optional<QUuid>> writeZoneIncarnation(WebDAVSession session, QString zoneName,
                                                           QUuid incarnation);
    // Tries If-None-Match: * and an If-Match that cannot match on a scratch file, and keeps in
    // the state whether the server refused both writes.
    QCoro::Task<void> learnConditions(WebDAVSession session);
    QCoro::Task<bool> sendRecordBatch(WebDAVSession session, bool isExplicit,
                                      std::vector<SyncRecordID>& attempted);
    // serverRecordChanged, or once a record met it too often in a row, a retryable error that
    // says why and so brings the pause.
    SyncError boundConflictRun(const SyncRecordID& recordID, const SyncError& error);
    void rememberOwnSave(const SyncRecord& saved);

    // Saving one record and resolving its conflicts (webdav_sync_engine_conflicts.cpp).
    QCoro::Task<SyncRecord> saveRecord(WebDAVSession session, SyncRecord record);
    // Saves after reading the file, while it is still the version `baseTag` names (none: while
    // there is none).
    QCoro::Task<SyncRecord> putAfterReading(WebDAVSession session, SyncRecord record,
                                            std::optional<QString> baseTag,
                                            std::optional<QUuid> incarnation);
    QCoro::Task<SyncRecord> putRecord(WebDAVSession session, SyncRecord record,
                                      std::optional<QString> ifMatch,
                                      std::optional<QUuid> incarnation);
    QCoro::Task<SyncRecord> resolveConflict(WebDAVSession session, SyncRecord record,
                                            bool usedIfMatch);
    // The record's file read whole; none when it is larger than a record can be.
    QCoro::Task<std::optional<WebDAVResponse>> readRecordFile(WebDAVSession session,
                                                              SyncRecordID recordID);
    // Throws serverRecordChanged with the copy `response` (a 200) holds, or replaces a copy that
    // cannot be read.
    QCoro::Task<SyncRecord> conflictWithServerCopy(WebDAVSession session, SyncRecord record,
                                                   WebDAVResponse response);
    QCoro::Task<SyncRecord> replaceOversized(WebDAVSession session, SyncRecord record);
    QCoro::Task<SyncRecord> resolveMissingUnderIfMatch(WebDAVSession session, SyncRecord record);
    QCoro::Task<SyncRecord> replaceUnreadable(WebDAVSession session, SyncRecord record,
                                              std::optional<QString> serverTag);

    // Entity tags (webdav_sync_engine_tags.cpp).
    QCoro::Task<TagCheck> checkWeakTag(WebDAVSession session, ChannelURL url, QString weakTag);
    // Gives the saves from `from` on the tags their writes made, where the answers lacked them.
    QCoro::Task<void> bindTags(WebDAVSession session, std::vector<SyncRecord>& saved,
                               const std::vector<QByteArray>& bodies, std::size_t from);
    // Waits for the weak tags of the saves to turn strong.
    QCoro::Task<void> strengthenTags(WebDAVSession session, std::vector<SyncRecord>& saved,
                                     const std::vector<QByteArray>& bodies);
    // The tag of the record's file when it holds `body`, else none.
    QCoro::Task<std::optional<QString>> readBackTag(WebDAVSession session, SyncRecordID recordID,
                                                    QByteArray body);
    // The record's file in its zone's listing, listing the zone into `listed` when it is not yet.
    QCoro::Task<std::optional<WebDAVResource>>
    listedFile(WebDAVSession session, std::map<QString, std::map<QString, WebDAVResource>>& listed,
               SyncRecordID recordID);
    // Every file in the zone's folder, by file name; empty without the folder.
    QCoro::Task<std::map<QString, WebDAVResource>> listFiles(WebDAVSession session,
                                                             QString zoneName);

    std::shared_ptr<WebDAVSyncContainer> container_;
    std::weak_ptr<SyncEngineDelegate> delegate_;
    SyncEngineState state_;
    AsyncTurnQueue operations_;
    AsyncTurnQueue events_;
    TaskCancellationHandle cancellation_;
    quint64 generation_ = 0;
    // Events delivered so far that told of a zone or record that failed.
    quint64 failuresDelivered_ = 0;
    bool stateDirty_ = false;
    bool flushQueued_ = false;
    bool timingStopped_ = false;
    // An automatic fetch or send is waiting for its turn.
    bool fetchWaiting_ = false;
    bool sendWaiting_ = false;
    // The engine's own timing does nothing before this.
    std::chrono::steady_clock::time_point quietUntil_{};
    QObject context_;
    // Zones made or found by a zone save of this engine, and not found missing since: each is
    // made once per session.
    std::set<QString> zonesMade_;
    // This engine tried the server's conditions itself: a zone it makes needs no second try.
    bool conditionsLearned_ = false;
    // The last listing of the collection was answered 404.
    bool rootWasMissing_ = false;
    // Saves refused for a newer server copy in a row, by record path.
    std::map<QString, int> conflictRuns_;
    QTimer pollTimer_;
    QTimer sendTimer_;
    QTimer fetchRetryTimer_;
    ApplicationActivationWatcher* activation_ = nullptr;
};

} // namespace orrisweave
