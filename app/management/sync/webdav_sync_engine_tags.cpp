// Entity tags: waiting for a weak tag to turn strong, and binding the saves of a batch to the
// tags their writes made, from listings of the zone. Runs on the main thread, in the engine's turn.

#include "app/management/sync/sync_log.h"
#include "app/management/sync/webdav_entity_tag.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_sync_container.h"
#include "app/management/sync/webdav_sync_engine.h"
#include "app/management/sync/webdav_sync_engine_support.h"

#include <utility>

namespace orrisweave {

using namespace webdav_sync_support;

namespace {

// Listings of a freshly written record before its weak tag is given up on.
constexpr int weakTagRounds = 3;

void setEntityTag(SyncRecord& record, std::optional<QString> tag) {
    SyncRecordServerFields fields = record.serverFields().value_or(
        SyncRecordServerFields{webdav_layout::recordPath(record.recordID()), {}, {}});
    fields.entityTag = std::move(tag);
    record.setServerFields(std::move(fields));
}

} // namespace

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

} // namespace orrisweave
