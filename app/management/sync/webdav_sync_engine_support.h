#pragma once

// What the files of WebDAVSyncEngine share: the layout of a zone's folder as the engine reads it,
// and what a zone's listing says about the files the change token knows.

#include "app/management/sync/sync_engine_state.h"
#include "app/management/sync/sync_record.h"
#include "app/management/sync/webdav_entity_tag.h"
#include "app/management/sync/webdav_multistatus.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_session.h"

#include <QString>
#include <QUuid>
#include <map>
#include <optional>
#include <vector>

namespace orrisweave::webdav_sync_support {

// A membership record holds an address and a name of at most 4096 bytes (six times that when
// every character is escaped): a larger file is no record of ours.
constexpr qint64 longestRecordFile = 64 * 1024;

inline QString zoneFolder(const QString& zoneName) {
    return zoneName + u'/';
}

inline QString identityPath(const QString& zoneName) {
    return zoneFolder(zoneName) + webdav_layout::zoneIdentityFileName.toString();
}

// The tag a server copy read whole is known by: the server's, or one made from its bytes.
inline QString serverCopyTag(const WebDAVResponse& response) {
    return response.entityTag().value_or(contentEntityTag(response.body));
}

inline std::optional<QUuid> stampOf(const SyncRecord& record) {
    return record.serverFields() ? record.serverFields()->zoneIncarnation : std::nullopt;
}

// What identifies the bytes of a listed file: its tag or, without one, its modification second
// and length. None for a file written within two seconds of the listing (by the server's clock):
// a rewrite of the same length in that second would list alike.
inline std::optional<QString> listingFingerprint(const WebDAVResource& resource,
                                                 std::optional<qint64> listedAt) {
    if (resource.entityTag) {
        return resource.entityTag;
    }
    if (!resource.lastModified || !resource.contentLength || !listedAt ||
        *listedAt - *resource.lastModified < 2) {
        return std::nullopt;
    }
    using namespace Qt::StringLiterals;
    return u"listed:%1:%2"_s.arg(*resource.lastModified).arg(*resource.contentLength);
}

inline bool sameFingerprint(const QString& stored, const std::optional<QString>& listed) {
    return listed && !stored.isEmpty() &&
           (stored == *listed || entityTagsMatchWeakly(QStringView(stored), QStringView(*listed)));
}

// Whether a file the token knows still lists as it did: then the zone was not made anew,
// whatever became of its identity file.
inline bool knownRecordsListed(const SyncZoneChangeToken& token,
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

inline ZoneFiles zoneFiles(const std::vector<WebDAVResource>& listing, const QString& zonePath) {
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

} // namespace orrisweave::webdav_sync_support
