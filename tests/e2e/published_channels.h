#pragma once

#include "tests/core/library/library_test_support.h"
#include "tests/support/https_test_server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace orrisweave::test_support {

// Channels published on the HTTPS test server the way a publisher's server answers: each path
// has a current edition of its manifest with an entity tag, and a conditional request naming
// that tag is answered 304. A path can be made unavailable (503 with Retry-After), can hand out
// a new edition on every request, and can stall in the middle of its body. Every manifest request
// is noted with the moment it arrived.
class PublishedChannels final {
public:
    // One manifest request as it arrived.
    struct Arrival {
        QByteArray path;
        std::chrono::milliseconds at{0}; // since this object was made
        int status = 0;                  // what it was answered
        std::optional<QByteArray> accept;
        std::optional<QByteArray> ifNoneMatch;
    };

    explicit PublishedChannels(HTTPSTestServer& server);

    // Publishes the first edition of a Channel with one Browse view at `path`.
    void publish(const QByteArray& path, const QUuid& channelID, const QUuid& viewID,
                 const QString& name);
    // Replaces the manifest with a new edition: a new revision, a new name and a new tag.
    void publishNewEdition(const QByteArray& path);
    // From now on every request is answered 503 with "Retry-After: <seconds>", until
    // setAvailable.
    void setUnavailable(const QByteArray& path, int retryAfterSeconds);
    void setAvailable(const QByteArray& path);
    // With true, each request is answered with a new edition (as if the publisher changed the
    // Channel between any two requests).
    void setNewEditionOnEveryRequest(bool enabled) { newEditionOnEveryRequest_ = enabled; }
    // With true, the path's responses stop after the first bytes of the body and the connection
    // stays open: the request never ends.
    void setStalled(const QByteArray& path, bool stalled);

    // The address of the Channel at `path`.
    QString address(const QByteArray& path) const {
        return server_.urlText(QString::fromUtf8(path));
    }
    // The current edition's bytes, tag, revision and name.
    QByteArray manifestBytes(const QByteArray& path) const;
    QByteArray entityTag(const QByteArray& path) const;
    QUuid revision(const QByteArray& path) const;
    QString name(const QByteArray& path) const;
    QUuid channelID(const QByteArray& path) const;

    QList<Arrival> arrivals() const { return arrivals_; }
    QList<Arrival> arrivals(const QByteArray& path) const;
    // Milliseconds since this object was made, on the clock of the arrivals.
    std::chrono::milliseconds now() const { return std::chrono::milliseconds(clock_.elapsed()); }

private:
    struct Publication {
        TestManifest manifest;
        int edition = 1;
        QString baseName;
        // While set, the Retry-After seconds of a 503.
        std::optional<int> unavailableRetryAfter;
        bool stalled = false;
    };

    TestHTTPResponse respond(const QByteArray& path, const RecordedHTTPRequest& request);
    QByteArray bytesOf(const Publication& publication) const;
    static QByteArray tagOf(const Publication& publication);
    static void advance(Publication& publication);

    HTTPSTestServer& server_;
    QElapsedTimer clock_;
    QHash<QByteArray, Publication> publications_;
    QList<Arrival> arrivals_;
    bool newEditionOnEveryRequest_ = false;
};

} // namespace orrisweave::test_support
