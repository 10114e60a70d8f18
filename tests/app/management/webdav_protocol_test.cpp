/*
 * Checks the WebDAV client from its parsing functions up to whole fetches. The first tests call
 * the functions for multistatus bodies, entity tags, file names, record files and failed statuses
 * directly, with the input written out in the test. Those that parse listings share zoneURL,
 * against which hrefs are resolved and whose decoded path decides what counts as a child. The
 * later tests give an HTTPSTestServer its routes, make a SyncComputer for its address, run a fetch
 * or one container task, and then read the recorded requests, so they judge what the client sent
 * as well as what it returned.
 */
#include "app/management/sync/webdav_entity_tag.h"
#include "app/management/sync/webdav_multistatus.h"
#include "app/management/sync/webdav_record_file.h"
#include "app/management/sync/webdav_session.h"
#include "app/management/sync/webdav_sync_container.h"
#include "core/model/uuid_text.h"
#include "tests/app/management/sync_test_fixtures.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

// The slash at the end matters: by the usual URL rules a relative href such as C.json then
// resolves inside the zone's folder, while without it ChannelMembership itself would be replaced.
// The dereference needs the text to parse.
const ChannelURL zoneURL = *ChannelURL::parse(u"https://dav.example/remote/ChannelMembership/"_s);

// The body mixes a default and a prefixed DAV: namespace and gives hrefs as a path, a full URL and
// a bare name, since servers are free to choose among these forms.
TEST(WebDAVMultistatus, ReadsResourcesWithAnyPrefixAndOnlyFoundProperties) {
    const QByteArray body = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:" xmlns:x="http://example.com/other">
 <response>
  <href>/remote/ChannelMembership/</href>
  <propstat><prop><resourcetype><collection/></resourcetype></prop>
   <status>HTTP/1.1 200 OK</status></propstat>
 </response>
 <response>
  <href>https://dav.example/remote/ChannelMembership/A%2DB.json</href>
  <propstat><prop><getetag>"7-1"</getetag><resourcetype/>
   <getcontentlength> 312 </getcontentlength>
   <getlastmodified>Tue, 15 Dec 2026 08:49:37 GMT</getlastmodified></prop>
   <status>HTTP/1.1 200 OK</status></propstat>
  <propstat><prop><x:getetag>"wrong namespace"</x:getetag></prop>
   <status>HTTP/1.1 200 OK</status></propstat>
 </response>
 <d:response xmlns:d="DAV:">
  <d:href>C.json</d:href>
  <d:propstat><d:prop><d:getetag>W/"9-2"</d:getetag>
   <d:getcontentlength>-4</d:getcontentlength></d:prop>
   <d:status>HTTP/1.1 200 OK</d:status></d:propstat>
  <d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop>
   <d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>
 </d:response>
 <response><href>https://elsewhere.example/remote/ChannelMembership/D.json</href></response>
 <response><status>HTTP/1.1 404 Not Found</status></response>
</multistatus>)";

    const std::vector<WebDAVResource> resources = parseMultistatus(body, zoneURL);

    // Five responses go in and three come out: D.json lies on another host, and the last response
    // has no href to name a resource by.
    ASSERT_EQ(resources.size(), 3u);
    // A collection's path comes back without its closing slash, the same form as a file's path.
    EXPECT_EQ(resources[0], (WebDAVResource{u"/remote/ChannelMembership"_s, true, std::nullopt,
                                            std::nullopt, std::nullopt}));
    // The escape %2D is decoded to a hyphen, the blanks around 312 are dropped and the HTTP date
    // becomes seconds since the epoch. The getetag of the other namespace comes later in the body
    // and still must not replace "7-1".
    EXPECT_EQ(resources[1],
              (WebDAVResource{
                  u"/remote/ChannelMembership/A-B.json"_s, false, u"\"7-1\""_s, 312,
                  QDateTime(QDate(2026, 12, 15), QTime(8, 49, 37), Qt::UTC).toSecsSinceEpoch()}));
    // The collection type stands in a propstat with status 404, so it is no property of C.json and
    // the resource stays a file. A length of -4 is treated as no length, and the weak mark stays
    // part of the tag.
    EXPECT_EQ(resources[2], (WebDAVResource{u"/remote/ChannelMembership/C.json"_s, false,
                                            u"W/\"9-2\""_s, std::nullopt, std::nullopt}));
    const QString zonePath = decodedCollectionPath(zoneURL);
    // A Depth 1 listing contains the collection itself, which must not be taken for one of its own
    // children.
    EXPECT_EQ(childName(resources[0], zonePath), std::nullopt);
    EXPECT_EQ(childName(resources[1], zonePath), u"A-B.json"_s);
}

TEST(WebDAVMultistatus, RefusesWhatIsNoMultistatus) {
    // In order: nothing at all, a page such as a login form, the right element name in a foreign
    // namespace, and a body cut off after its first response. The last one holds a readable href,
    // yet a partial listing must not pass for a complete one.
    for (const QByteArray& body :
         {QByteArray(), QByteArray("<html><body>Login</body></html>"),
          QByteArray("<multistatus xmlns=\"other:\"/>"),
          QByteArray("<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href>")}) {
        try {
            parseMultistatus(body, zoneURL);
            // FAIL returns from the test, so the first body that is accepted ends the loop and is
            // printed.
            FAIL() << body.constData();
        } catch (const SyncError& error) {
            EXPECT_EQ(error.code(), SyncError::Code::internalError);
        }
    }
}

TEST(WebDAVEntityTags, CompareWeaklyAcrossTheWeakMark) {
    EXPECT_TRUE(isWeakEntityTag(u"W/\"7-1\""));
    EXPECT_FALSE(isWeakEntityTag(u"\"7-1\""));
    EXPECT_TRUE(entityTagsMatchWeakly(u"W/\"7-1\"", u"\"7-1\""));
    EXPECT_FALSE(entityTagsMatchWeakly(u"\"7-1\"", u"\"7-2\""));
    // A missing tag matches nothing, so a resource without a tag can't count as unchanged.
    EXPECT_FALSE(entityTagsMatchWeakly(std::optional<QString>(), std::optional(u"\"7-1\""_s)));
}

// The tag depends on the bytes alone: equal content gives an equal tag on a second call, and one
// changed letter gives another.
TEST(WebDAVEntityTags, TagsMadeFromBytesAreStrongWellFormedAndFollowTheBytes) {
    const QString tag = contentEntityTag(QByteArrayLiteral(R"({"displayName":"A"})"));
    EXPECT_TRUE(isContentEntityTag(tag));
    EXPECT_TRUE(isWellFormedEntityTag(tag)) << tag.toStdString();
    EXPECT_FALSE(isWeakEntityTag(tag));
    EXPECT_EQ(contentEntityTag(QByteArrayLiteral(R"({"displayName":"A"})")), tag);
    EXPECT_NE(contentEntityTag(QByteArrayLiteral(R"({"displayName":"B"})")), tag);
    // A tag in the server's style is not mistaken for one made from content, which lets the two
    // kinds be told apart later.
    EXPECT_FALSE(isContentEntityTag(u"\"7-1\""));
}

TEST(WebDAVEntityTags, OnlyWellFormedTagsOfBoundedLengthAreTaken) {
    // The bare 7-1 is taken although it has no quotes. The longest case is 254 letters plus two
    // quotes, 256 characters in all.
    for (const QString& tag : {u"\"7-1\""_s, u"W/\"7-1\""_s, u"\"\""_s, u"7-1"_s,
                               QString(u"\"" + QString(254, u'a') + u"\"")}) {
        EXPECT_TRUE(isWellFormedEntityTag(tag)) << tag.toStdString();
    }
    // With 255 letters the tag has 257 characters, one more than the longest accepted above. The
    // others have a missing or additional quote, a weak mark in lower case or without a tag, a
    // blank, a comma, a character outside ASCII, or a line break, which would end the header line
    // that a tag is sent in.
    for (const QString& tag : {u""_s, u"W/"_s, u"a,b"_s, u"\"7-1"_s, u"w/\"7-1\""_s, u"\"a\"b\""_s,
                               u"\"a b\""_s, u"\"a\r\nX-Injected: 1\""_s,
                               QString(u"\"" + QString(255, u'a') + u"\""), u"\"\u263A\""_s}) {
        EXPECT_FALSE(isWellFormedEntityTag(tag)) << tag.toStdString();
    }

    // From the server, a malformed tag in a listing or a header is no tag at all.
    const QByteArray body = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:">
 <D:response><D:href>/remote/ChannelMembership/A.json</D:href>
  <D:propstat><D:prop><D:getetag>"a&#13;&#10;X-Injected: 1"</D:getetag></D:prop>
   <D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/remote/ChannelMembership/B.json</D:href>
  <D:propstat><D:prop><D:getetag>")" +
                            QByteArray(300, 'b') + R"("</D:getetag></D:prop>
   <D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
</D:multistatus>)";
    const std::vector<WebDAVResource> resources = parseMultistatus(body, zoneURL);
    // Only the tag is dropped, not the resource: the first one's character references turn into a
    // line break when the XML is read, and the second one's 300 letters are over the length limit.
    // Both files must still be listed.
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].entityTag, std::nullopt);
    EXPECT_EQ(resources[1].entityTag, std::nullopt);
    EXPECT_EQ((WebDAVResponse{200, {{"ETag", "\"a\" b"}}, {}}.entityTag()), std::nullopt);
    EXPECT_EQ((WebDAVResponse{200, {{"ETag", "W/\"5-9\""}}, {}}.entityTag()), u"W/\"5-9\""_s);
}

TEST(WebDAVMultistatus, HrefsOutsideTheCollectionNameNoChild) {
    const QString zonePath = decodedCollectionPath(zoneURL);
    // The same record file name is put behind each prefix, so only the place can decide whether it
    // counts as a child.
    const QString inside = u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json"_s;
    QByteArray body = "<D:multistatus xmlns:D=\"DAV:\">";
    // Only the first prefix is the zone itself. ChannelMembershipOther begins with the same text
    // as the zone and catches a comparison without the slash; the prefixes with %2E%2E and %2F
    // catch a check made before the escapes are decoded.
    const QStringList prefixes{u"/remote/ChannelMembership/"_s,
                               u"/remote/"_s,
                               u"/remote/ChannelMembershipOther/"_s,
                               u"/remote/ChannelMembership/sub/"_s,
                               u"/remote/ChannelMembership/%2E%2E/"_s,
                               u"/remote/ChannelMembership/..%2F"_s,
                               u"/remote/ChannelMembership/../Other/"_s,
                               u"/remote/ChannelMembership/sub%2F"_s,
                               u"/"_s};
    for (const QString& prefix : prefixes) {
        const QString href = prefix + inside;
        body += "<D:response><D:href>" + href.toUtf8() + "</D:href></D:response>";
    }
    body += "</D:multistatus>";

    std::vector<QString> names;
    for (const WebDAVResource& resource : parseMultistatus(body, zoneURL)) {
        if (const std::optional<QString> name = childName(resource, zonePath)) {
            names.push_back(*name);
        }
    }
    // Comparing the whole list also fails when the right name turns up twice.
    EXPECT_EQ(names, std::vector<QString>{inside});
}

TEST(WebDAVLayout, AcceptsOnlyUpperCaseUUIDRecordFilesAndPlainZoneNames) {
    EXPECT_EQ(webdav_layout::recordNameOfFile(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json"),
              u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    // Refused are a lower-case UUID, a name without .json, a UUID in braces, the zone's own
    // identity file and a name with a path in it. The identity file lies beside the records, so it
    // has to be told from them by name.
    for (const QString& name :
         {u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f.json"_s, u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s,
          u"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}.json"_s, u"zone-id"_s, u"../x.json"_s}) {
        EXPECT_EQ(webdav_layout::recordNameOfFile(name), std::nullopt) << name.toStdString();
    }
    EXPECT_TRUE(webdav_layout::isZoneName(u"ChannelMembership"));
    for (const QString& name : {u""_s, u"a/b"_s, u".."_s, u"a b"_s, QString(65, u'a')}) {
        EXPECT_FALSE(webdav_layout::isZoneName(name)) << name.toStdString();
    }
}

TEST(WebDAVRecordFile, WritesIntegersDigitForDigitAndKeepsNumberTextOnReading) {
    // The version is one below the largest qint64. A double can't hold it and would round it to
    // 9223372036854775808, so any detour through floating point shows up in the digits.
    SyncRecord record =
        membershipLikeRecord(QUuid::createUuid(), 9'223'372'036'854'775'806, u"Name \"quoted\""_s);
    const QByteArray bytes = encodeRecordFile(record);
    EXPECT_TRUE(bytes.contains("\"version\":9223372036854775806")) << bytes.constData();
    // The flag is written as the number 0, not as the JSON word false.
    EXPECT_TRUE(bytes.contains("\"isRemoved\":0"));

    const std::optional<SyncRecord> read = decodeRecordFile(bytes, record.recordID());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->recordType(), u"ChannelMembership"_s);
    EXPECT_EQ(read->fields(), record.fields());

    // Neither number fits a qint64: 1.5 has a fraction and 9223372036854775808 is one past the
    // largest value. Both must keep their text instead of being rounded or making the file
    // unreadable.
    const std::optional<SyncRecord> fraction = decodeRecordFile(
        "{\"recordType\":\"ChannelMembership\",\"fields\":{\"version\":1.5,\"big\":"
        "9223372036854775808}}",
        record.recordID());
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->field(u"version"_s)->numberText(), u"1.5"_s);
    EXPECT_EQ(fraction->field(u"big"_s)->numberText(), u"9223372036854775808"_s);

    // An array in place of an object, a missing recordType and a recordType that is a number each
    // make the whole file no record, reported by an empty result and not by an exception.
    for (const QByteArray& bytes : {QByteArray("[]"), QByteArray("{\"fields\":{}}"),
                                    QByteArray("{\"recordType\":1,\"fields\":{}}")}) {
        EXPECT_FALSE(decodeRecordFile(bytes, record.recordID())) << bytes.constData();
    }
    // An array has no form in a record file. Encoding throws, so the field is not silently lost on
    // its way to the server.
    record.setField(u"list"_s, JSONValue::array({}));
    EXPECT_THROW(encodeRecordFile(record), SyncError);
}

TEST(WebDAVStatus, MapsFailedStatusesToSyncErrorsWithTheirWait) {
    const struct {
        int status;
        // Empty means that the response has no Retry-After header at all.
        std::optional<QByteArray> retryAfter;
        SyncError::Code code;
        // Empty and 0 differ: without the header there is no wait to report, while a header that
        // is negative, in the past or unreadable, such as "soon", gives 0. Long waits are cut to
        // 86400 seconds, one day, even when the number has too many digits for an integer.
        std::optional<double> wait;
    } cases[] = {
        {401, std::nullopt, SyncError::Code::notAuthenticated, std::nullopt},
        {403, std::nullopt, SyncError::Code::notAuthenticated, std::nullopt},
        {423, std::nullopt, SyncError::Code::zoneBusy, std::nullopt},
        {429, "30", SyncError::Code::requestRateLimited, 30},
        {503, "120", SyncError::Code::serviceUnavailable, 120},
        {503, "99999999", SyncError::Code::serviceUnavailable, 86400},
        {503, "Thu, 01 Jan 1970 00:00:00 GMT", SyncError::Code::serviceUnavailable, 0},
        {503, "99999999999999999999999999999", SyncError::Code::serviceUnavailable, 86400},
        {503, "-5", SyncError::Code::serviceUnavailable, 0},
        {429, "soon", SyncError::Code::requestRateLimited, 0},
        {503, std::nullopt, SyncError::Code::serviceUnavailable, std::nullopt},
        {500, std::nullopt, SyncError::Code::serviceUnavailable, std::nullopt},
        {507, std::nullopt, SyncError::Code::quotaExceeded, std::nullopt},
        {400, std::nullopt, SyncError::Code::serverRejectedRequest, std::nullopt},
    };
    for (const auto& test : cases) {
        WebDAVResponse response{test.status, {}, {}};
        if (test.retryAfter) {
            response.headers.append({"Retry-After", *test.retryAfter});
        }
        const SyncError error = syncErrorForStatus(response);
        EXPECT_EQ(error.code(), test.code) << test.status;
        EXPECT_EQ(error.retryAfterSeconds(), test.wait) << test.status;
    }
}

TEST(WebDAVSyncEngineFailures, AServiceThatAsksToWaitFailsTheFetchWithItsWait) {
    HTTPSTestServer server;
    // The account's identity file answers normally, so the 503 can only come from the collection's
    // address.
    server.route("/dav/orrisweave-account-id",
                 TestHTTPResponse::withBody(200, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n"));
    server.route("/dav/", TestHTTPResponse::withBody(503, "busy").withHeader("Retry-After", "120"));

    SyncComputer computer = makeComputer(server.urlText(u"/dav/"), u"reader"_s, u"secret"_s,
                                         server.clientConfiguration());

    try {
        computer.fetch();
        FAIL() << "no error";
    } catch (const SyncError& error) {
        EXPECT_EQ(error.code(), SyncError::Code::serviceUnavailable);
        EXPECT_EQ(error.retryAfterSeconds(), 120);
        EXPECT_TRUE(error.isRetryable());
    }
    // Every request carried the credentials, and only over this origin.
    for (const RecordedHTTPRequest& request : server.requests()) {
        // An empty request list would pass this loop unnoticed; the listing required below rules
        // that out.
        EXPECT_EQ(request.header("Authorization"), QByteArray("Basic cmVhZGVyOnNlY3JldA=="));
    }
    const std::optional<RecordedHTTPRequest> listing = server.lastRequest("/dav/");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->method, "PROPFIND");
    // Depth 1 asks for the collection and its direct members, not for the whole tree below it.
    EXPECT_EQ(listing->header("Depth"), QByteArray("1"));
}

// A listing whose hrefs point outside the zone, or whose files are no records, makes the engine
// read nothing but the record that lies in the zone.
TEST(WebDAVSyncEngineFailures, AListingThatPointsOutsideTheZoneIsReadOnlyInside) {
    const QByteArray inside = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json";
    // This name has the shape of a record file too, so it must be left out because of where it
    // lies and not because of its name.
    const QByteArray other = "0C6E2A4B-93FC-495A-C36C-E621E1F8A3E6.json";
    HTTPSTestServer server;
    const auto listing = [](const QList<QByteArray>& hrefs) {
        QByteArray body = "<D:multistatus xmlns:D=\"DAV:\">";
        for (const QByteArray& href : hrefs) {
            // The closing slash of an href decides whether its entry is marked as a folder. Each
            // entry has the tag "1-1", the one that the record's own response sends as its ETag.
            const bool isFolder = href.endsWith('/');
            body += "<D:response><D:href>" + href +
                    "</D:href><D:propstat><D:prop><D:getetag>\"1-1\"</D:getetag>"
                    "<D:resourcetype>" +
                    QByteArray(isFolder ? "<D:collection/>" : "") +
                    "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
                    "</D:propstat></D:response>";
        }
        return TestHTTPResponse::withBody(207, body + "</D:multistatus>")
            .withHeader("Content-Type", "application/xml");
    };
    server.route("/dav/orrisweave-account-id",
                 TestHTTPResponse::withBody(200, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n"));
    server.route("/dav/", listing({"/dav/", "/dav/ChannelMembership/", "/elsewhere/Zone/",
                                   "/dav/ChannelMembership/sub/"}));
    // After the zone itself and the one true record, the other file appears in five places outside
    // the zone: one level up, in another tree, behind two spellings of the parent folder and on
    // another host.
    server.route(
        "/dav/ChannelMembership/",
        listing({"/dav/ChannelMembership/", "/dav/ChannelMembership/" + inside, "/dav/" + other,
                 "/elsewhere/ChannelMembership/" + other, "/dav/ChannelMembership/%2E%2E/" + other,
                 "/dav/ChannelMembership/..%2F" + other,
                 "https://elsewhere.example/dav/ChannelMembership/" + other}));
    server.route("/dav/ChannelMembership/zone-id",
                 TestHTTPResponse::withBody(200, "0C6E2A4B-93FC-495A-936C-E621E1F8A3E6\n"));
    server.route("/dav/ChannelMembership/" + inside,
                 TestHTTPResponse::withBody(200, encodeRecordFile(membershipLikeRecord(
                                                     *parseUUIDText(u"E621E1F8-C36C-495A-93FC-"
                                                                    u"0C247A3E6E5F"),
                                                     1, u"Inside"_s)))
                     .withHeader("ETag", "\"1-1\""));
    SyncComputer computer = makeComputer(server.urlText(u"/dav/"), u"reader"_s, u"secret"_s,
                                         server.clientConfiguration());

    computer.fetch();

    ASSERT_EQ(computer.delegate->fetchedRecords().size(), 1u);
    EXPECT_EQ(computer.delegate->fetchedRecords()[0].field(u"displayName"_s)->toString(),
              u"Inside"_s);
    // The fetched records alone would not show a request that was made and then ignored, so the
    // paths that were asked for are checked as well.
    const QList<QByteArray> allowed{"/dav/orrisweave-account-id", "/dav/",
                                    "/dav/ChannelMembership/", "/dav/ChannelMembership/zone-id",
                                    "/dav/ChannelMembership/" + inside};
    for (const RecordedHTTPRequest& request : server.requests()) {
        // Besides the scratch file that tells whether the server checks conditions.
        EXPECT_TRUE(allowed.contains(request.path) ||
                    request.path.startsWith("/dav/.orrisweave-check-"))
            << request.path.constData();
    }
}

TEST(WebDAVSyncEngineFailures, ARedirectIsNotFollowedWithTheCredentials) {
    HTTPSTestServer server;
    // The target is on the same server, so that a redirect that was followed would show up among
    // its recorded requests.
    server.route("/dav/orrisweave-account-id",
                 TestHTTPResponse::redirect(302, server.urlText(u"/elsewhere").toUtf8()));
    SyncComputer computer = makeComputer(server.urlText(u"/dav"), u"reader"_s, u"secret"_s,
                                         server.clientConfiguration());

    EXPECT_THROW(runTask(computer.container->userRecordName()), SyncError);
    // The exception alone proves little, since a client could follow the redirect and fail
    // afterwards; this shows that the second request was never made.
    EXPECT_FALSE(server.lastRequest("/elsewhere"));
}

} // namespace
} // namespace orrisweave
