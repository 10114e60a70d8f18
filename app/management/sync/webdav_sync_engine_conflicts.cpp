// Saving one record under its precondition (or, without one the server keeps, after reading the
// file), and the conflicts it meets: a newer server copy, a file gone, a copy that cannot be read.
// Runs on the main thread, in the engine's turn.

#include "app/management/sync/sync_log.h"
#include "app/management/sync/webdav_entity_tag.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_sync_engine.h"
#include "app/management/sync/webdav_sync_engine_support.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orrisweave {

using namespace webdav_sync_support;

namespace {

// Sends one record to the server and either returns it with the path, tag and zone identity that
// its next save rests on, or throws a SyncError. saveRecord chooses between a conditional write
// (putRecord) and a read, compare and write (putAfterReading). A refusal or a missing file is
// looked into on the server first, and then ends in an error, in one more attempt as a new file,
// or in overwriting a copy that cannot be decoded. The zone's identity decides whether an old tag
// still counts, and honoursConditions() whether server tags or tags computed from the file's
// content are kept.
const QByteArray recordContentType = QByteArrayLiteral("application/json");

// Runs before the names become part of a URL path, so a bad name fails without a request being
// sent.
void checkRecordIdentity(const SyncRecordID& recordID) {
    if (!webdav_layout::isZoneName(recordID.zoneID.zoneName) ||
        !webdav_layout::isRecordName(recordID.recordName)) {
        throw SyncError(SyncError::Code::invalidArguments,
                        u"a record name is not the upper-case text of a UUID"_s);
    }
}

} // namespace

// Session and record are taken by value, so they live in the coroutine's own frame and outlast
// each co_await.
QCoro::Task<SyncRecord> WebDAVSyncEngine::saveRecord(WebDAVSession session, SyncRecord record) {
    checkRecordIdentity(record.recordID());
    // The outer optional is empty when the change token says nothing of the zone's identity. The
    // inner one is empty when an identity file was listed but gave no UUID. Only in the first case
    // is the record's own stamp trusted.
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
    // If-Match compares strongly, so a weak tag would be refused even for an unchanged file. The
    // check may settle on another tag, which is why the test below looks at the tag again.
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
    // A content tag is computed on this side from the file's bytes. The server never issued it and
    // could not match it, so the comparison has to be made here.
    if (tag && (isWeakEntityTag(*tag) || isContentEntityTag(*tag))) {
        co_return co_await putAfterReading(session, record, *tag, incarnation);
    }
    co_return co_await putRecord(session, record, tag, incarnation);
}

// An empty baseTag means that the record is believed new: a 404 then lets the write go on, and a
// 200 is a conflict.
QCoro::Task<SyncRecord> WebDAVSyncEngine::putAfterReading(WebDAVSession session, SyncRecord record,
                                                          std::optional<QString> baseTag,
                                                          std::optional<QUuid> incarnation) {
    // Without a strong tag, or on a server that ignores conditions, the server cannot hold the
    // write to the version it is based on, so the file is read and written only while it is
    // still that version (a new record only while there is none). A write from elsewhere in the
    // one round trip between the two is lost to this one.
    const std::optional<WebDAVResponse> current =
        co_await readRecordFile(session, record.recordID());
    // No response here means a file too large to read, not a missing one; a missing file arrives
    // as a 404 response.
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
    // The read may have shown a strong tag, and a write bound to it closes the gap described
    // above. With a base of W/"a1" and a file now tagged "a1", the weak comparison matches and the
    // write goes out under If-Match "a1".
    if (const std::optional<QString> strong = current->entityTag();
        honoursConditions() && strong && !isWeakEntityTag(*strong)) {
        co_return co_await putRecord(session, record, strong, incarnation);
    }
    const QString path = webdav_layout::recordPath(record.recordID());
    const QByteArray body = encodeRecordFile(record);
    const WebDAVResponse written =
        co_await session.replace(session.url(path), body, recordContentType);
    // The file itself need not exist for this write, so these answers point to the folder above
    // it. missingZoneError lists the collection and gives zoneNotFound only if the folder is
    // absent there, otherwise zoneBusy.
    if (written.statusCode == 404 || written.statusCode == 409) {
        const SyncError missing =
            co_await missingZoneError(session, record.recordID().zoneID.zoneName);
        throw missing;
    }
    if (!written.isSuccess()) {
        throw syncErrorForStatus(written);
    }
    std::optional<QString> tag = written.entityTag();
    // The next save will compare by reading the file again, so the tag is taken from the very
    // bytes written. rememberOwnSave passes over such tags, so the next fetch reads this record
    // once more.
    if (!tag || isWeakEntityTag(*tag) || !honoursConditions()) {
        tag = contentEntityTag(body);
    }
    record.setServerFields(SyncRecordServerFields{path, tag, incarnation});
    co_return record;
}

// With an empty ifMatch the write may only create the file, and one that is already there is
// answered with 412.
QCoro::Task<SyncRecord> WebDAVSyncEngine::putRecord(WebDAVSession session, SyncRecord record,
                                                    std::optional<QString> ifMatch,
                                                    std::optional<QUuid> incarnation) {
    const QString path = webdav_layout::recordPath(record.recordID());
    const ChannelURL url = session.url(path);
    const QByteArray body = encodeRecordFile(record);
    const WebDAVResponse response = co_await session.put(url, body, recordContentType, ifMatch);
    if (response.isSuccess()) {
        SyncRecord saved = record;
        // A weak or absent tag is kept as the server gave it, since sendRecordBatch runs bindTags
        // and strengthenTags over the saves afterwards.
        const std::optional<QString> tag =
            honoursConditions() ? response.entityTag() : contentEntityTag(body);
        saved.setServerFields(SyncRecordServerFields{path, tag, incarnation});
        co_return saved;
    }
    if (response.statusCode == 412) {
        co_return co_await resolveConflict(session, record, ifMatch.has_value());
    }
    // Under If-Match a 404 can mean that the file or the whole zone is gone. This must come before
    // the next test, which takes a 404 as a missing folder.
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

// usedIfMatch settles what a 404 means on reading: the known file was removed, or a file that
// blocked a new one has vanished again. The second case is thrown as zoneBusy.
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
        // get reports a body over the limit as internalError, which fetchZone reads the same way.
        // Other errors go on to the caller.
        if (error.code() != SyncError::Code::internalError) {
            throw;
        }
    }
    co_return std::nullopt;
}

// Returns a record only by way of replaceUnreadable. A copy that decodes leaves as the
// serverRecordChanged error, carrying the server's record for the delegate to merge.
QCoro::Task<SyncRecord> WebDAVSyncEngine::conflictWithServerCopy(WebDAVSession session,
                                                                 SyncRecord record,
                                                                 WebDAVResponse response) {
    std::optional<SyncRecord> server = decodeRecordFile(response.body, record.recordID());
    if (!server) {
        co_return co_await replaceUnreadable(session, record, response.entityTag());
    }
    // Read from the server rather than from the change token, so that the stamp belongs to the
    // zone that holds this copy now.
    const std::optional<QUuid> incarnation =
        co_await readZoneIncarnation(session, record.recordID().zoneID.zoneName);
    const QString tag =
        honoursConditions() ? serverCopyTag(response) : contentEntityTag(response.body);
    server->setServerFields(
        SyncRecordServerFields{webdav_layout::recordPath(record.recordID()), tag, incarnation});
    // boundConflictRun counts these per record: the first two in a row pass unchanged, and the
    // third becomes zoneBusy.
    throw SyncError::serverRecordChanged(std::move(*server));
}

QCoro::Task<SyncRecord> WebDAVSyncEngine::replaceOversized(WebDAVSession session,
                                                           SyncRecord record) {
    const ChannelURL url = session.url(webdav_layout::recordPath(record.recordID()));
    // Depth 0 lists the file alone, which gives its tag without the body that was too large to
    // read. Without a listing the tag stays empty and the write carries no condition.
    const std::optional<std::vector<WebDAVResource>> listing = co_await session.list(url, 0);
    std::optional<QString> tag;
    if (listing && !listing->empty()) {
        tag = listing->front().entityTag;
    }
    co_return co_await replaceUnreadable(session, record, tag);
}

// Tells three cases apart, in this order: the zone folder is missing, the zone has another
// identity than the record's stamp, or the file alone is missing.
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
        // This cannot loop: without a tag, putRecord does not come back here on a 404, and
        // resolveConflict is told that no If-Match was used.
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
    // Counted among the errors answered at once, so the delegate can upload the record anew
    // without the engine pausing.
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
    // Read before the write, so that a failure here leaves the server's file as it was.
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
    // The file changed or went away after it was read. Nothing is retried here; the error leaves
    // that to a later send.
    if (written.statusCode == 412 || written.statusCode == 404) {
        throw SyncError(SyncError::Code::zoneBusy, u"the record changed while it was saved"_s);
    }
    throw syncErrorForStatus(written);
}

} // namespace orrisweave
