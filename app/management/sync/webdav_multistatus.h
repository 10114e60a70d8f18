#pragma once

#include "core/model/channel_url.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace orrisweave {

// One resource of a PROPFIND answer, with the properties the server reported as found.
struct WebDAVResource {
    // The path its href names, percent-decoded, without a final "/" ("/dav/zone/A.json").
    QString path;
    bool isCollection = false;
    std::optional<QString> entityTag;
    // getcontentlength, for a file.
    std::optional<qint64> contentLength;
    // getlastmodified, in whole seconds since 1970.
    std::optional<qint64> lastModified;

    friend bool operator==(const WebDAVResource&, const WebDAVResource&) = default;
};

// Reads a 207 multistatus body (RFC 4918) with namespaces: every DAV: response whose href lies
// on the request's origin, its resourcetype, getetag, getcontentlength and getlastmodified from
// propstats with a 2xx status. Responses on another origin are left out. Throws SyncError
// internalError when the body is not a multistatus document.
std::vector<WebDAVResource> parseMultistatus(const QByteArray& body, const ChannelURL& requestURL);

// The percent-decoded path of `url` without a final "/".
QString decodedCollectionPath(const ChannelURL& url);

// The name of `resource` when it lies directly in the collection at `collectionPath` (as
// decodedCollectionPath gives it); none for the collection itself and anything deeper.
std::optional<QString> childName(const WebDAVResource& resource, const QString& collectionPath);

} // namespace orrisweave
