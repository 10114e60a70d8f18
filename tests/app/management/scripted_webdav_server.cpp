/*
 * Answers WebDAV requests out of one map from relative path to entry, in which a folder is an
 * entry of its own and the empty path is the root. A request reaches respond(), which lets
 * answer() choose the reply and then dates it; answer() asks the fault script, checks the header
 * and the prefix, and hands the trimmed path to the handler for the method. Handlers and direct
 * calls such as writeFile() and remove() work on the same map, so a test and a client see each
 * other's changes. Tags are not stored: tagOf() makes one from an entry's version or its time and
 * length whenever it is needed.
 */
#include "tests/app/management/scripted_webdav_server.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

namespace {

// Has no final slash, so that a request for the bare collection can be compared with it; code that
// builds or matches longer paths adds the slash.
const QByteArray collectionPrefix = QByteArrayLiteral("/dav");

// "a/b/c" gives "a/b"; "a" has no slash and gives the empty path, which is the key of the root.
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// The root is ruled out first because parentOf() makes it its own parent: a listing of the root
// would otherwise hold it twice.
bool isChildOf(const QString& path, const QString& folder) {
    if (path.isEmpty()) {
        return false;
    }
    return parentOf(path) == folder;
}

// HTTP dates are English and in GMT whatever the machine's locale, hence the C locale, UTC and the
// literal zone. Second 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
QByteArray httpDate(qint64 seconds) {
    return QLocale::c()
        .toString(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC),
                  u"ddd, dd MMM yyyy hh:mm:ss 'GMT'")
        .toLatin1();
}

} // namespace

ScriptedWebDAVServer::ScriptedWebDAVServer() {
    // The root must be there before a client writes: hasParentFolder() looks it up for top-level
    // paths, and put() and makeFolder() answer 409 without it.
    entries_.emplace(QString(), Entry{true, {}, 0});
    // The handler keeps a pointer to this object, which therefore has to stay in place as long as
    // http_ may call it.
    http_.setFallback([this](const RecordedHTTPRequest& request) { return respond(request); });
}

QString ScriptedWebDAVServer::collectionURL() const {
    return http_.urlText(u"/dav/");
}

ChannelTransferConfiguration ScriptedWebDAVServer::clientConfiguration() const {
    return http_.clientConfiguration();
}

// Looks for no parent folder and replaces whatever was at the path, unlike put(). The version
// rises even when the body is the same, so a tag made from it changes with each write.
void ScriptedWebDAVServer::writeFile(const QString& path, QByteArray body) {
    entries_.insert_or_assign(path, Entry{false, std::move(body), ++lastVersion_, now()});
}

// Sets flags and resets none of the tag settings: rclone chosen after nginx on the same object
// keeps nginx's tags. A later setTags() still overrides them.
void ScriptedWebDAVServer::imitate(Imitation imitation) {
    ignoresConditions_ = true;
    remakesFolders_ = imitation == Imitation::rclone;
    if (imitation == Imitation::nginx) {
        tags_ = Tags::modifiedAndLength;
        listsTags_ = false;
        writesAnsweredWithTags_ = false;
    }
}

qint64 ScriptedWebDAVServer::now() const {
    return QDateTime::currentSecsSinceEpoch() + clockOffset_;
}

qsizetype ScriptedWebDAVServer::countWrites(const QString& path) const {
    // Encoded like the hrefs in list(), because recorded paths are compared as they were sent: "a
    // b/c" is looked for as "/dav/a%20b/c". The answer plays no part, so a refused PUT counts too.
    const QByteArray target =
        QByteArray(collectionPrefix + '/' + QUrl::toPercentEncoding(path, "/"));
    qsizetype count = 0;
    for (const RecordedHTTPRequest& request : http_.requests()) {
        count += request.method == "PUT" && request.path == target ? 1 : 0;
    }
    return count;
}

// A folder gives none, just like a missing path, while an empty file gives an empty array.
std::optional<QByteArray> ScriptedWebDAVServer::file(const QString& path) const {
    const auto found = entries_.find(path);
    if (found == entries_.end() || found->second.isFolder) {
        return std::nullopt;
    }
    return found->second.body;
}

void ScriptedWebDAVServer::remove(const QString& path) {
    // The added slash keeps neighbours apart: removing "a" takes "a/b" with it but leaves "ab".
    const QString inside = path + u'/';
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->first == path || entry->first.startsWith(inside)) {
            entry = entries_.erase(entry);
        } else {
            ++entry;
        }
    }
}

qsizetype ScriptedWebDAVServer::countRequests(QByteArrayView method) const {
    qsizetype count = 0;
    for (const RecordedHTTPRequest& request : http_.requests()) {
        count += request.method == method ? 1 : 0;
    }
    return count;
}

std::optional<QByteArray> ScriptedWebDAVServer::tagOf(const Entry& entry) const {
    const QByteArray value = QByteArray('"' + QByteArray::number(entry.version) + '"');
    switch (tags_) {
    case Tags::strong:
        return value;
    case Tags::weak:
        return QByteArray("W/" + value);
    case Tags::none:
        return std::nullopt;
    case Tags::mixed:
        // The first call gives the strong form, the second the weak one. The counter moves with
        // each call, also for a folder in a listing or the comparison in put(), so the forms
        // alternate by call and not by request.
        return ++answers_ % 2 == 0 ? QByteArray("W/" + value) : value;
    case Tags::modifiedAndLength:
        // Both numbers are hexadecimal: 26 bytes written at second 255 give "ff-1a". Two writes of
        // equal length within one second share a tag; advanceClock() between them tells them
        // apart.
        return QByteArray('"' + QByteArray::number(entry.modified, 16) + '-' +
                          QByteArray::number(entry.body.size(), 16) + '"');
    }
    return std::nullopt;
}

// A file in the parent's place counts as no parent. The root passes, being its own parent, and
// put() then refuses it as a folder with 405.
bool ScriptedWebDAVServer::hasParentFolder(const QString& path) const {
    const auto parent = entries_.find(parentOf(path));
    return parent != entries_.end() && parent->second.isFolder;
}

TestHTTPResponse ScriptedWebDAVServer::respond(const RecordedHTTPRequest& request) {
    TestHTTPResponse response = answer(request);
    // Added here and not in the handlers, so that scripted answers and early refusals follow the
    // moved clock as well.
    response.withHeader("Date", httpDate(now()));
    return response;
}

TestHTTPResponse ScriptedWebDAVServer::answer(const RecordedHTTPRequest& request) {
    if (fault_) {
        // Asked before the checks below, so a script can also replace a 401 or 404. A replaced
        // request reaches no handler: a PUT answered this way stores nothing unless the script
        // does so itself.
        if (std::optional<TestHTTPResponse> replaced = fault_(request)) {
            return std::move(*replaced);
        }
    }
    if (!request.header("Authorization")) {
        return TestHTTPResponse::withBody(401, {}).withHeader("WWW-Authenticate",
                                                              "Basic realm=\"dav\"");
    }
    // The slash keeps "/davx" out; the second comparison lets the bare "/dav" in.
    if (!request.path.startsWith(QByteArray(collectionPrefix + '/')) &&
        request.path != collectionPrefix) {
        return TestHTTPResponse::withBody(404, {});
    }
    // Brings the path to the form of the map's keys: "/dav/a%20b/" becomes "a b", so a folder is
    // found with or without its final slash.
    QString path = QUrl::fromPercentEncoding(request.path.sliced(collectionPrefix.size()));
    while (path.startsWith(u'/')) {
        path.remove(0, 1);
    }
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    if (request.method == "PROPFIND") {
        return list(path, request);
    }
    if (request.method == "GET") {
        return get(path);
    }
    if (request.method == "PUT") {
        return put(path, request);
    }
    if (request.method == "MKCOL") {
        return makeFolder(path);
    }
    if (request.method == "DELETE") {
        // The root has an entry but cannot be deleted, since later top-level writes would then
        // find no parent.
        if (!entries_.contains(path) || path.isEmpty()) {
            return TestHTTPResponse::withBody(404, {});
        }
        remove(path);
        return TestHTTPResponse::withBody(204, {});
    }
    return TestHTTPResponse::withBody(405, {});
}

TestHTTPResponse ScriptedWebDAVServer::list(const QString& path,
                                            const RecordedHTTPRequest& request) const {
    const auto target = entries_.find(path);
    if (target == entries_.end()) {
        return TestHTTPResponse::withBody(404, {});
    }
    // A missing Depth counts as 1, and so does any value but 0, "infinity" included: the listing
    // goes no deeper than direct children.
    const bool children = request.header("Depth").value_or("1") != "0";
    QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
    const auto describe = [&](const QString& entryPath, const Entry& entry) {
        // Percent-encoding also turns "&" and "<" into plain characters, so a file name cannot
        // break the XML. The root's href already ends in a slash and gets no second one.
        QByteArray href =
            QByteArray(collectionPrefix + '/' + QUrl::toPercentEncoding(entryPath, "/"));
        if (entry.isFolder && !entryPath.isEmpty()) {
            href += '/';
        }
        body += "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>";
        body += entry.isFolder ? "<D:resourcetype><D:collection/></D:resourcetype>"
                               : "<D:resourcetype/>";
        if (const std::optional<QByteArray> tag = tagOf(entry);
            tag && !entry.isFolder && listsTags_) {
            body += "<D:getetag>" + *tag + "</D:getetag>";
        }
        if (!entry.isFolder) {
            body += "<D:getcontentlength>" + QByteArray::number(entry.body.size()) +
                    "</D:getcontentlength>";
        }
        body += "<D:getlastmodified>" + httpDate(entry.modified) + "</D:getlastmodified>";
        body += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    };
    describe(target->first, target->second);
    if (children && target->second.isFolder) {
        for (const auto& [entryPath, entry] : entries_) {
            if (isChildOf(entryPath, path)) {
                describe(entryPath, entry);
            }
        }
    }
    body += "</D:multistatus>\n";
    return TestHTTPResponse::withBody(207, std::move(body))
        .withHeader("Content-Type", "application/xml; charset=utf-8");
}

TestHTTPResponse ScriptedWebDAVServer::get(const QString& path) const {
    const auto found = entries_.find(path);
    if (found == entries_.end() || found->second.isFolder) {
        return TestHTTPResponse::withBody(404, {});
    }
    TestHTTPResponse response = TestHTTPResponse::withBody(200, found->second.body);
    // Does not ask listsTags_: a server imitating nginx shows its tag here though its listings
    // leave it out.
    if (const std::optional<QByteArray> tag = tagOf(found->second)) {
        response.withHeader("ETag", *tag);
    }
    return response;
}

// All refusals come before the write, so a request answered 409, 405 or 412 leaves the map as it
// was.
TestHTTPResponse ScriptedWebDAVServer::put(const QString& path,
                                           const RecordedHTTPRequest& request) {
    if (!hasParentFolder(path)) {
        return TestHTTPResponse::withBody(409, {});
    }
    const auto found = entries_.find(path);
    const bool exists = found != entries_.end();
    if (exists && found->second.isFolder) {
        return TestHTTPResponse::withBody(405, {});
    }
    if (const std::optional<QByteArray> ifMatch = request.header("If-Match");
        ifMatch && !ignoresConditions_) {
        // Compared strongly: a weak tag, or a server without tags, never matches.
        std::optional<QByteArray> current = exists ? tagOf(found->second) : std::nullopt;
        if (tags_ == Tags::mixed && current && current->startsWith("W/")) {
            current = current->sliced(2); // the tag is strong; only answers mark it weak
        }
        // A missing file has no current tag and so fails any If-Match. With Tags::weak even the
        // tag just handed out is refused.
        if (!current || current->startsWith("W/") || ifMatch->trimmed() != *current) {
            return TestHTTPResponse::withBody(412, {});
        }
    }
    if (request.header("If-None-Match").value_or(QByteArray()).trimmed() == "*" && exists &&
        !ignoresConditions_) {
        return TestHTTPResponse::withBody(412, {});
    }
    writeFile(path, request.body);
    // The flag was read before the write and so still tells a replaced file (204) from a new one
    // (201).
    TestHTTPResponse response = TestHTTPResponse::withBody(exists ? 204 : 201, {});
    if (const std::optional<QByteArray> tag = tagOf(entries_.at(path));
        tag && writesAnsweredWithTags_) {
        response.withHeader("ETag", *tag);
    }
    return response;
}

// An existing entry is dealt with before the parent is looked up. Even when the answer is 201, a
// folder already there keeps its contents, version and time.
TestHTTPResponse ScriptedWebDAVServer::makeFolder(const QString& path) {
    if (const auto found = entries_.find(path); found != entries_.end()) {
        return TestHTTPResponse::withBody(remakesFolders_ && found->second.isFolder ? 201 : 405,
                                          {});
    }
    if (!hasParentFolder(path)) {
        return TestHTTPResponse::withBody(409, {});
    }
    entries_.emplace(path, Entry{true, {}, ++lastVersion_, now()});
    return TestHTTPResponse::withBody(201, {});
}

} // namespace orrisweave::test_support
