/*
 * Serves Channel manifests from a table keyed by path, so a test can change what the next request
 * gets while the server runs. Publishing stores an entry and registers a handler that looks the
 * entry up again on each request, which is how a later outage, stall or edition takes effect. Body
 * and tag are both computed from the entry, so the accessors agree with what is sent until the
 * edition advances. The handlers keep a pointer to this object, so it must outlive the requests
 * the server can still deliver.
 */
#include "tests/e2e/published_channels.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

PublishedChannels::PublishedChannels(HTTPSTestServer& server) : server_(server) {
    clock_.start();
    // The Channels' icons live on the same server, so nothing else is ever contacted.
    server_.route("/icon.png", TestHTTPResponse::withBody(404, {}));
}

void PublishedChannels::publish(const QByteArray& path, const QUuid& channelID, const QUuid& viewID,
                                const QString& name) {
    Publication publication;
    publication.manifest.channelID = channelID;
    publication.manifest.revision = QUuid::createUuid();
    publication.manifest.name = name;
    publication.manifest.viewIDs = {viewID};
    publication.baseName = name;
    // Publishing a path again replaces its whole entry: the edition is 1 again and an earlier
    // outage or stall is gone.
    publications_.insert(path, publication);
    server_.route(
        path, [this, path](const RecordedHTTPRequest& request) { return respond(path, request); });
}

void PublishedChannels::publishNewEdition(const QByteArray& path) {
    advance(publications_[path]);
}

void PublishedChannels::setUnavailable(const QByteArray& path, int retryAfterSeconds) {
    publications_[path].unavailableRetryAfter = retryAfterSeconds;
}

void PublishedChannels::setAvailable(const QByteArray& path) {
    publications_[path].unavailableRetryAfter.reset();
}

void PublishedChannels::setStalled(const QByteArray& path, bool stalled) {
    publications_[path].stalled = stalled;
}

QByteArray PublishedChannels::manifestBytes(const QByteArray& path) const {
    return bytesOf(publications_.value(path));
}

QByteArray PublishedChannels::entityTag(const QByteArray& path) const {
    return tagOf(publications_.value(path));
}

QUuid PublishedChannels::revision(const QByteArray& path) const {
    return publications_.value(path).manifest.revision;
}

QString PublishedChannels::name(const QByteArray& path) const {
    return publications_.value(path).manifest.name;
}

QUuid PublishedChannels::channelID(const QByteArray& path) const {
    return publications_.value(path).manifest.channelID;
}

QList<PublishedChannels::Arrival> PublishedChannels::arrivals(const QByteArray& path) const {
    QList<Arrival> matching;
    for (const Arrival& arrival : arrivals_) {
        if (arrival.path == path) {
            matching.append(arrival);
        }
    }
    return matching;
}

TestHTTPResponse PublishedChannels::respond(const QByteArray& path,
                                            const RecordedHTTPRequest& request) {
    Publication& publication = publications_[path];
    Arrival arrival{path, now(), 0, request.header("Accept"), request.header("If-None-Match")};
    TestHTTPResponse response;
    // An outage comes first: the answer has no tag, does not stall and uses up no edition.
    if (publication.unavailableRetryAfter) {
        response = TestHTTPResponse::withBody(503, "Down for maintenance");
        response.withHeader("Retry-After", QByteArray::number(*publication.unavailableRetryAfter));
    } else {
        // Advancing before the tag is compared means a client that names edition 1 meets edition 2
        // and gets a 200.
        if (newEditionOnEveryRequest_) {
            advance(publication);
        }
        // The whole header value must equal the tag; a request without the header compares unequal
        // and gets the full body.
        if (arrival.ifNoneMatch == tagOf(publication)) {
            response = TestHTTPResponse::withBody(304, {});
        } else {
            response = TestHTTPResponse::withBody(200, bytesOf(publication));
            response.withHeader("Content-Type", manifestContentType.toUtf8());
        }
        response.withHeader("ETag", tagOf(publication));
        if (publication.stalled) {
            response.stallAfterBytes = 64;
        }
    }
    arrival.status = response.status;
    // Noted before the response is handed back, so a request that stalls is listed too.
    arrivals_.append(arrival);
    return response;
}

QByteArray PublishedChannels::bytesOf(const Publication& publication) const {
    QByteArray bytes = publication.manifest.bytes();
    bytes.replace("https://example.com/icon.png", server_.urlText(u"/icon.png").toUtf8());
    return bytes;
}

QByteArray PublishedChannels::tagOf(const Publication& publication) {
    // The quotes are part of the tag: edition 3 of a Channel whose id starts with 00000007 gives
    // "00000007-3".
    return '"' + publication.manifest.channelID.toString(QUuid::WithoutBraces).left(8).toLatin1() +
           '-' + QByteArray::number(publication.edition) + '"';
}

void PublishedChannels::advance(Publication& publication) {
    ++publication.edition;
    publication.manifest.revision = QUuid::createUuid();
    // Built from baseName, so suffixes do not pile up: "Garden, edition 2" is followed by "Garden,
    // edition 3".
    publication.manifest.name =
        publication.baseName + u", edition "_s + QString::number(publication.edition);
}

} // namespace orrisweave::test_support
