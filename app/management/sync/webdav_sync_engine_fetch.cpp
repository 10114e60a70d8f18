// Fetching: the collection's listing for zones, each zone's listing against the change token, the
// records that changed, and a zone's identity. Runs on the main thread, in the engine's turn.

#include "app/management/sync/sync_log.h"
#include "app/management/sync/webdav_entity_tag.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_sync_engine.h"
#include "app/management/sync/webdav_sync_engine_support.h"
#include "core/model/uuid_text.h"

#include <algorithm>
#include <set>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

using namespace webdav_sync_support;

namespace {

// Records read in a fetch are handed over (and the change token advanced) in batches this size.
constexpr std::size_t longestFetchedBatch = 100;
constexpr qint64 longestIdentityFile = 4096;

// A 404 for a folder that the collection's listing names, or that no listing could confirm gone.
SyncError unconfirmedMissingFolder() {
    return SyncError(SyncError::Code::zoneBusy,
                     u"the sync server did not find a folder that it lists"_s);
}

} // namespace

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

} // namespace orrisweave
