/*
 * Turns the XML answer to a PROPFIND into a flat list of resources and works out which of them lie
 * directly in a collection. One forward-only reader is handed down from the document to each
 * response, its propstats and their properties. Each reading function must consume its element to
 * the end, or the caller's loop would go on in the wrong place. XML errors are not checked on the
 * way: they end the loops early and are caught once, after the last one.
 */
#include "app/management/sync/webdav_multistatus.h"

#include "app/management/sync/sync_error.h"
#include "app/management/sync/webdav_entity_tag.h"
#include "core/network/http_date.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <cmath>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

const QString davNamespace = u"DAV:"_s;

// Compares the namespace and not the prefix, so D:href, d:href and a bare href under a default
// DAV: namespace are the same element.
bool isDAV(const QXmlStreamReader& xml, QStringView name) {
    return xml.namespaceUri() == davNamespace && xml.name() == name;
}

// "HTTP/1.1 200 OK" -> whether the code is 2xx.
bool isSuccessStatus(const QString& statusLine) {
    const QStringList parts = statusLine.simplified().split(u' ');
    return parts.size() >= 2 && parts[1].size() == 3 && parts[1].startsWith(u'2');
}

QString withoutFinalSlash(QString path) {
    // Stops at one character, so the root stays "/" and does not become empty.
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

bool isSameOrigin(const ChannelURL& a, const ChannelURL& b) {
    const auto lowerScheme = [](const ChannelURL& url) {
        return url.scheme() ? url.scheme()->toLower() : QString();
    };
    return lowerScheme(a) == lowerScheme(b) && a.hostLowercased() == b.hostLowercased() &&
           a.port() == b.port();
}

struct FoundProperties {
    bool isCollection = false;
    std::optional<QString> entityTag;
    std::optional<qint64> contentLength;
    std::optional<qint64> lastModified;
};

void readResourceType(QXmlStreamReader& xml, FoundProperties& found) {
    while (xml.readNextStartElement()) {
        if (isDAV(xml, u"collection")) {
            found.isCollection = true;
        }
        // Needed for the collection element too: without it the next readNextStartElement would
        // step into the child instead of on to its sibling.
        xml.skipCurrentElement();
    }
}

void readProperties(QXmlStreamReader& xml, FoundProperties& found) {
    while (xml.readNextStartElement()) {
        if (isDAV(xml, u"getetag")) {
            // A tag that is no tag (a line break, a huge value) counts as none.
            found.entityTag = wellFormedEntityTag(xml.readElementText().trimmed());
        } else if (isDAV(xml, u"getcontentlength")) {
            bool isNumber = false;
            const qint64 length = xml.readElementText().trimmed().toLongLong(&isNumber);
            // An empty, malformed or negative length leaves the field unset, so it cannot be
            // mistaken for a file of 0 bytes.
            if (isNumber && length >= 0) {
                found.contentLength = length;
            }
        } else if (isDAV(xml, u"getlastmodified")) {
            const std::optional<Instant> modified =
                parseHTTPDateText(xml.readElementText().trimmed(), Instant::now());
            if (modified && modified->isFinite()) {
                // floor and not a bare cast, which would round times before 1970 towards zero:
                // -0.5 becomes -1, not 0.
                found.lastModified = static_cast<qint64>(std::floor(modified->secondsSince1970));
            }
        } else if (isDAV(xml, u"resourcetype")) {
            readResourceType(xml, found);
        } else {
            xml.skipCurrentElement();
        }
    }
}

void readPropertyStatus(QXmlStreamReader& xml, FoundProperties& found) {
    // The status may come after the properties, so they are gathered here and reach `found` only
    // once the status is known. A propstat with 404, or with no status at all, adds nothing.
    FoundProperties candidate;
    QString status;
    while (xml.readNextStartElement()) {
        if (isDAV(xml, u"prop")) {
            readProperties(xml, candidate);
        } else if (isDAV(xml, u"status")) {
            status = xml.readElementText();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (isSuccessStatus(status)) {
        found.isCollection = found.isCollection || candidate.isCollection;
        // Copied only when present, so a second successful propstat that lacks the tag does not
        // erase the one from the first.
        if (candidate.entityTag) {
            found.entityTag = candidate.entityTag;
        }
        if (candidate.contentLength) {
            found.contentLength = candidate.contentLength;
        }
        if (candidate.lastModified) {
            found.lastModified = candidate.lastModified;
        }
    }
}

std::optional<WebDAVResource> readResponse(QXmlStreamReader& xml, const ChannelURL& requestURL) {
    std::optional<QString> href;
    FoundProperties found;
    while (xml.readNextStartElement()) {
        if (isDAV(xml, u"href")) {
            href = xml.readElementText().trimmed();
        } else if (isDAV(xml, u"propstat")) {
            readPropertyStatus(xml, found);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!href) {
        return std::nullopt;
    }
    // An href may be a full address or only a path; both are resolved against the request's
    // address before the origins are compared.
    const std::optional<ChannelURL> url = requestURL.resolved(*href);
    if (!url || !isSameOrigin(*url, requestURL)) {
        return std::nullopt;
    }
    return WebDAVResource{decodedCollectionPath(*url), found.isCollection, found.entityTag,
                          found.contentLength, found.lastModified};
}

[[noreturn]] void failUnreadable() {
    throw SyncError(SyncError::Code::internalError,
                    u"the sync server's folder listing cannot be read"_s);
}

} // namespace

std::vector<WebDAVResource> parseMultistatus(const QByteArray& body, const ChannelURL& requestURL) {
    QXmlStreamReader xml(body);
    std::vector<WebDAVResource> resources;
    if (!xml.readNextStartElement() || !isDAV(xml, u"multistatus")) {
        failUnreadable();
    }
    while (xml.readNextStartElement()) {
        if (isDAV(xml, u"response")) {
            if (std::optional<WebDAVResource> resource = readResponse(xml, requestURL)) {
                resources.push_back(std::move(*resource));
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // readNextStartElement returns false both at an element's end and on an error, so a body cut
    // off halfway leaves the loop like a complete one. Without this check its first resources
    // would pass for the whole listing.
    if (xml.hasError()) {
        failUnreadable();
    }
    return resources;
}

QString decodedCollectionPath(const ChannelURL& url) {
    return withoutFinalSlash(QUrl::fromPercentEncoding(url.path().toUtf8()));
}

std::optional<QString> childName(const WebDAVResource& resource, const QString& collectionPath) {
    // The added "/" keeps siblings apart: for "/dav/zone" the prefix is "/dav/zone/", so
    // "/dav/zone/A.json" gives "A.json" while "/dav/zone2/A.json" and "/dav/zone" itself give
    // none. For the root "/" nothing is added, and the root itself is dropped below by its empty
    // name.
    const QString prefix = collectionPath.endsWith(u'/') ? collectionPath : collectionPath + u'/';
    if (!resource.path.startsWith(prefix)) {
        return std::nullopt;
    }
    const QString name = resource.path.sliced(prefix.size());
    if (name.isEmpty() || name.contains(u'/')) {
        return std::nullopt;
    }
    return name;
}

} // namespace orrisweave
