#pragma once

#include "core/network/transfer_configuration.h"
#include "tests/support/https_test_server.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace orrisweave::test_support {

// A small WebDAV server held in memory on the HTTPS test server, for sync tests that need what
// Apache cannot be made to do: answers that fail on cue, weak tags or none at all, and the ways
// of other servers. It keeps folders and files under the collection "/dav/", answers PROPFIND
// (Depth 0 and 1, with getlastmodified), GET, PUT (If-Match compared strongly, If-None-Match: *),
// MKCOL and DELETE, dates every answer, and asks the fault script first for every request.
class ScriptedWebDAVServer final {
public:
    // How the server writes entity tags (`mixed`: every other answer weak, as Apache's are for a
    // while after a write; If-Match then still matches the strong form).
    enum class Tags { strong, weak, none, mixed, modifiedAndLength };
    // Servers whose ways it can take on: rclone's "serve webdav" (MKCOL on an existing folder
    // answered 201, If-Match and If-None-Match ignored) and nginx's dav modules (conditions
    // ignored, a tag of the modification second and length only in GET answers).
    enum class Imitation { rclone, nginx };
    // A response that replaces the server's own answer; none lets the server answer.
    using Fault = std::function<std::optional<TestHTTPResponse>(const RecordedHTTPRequest&)>;

    ScriptedWebDAVServer();

    QString collectionURL() const;
    ChannelTransferConfiguration clientConfiguration() const;
    HTTPSTestServer& http() { return http_; }

    void setFault(Fault fault) { fault_ = std::move(fault); }
    void setTags(Tags tags) { tags_ = tags; }
    // Whether an answer to PUT carries the new tag (Apache's carries none).
    void setWritesAnsweredWithTags(bool tagged) { writesAnsweredWithTags_ = tagged; }
    void imitate(Imitation imitation);
    // Moves the server's clock (dates and modification times) on.
    void advanceClock(qint64 seconds) { clockOffset_ += seconds; }
    // The PUT requests to `path` received so far.
    qsizetype countWrites(const QString& path) const;

    // Paths are relative to the collection, folders without a final "/".
    void writeFile(const QString& path, QByteArray body);
    std::optional<QByteArray> file(const QString& path) const;
    // Removes the file or the folder with everything in it.
    void remove(const QString& path);
    // The requests with `method` received so far.
    qsizetype countRequests(QByteArrayView method) const;

private:
    struct Entry {
        bool isFolder = false;
        QByteArray body;
        quint64 version = 0;
        qint64 modified = 0; // seconds since 1970
    };

    TestHTTPResponse respond(const RecordedHTTPRequest& request);
    TestHTTPResponse answer(const RecordedHTTPRequest& request);
    TestHTTPResponse list(const QString& path, const RecordedHTTPRequest& request) const;
    TestHTTPResponse get(const QString& path) const;
    TestHTTPResponse put(const QString& path, const RecordedHTTPRequest& request);
    TestHTTPResponse makeFolder(const QString& path);
    std::optional<QByteArray> tagOf(const Entry& entry) const;
    bool hasParentFolder(const QString& path) const;
    qint64 now() const;

    HTTPSTestServer http_;
    std::map<QString, Entry> entries_; // by path; "" is the collection
    Fault fault_;
    Tags tags_ = Tags::strong;
    bool writesAnsweredWithTags_ = true;
    bool listsTags_ = true;
    bool ignoresConditions_ = false;
    bool remakesFolders_ = false;
    qint64 clockOffset_ = 0;
    quint64 lastVersion_ = 0;
    mutable quint64 answers_ = 0;
};

} // namespace orrisweave::test_support
