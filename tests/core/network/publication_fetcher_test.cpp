/*
 * Checks how ChannelPublicationFetcher decides between a confirmed cache, a revalidated one and a
 * new publication, and which responses it refuses. Most tests script a local HTTPS server, pass in
 * a stored cache, and run the fetch through the fixture, which collects the responses given to the
 * observer and counts the manifests decoded. The If-None-Match fields in the server's log show
 * whether the cache was judged usable, since a tag is sent only for a cache that passes the
 * checks. The last test replaces the HTTP client with a scripted one for situations that the real
 * client does not produce.
 */
#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/network/installation_error.h"
#include "core/network/publication_fetcher.h"
#include "core/network/url_session_channel_http_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/scripted_channel_http_client.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::HTTPSTestServer;
using test_support::RecordedHTTPRequest;
using test_support::runTask;
using test_support::TestHTTPResponse;

// The fetches ask for channelID; otherChannelID serves for manifests that belong to a different
// Channel.
const QUuid channelID(u"c0000000-0000-4000-8000-0000000000a1"_s);
const QUuid otherChannelID(u"c0000000-0000-4000-8000-0000000000b2"_s);
// By convention the stored cache holds firstRevision and the server's new manifest holds
// secondRevision.
const QUuid firstRevision(u"f0000000-0000-4000-8000-000000000001"_s);
const QUuid secondRevision(u"f0000000-0000-4000-8000-000000000002"_s);
const QUuid libraryViewID(u"d0000000-0000-4000-8000-000000000001"_s);
const QUuid readingViewID(u"d0000000-0000-4000-8000-000000000002"_s);
const QUuid aboutViewID(u"d0000000-0000-4000-8000-000000000003"_s);
// Reserved for the view that manifest() appends, so it cannot clash with an ID chosen by a test.
const QUuid anchorViewID(u"d0000000-0000-4000-8000-000000000009"_s);
const QByteArray manifestType = "application/vnd.veldtwing.channel+json; version=4";

// Describes one view of a generated manifest. contentHref is read for the kind "contentPage" and
// ignored for others; its default is relative, so it resolves against the manifest's own address.
struct TestView {
    QUuid id;
    QString kind; // "browse", "bookmarks", "contentPage" or a kind this reader does not know
    QString contentHref = u"/pages/about.html"_s;
};

// Builds the JSON by joining strings without escaping, so kind and contentHref must not contain
// quotes or backslashes. Any kind except "contentPage" gets the form with a start collection,
// including kinds that the reader does not know.
QString viewJSON(const TestView& view) {
    const QString id = u'"' + view.id.toString(QUuid::WithoutBraces) + u'"';
    if (view.kind == u"contentPage"_s) {
        return u"{\"id\":"_s + id +
               u",\"name\":\"About\",\"kind\":\"contentPage\","
               u"\"startCollectionId\":null,\"content\":{\"href\":\""_s +
               view.contentHref + u"\",\"type\":\"text/html\"}}"_s;
    }
    return u"{\"id\":"_s + id + u",\"name\":\"View\",\"kind\":\""_s + view.kind +
           u"\",\"startCollectionId\":\"e0000000-0000-4000-8000-000000000001\"}"_s;
}

// A small version 4 manifest of the given Channel, publication and views, followed by a browse
// view that keeps its one collection reachable whatever the others are.
QByteArray manifest(const QUuid& channel, const QUuid& revision,
                    const std::vector<TestView>& views) {
    QStringList viewTexts;
    for (const TestView& view : views) {
        viewTexts << viewJSON(view);
    }
    // Added to each manifest under the same ID and kind, so it never triggers the rule about
    // changed kinds.
    viewTexts << viewJSON({anchorViewID, u"browse"_s});
    const QString json = uR"({"schemaVersion":4,"home":{"kind":"overview"},
"publication":{"id":")"_s +
                         revision.toString(QUuid::WithoutBraces) +
                         uR"(","publishedAt":"2024-05-01T10:00:00Z"},
"channel":{"id":")"_s + channel.toString(QUuid::WithoutBraces) +
                         uR"(","slug":"tests","name":"Tests","summary":"A Channel for tests.",
"iconUrl":"https://example.com/icon.png","ownerHandle":"orrisweave-tests",
"createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-05-01T10:00:00Z"},
"views":[)"_s + viewTexts.join(u',') +
                         uR"(],"objectTypes":[],"records":[],
"collections":[{"id":"e0000000-0000-4000-8000-000000000001","slug":"all","name":"All",
"summary":null,"imageUrl":null,"placements":[]}]})"_s;
    return json.toUtf8();
}

// The usual single view. Tests of the kind rule give this same ID another kind in the new
// manifest.
const std::vector<TestView> browseOnly{{libraryViewID, u"browse"_s}};

// The default tag differs from the "v1" that cacheOf stores, so a new manifest normally brings a
// new tag. An empty tag leaves the ETag field out altogether instead of sending an empty one.
TestHTTPResponse manifestResponse(const QByteArray& body, QByteArray entityTag = "\"v2\"") {
    TestHTTPResponse response = TestHTTPResponse::withBody(200, body);
    response.withHeader("Content-Type", manifestType);
    if (!entityTag.isEmpty()) {
        response.withHeader("ETag", entityTag);
    }
    return response;
}

class PublicationFetcherTest : public ::testing::Test {
protected:
    // Each request to `path` takes the next scripted response; the last one repeats.
    void script(const QByteArray& path, std::vector<TestHTTPResponse> responses) {
        // Shared ownership keeps the list alive after script() returns and lets copies of the
        // handler use up the same list. It must hold at least one response, because front() is
        // called on each request.
        auto remaining = std::make_shared<std::vector<TestHTTPResponse>>(std::move(responses));
        server.route(path, [remaining](const RecordedHTTPRequest&) {
            // Copied before the erase below, which would otherwise destroy the response about to
            // be returned.
            TestHTTPResponse next = remaining->front();
            // The last response stays in place, so scripting a single 304 answers a repeated
            // request with 304 too.
            if (remaining->size() > 1) {
                remaining->erase(remaining->begin());
            }
            return next;
        });
    }

    // Builds a cache with no stored address, so its pages are checked against the requested
    // address. Nothing verifies that revision matches the body, and some tests pass a mismatch on
    // purpose.
    ChannelCache cacheOf(const QByteArray& body, const QUuid& revision,
                         std::optional<QString> entityTag = u"\"v1\""_s) const {
        return ChannelCache{body, QString::fromLatin1(manifestType), revision, std::move(entityTag),
                            std::nullopt};
    }

    ChannelPublicationFetcher fetcher() const {
        return ChannelPublicationFetcher(client, decoding);
    }

    // Runs one fetch for channelID on the test server. The observer appends to observed, which is
    // not cleared here, so a test that fetches in a loop clears it itself.
    ChannelPublicationFetcher::Result fetch(std::optional<ChannelCache> cache,
                                            QStringView path = u"/channel.json",
                                            TaskCancellationHandle cancellation = {}) {
        return runTask(
            fetcher().fetch(
                server.url(path), channelID, std::move(cache),
                [this](const ChannelHTTPResponse& response) { observed.push_back(response); },
                std::move(cancellation)),
            60s);
    }

    // Returns the expected error by value and lets unrelated exceptions through to fail the test.
    // A fetch that succeeds ends in the runtime_error below, outside the try block.
    template <typename Error>
    Error fetchFailure(std::optional<ChannelCache> cache, QStringView path = u"/channel.json",
                       TaskCancellationHandle cancellation = {}) {
        try {
            fetch(std::move(cache), path, std::move(cancellation));
        } catch (const Error& error) {
            return error;
        }
        throw std::runtime_error("the fetch did not fail as expected");
    }

    // The If-None-Match of each request sent; also checks that no request carried a header
    // beyond Accept and that one.
    QList<std::optional<QByteArray>> sentEntityTags() const {
        // One entry per request in the order of arrival, empty where the field was absent. The
        // length of the list therefore also states how many requests were sent.
        QList<std::optional<QByteArray>> tags;
        for (const RecordedHTTPRequest& request : server.requests()) {
            tags << request.header("If-None-Match");
            QList<QByteArray> expectedNames{"Accept"};
            if (request.header("If-None-Match")) {
                expectedNames << "If-None-Match";
            }
            // Compares the whole list, so an additional client header or a different order fails
            // whichever test asked for the tags.
            EXPECT_EQ(request.clientHeaderNames(), expectedNames);
        }
        return tags;
    }

    // Must be declared before client: members are initialised in this order, and the client's
    // initialiser reads the server's configuration.
    HTTPSTestServer server;
    std::shared_ptr<ChannelHTTPClient> client = std::make_shared<URLSessionChannelHTTPClient>(
        server.clientConfiguration(), ChannelClientLimits::standard());
    // Counted by the decoding, which runs on a worker thread; read once a fetch has ended.
    int decodeCount = 0;
    int decodesOnTestThread = 0;
    // Wraps the real decoder so that the counters see each call. The thread ID is taken while the
    // fixture is built, which happens on the test's thread. The function keeps a pointer to the
    // fixture, so it must not be called after the test has ended.
    ChannelPublicationFetcher::ManifestDecoding decoding =
        [this, decoder = ChannelManifestDecoder(), testThread = std::this_thread::get_id()](
            const QByteArray& data, const QString& contentType) {
            ++decodeCount;
            decodesOnTestThread += std::this_thread::get_id() == testThread ? 1 : 0;
            return decoder.decode(data, contentType);
        };
    // Holds the responses that the fetcher reported to its observer, in order.
    std::vector<ChannelHTTPResponse> observed;
};

TEST_F(PublicationFetcherTest, ReturnsTheNewManifestAndTheCacheToStore) {
    const QByteArray body = manifest(channelID, secondRevision, browseOnly);
    script("/channel.json", {manifestResponse(body)});

    const auto result = fetch(std::nullopt);

    const auto* publication = std::get_if<ChannelPublicationFetcher::Publication>(&result);
    // get_if gives null when the result is another alternative, so this must stop the test before
    // the pointer is used.
    ASSERT_NE(publication, nullptr);
    EXPECT_EQ(publication->snapshot->channel.id, channelID);
    // The cache to store holds the body byte for byte, the revision read from the manifest, and
    // the tag and address of the response. The next fetch needs them all to judge whether the
    // cache is usable.
    EXPECT_EQ(publication->cache,
              (ChannelCache{body, QString::fromLatin1(manifestType), secondRevision, u"\"v2\""_s,
                            server.url(u"/channel.json")}));
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed.front().statusCode, 200);
    // Without a cache there is nothing to compare with, so the request is unconditional.
    EXPECT_EQ(sentEntityTags(), QList<std::optional<QByteArray>>{std::nullopt});
}

TEST_F(PublicationFetcherTest, AUsableCacheSendsItsTagAndA304ConfirmsIt) {
    script("/channel.json", {TestHTTPResponse::withBody(304, {})});

    const auto result =
        fetch(cacheOf(manifest(channelID, firstRevision, browseOnly), firstRevision));

    EXPECT_TRUE(std::holds_alternative<ChannelPublicationFetcher::NotModified>(result));
    // The tag goes out exactly as stored, with its quotation marks. One request is enough, because
    // the 304 answers that tag.
    EXPECT_EQ(sentEntityTags(), QList<std::optional<QByteArray>>{QByteArray("\"v1\"")});
    EXPECT_EQ(observed.size(), 1u);
}

// Without a tag to send, a 304 confirms nothing and is asked again. A cache that cannot be used
// at all is not held to the kind rule either: the new manifest turns its browse view into
// bookmarks and is still accepted.
TEST_F(PublicationFetcherTest, A304ToARequestWithoutATagIsAskedAgainUnconditionally) {
    const QByteArray stored = manifest(channelID, firstRevision, browseOnly);
    const QByteArray sameKinds = manifest(channelID, secondRevision, browseOnly);
    const QByteArray changedKind =
        manifest(channelID, secondRevision, {{libraryViewID, u"bookmarks"_s}});
    // In the second row the cache is sound and merely lacks a tag, so the kind rule applies and
    // the new manifest must keep its kinds. The other rows have no usable cache and may change
    // them.
    const struct {
        const char* name;
        std::optional<ChannelCache> cache;
        QByteArray newManifest;
    } cases[] = {
        {"no cache", std::nullopt, changedKind},
        {"a usable cache without a tag", cacheOf(stored, firstRevision, std::nullopt), sameKinds},
        {"does not decode", cacheOf("{\"schemaVersion\":4", firstRevision), changedKind},
        {"wrong content type",
         ChannelCache{stored, u"text/plain"_s, firstRevision, u"\"v1\""_s, std::nullopt},
         changedKind},
        {"another Channel",
         cacheOf(manifest(otherChannelID, firstRevision, browseOnly), firstRevision), changedKind},
        {"revision differs from the publication", cacheOf(stored, secondRevision), changedKind},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The server and the observer list are shared by all rows, so both start empty for each
        // one.
        server.clearRequests();
        observed.clear();
        script("/channel.json",
               {TestHTTPResponse::withBody(304, {}), manifestResponse(testCase.newManifest)});

        const auto result = fetch(testCase.cache);

        EXPECT_TRUE(std::holds_alternative<ChannelPublicationFetcher::Publication>(result));
        // Neither request carries a tag, although four of the caches hold one. A tag from an
        // unusable cache would invite a 304 that confirms content the reader cannot show.
        EXPECT_EQ(sentEntityTags(), (QList<std::optional<QByteArray>>{std::nullopt, std::nullopt}));
        ASSERT_EQ(observed.size(), 2u);
        // The observer hears of both responses, including the 304 that was not accepted.
        EXPECT_EQ(observed[0].statusCode, 304);
        EXPECT_EQ(observed[1].statusCode, 200);
    }
}

TEST_F(PublicationFetcherTest, A304ToTheRepeatFailsAndNoThirdRequestIsSent) {
    // The single scripted response repeats, so the second request gets a 304 as well.
    script("/channel.json", {TestHTTPResponse::withBody(304, {})});

    const auto error = fetchFailure<ChannelInstallationError>(std::nullopt);

    EXPECT_EQ(error, ChannelInstallationError::httpStatus(304));
    // One repeat is the limit. Without it, a server that always answers 304 would keep the fetcher
    // asking forever.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(observed.size(), 2u);
}

TEST_F(PublicationFetcherTest, NoStoreIsRefusedWhateverTheStatus) {
    const QByteArray body = manifest(channelID, secondRevision, browseOnly);
    // The rows also vary the spelling and the position of the directive: matching ignores case and
    // finds no-store after another directive.
    const struct {
        const char* name;
        TestHTTPResponse response;
    } cases[] = {
        {"304", TestHTTPResponse::withBody(304, {}).withHeader("Cache-Control", "No-Store")},
        {"200", manifestResponse(body).withHeader("Cache-Control", "private, no-store")},
        {"404", TestHTTPResponse::withBody(404, {}).withHeader("Cache-Control", "no-store")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.clearRequests();
        observed.clear();
        script("/channel.json", {testCase.response});

        // The cache is usable and its tag is sent, so the 304 row would count as confirmed if the
        // directive were not checked first.
        const auto error = fetchFailure<ChannelInstallationError>(
            cacheOf(manifest(channelID, firstRevision, browseOnly), firstRevision));

        EXPECT_EQ(error, ChannelInstallationError::storageProhibited());
        EXPECT_EQ(server.requestCount(), 1);
        // The observer is told before the refusal, so guidance in the response is not lost.
        EXPECT_EQ(observed.size(), 1u);
    }
}

TEST_F(PublicationFetcherTest, AnotherStatusFailsAfterTheObserverSawTheResponse) {
    script("/channel.json",
           {TestHTTPResponse::withBody(503, "busy").withHeader("Retry-After", "120")});

    const auto error = fetchFailure<ChannelInstallationError>(std::nullopt);

    EXPECT_EQ(error, ChannelInstallationError::httpStatus(503));
    ASSERT_EQ(observed.size(), 1u);
    // The field reaches the observer as the text that was sent; turning "120" into a time is left
    // to others.
    EXPECT_EQ(observed.front().refreshGuidance.retryAfter, u"120"_s);
}

TEST_F(PublicationFetcherTest, AManifestOfAnotherChannelNamesBothIDs) {
    script("/channel.json",
           {manifestResponse(manifest(otherChannelID, secondRevision, browseOnly))});

    const auto error = fetchFailure<ChannelInstallationError>(std::nullopt);

    // The ID that was asked for comes first and the ID found in the manifest second.
    EXPECT_EQ(error, ChannelInstallationError::identityChanged(channelID, otherChannelID));
}

TEST_F(PublicationFetcherTest, AnExistingInterfaceKeepsItsKindUnlessEitherIsUnsupported) {
    const QString kindError = u"An existing interface's kind cannot change"_s;
    // Views are matched by ID, not by position or name. The row where the second view changes
    // shows that the check goes beyond the first one, and the last row shares no ID except the
    // appended view, so there is nothing to compare.
    const struct {
        const char* name;
        std::vector<TestView> before;
        std::vector<TestView> after;
        bool accepted;
        // Applies to rows that end before this field. The row with an explicit empty value shows
        // that a usable cache without a tag still holds the new manifest to the kind rule.
        std::optional<QString> entityTag = u"\"v1\""_s;
    } cases[] = {
        {"browse to bookmarks", browseOnly, {{libraryViewID, u"bookmarks"_s}}, false},
        {"browse to bookmarks, cache without a tag",
         browseOnly,
         {{libraryViewID, u"bookmarks"_s}},
         false,
         std::nullopt},
        {"second view changes",
         {{readingViewID, u"bookmarks"_s}, {libraryViewID, u"browse"_s}},
         {{readingViewID, u"bookmarks"_s}, {libraryViewID, u"contentPage"_s}},
         false},
        {"browse to unsupported", browseOnly, {{libraryViewID, u"hologram"_s}}, true},
        {"unsupported to browse", {{libraryViewID, u"hologram"_s}}, browseOnly, true},
        {"same kind", browseOnly, browseOnly, true},
        {"new and removed views", browseOnly, {{readingViewID, u"bookmarks"_s}}, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        script("/channel.json",
               {manifestResponse(manifest(channelID, secondRevision, testCase.after))});
        const ChannelCache cache = cacheOf(manifest(channelID, firstRevision, testCase.before),
                                           firstRevision, testCase.entityTag);
        if (testCase.accepted) {
            // Turns an unexpected error into a failure that names the row and lets the remaining
            // rows run. An uncaught one would end the test here.
            try {
                EXPECT_TRUE(
                    std::holds_alternative<ChannelPublicationFetcher::Publication>(fetch(cache)));
            } catch (const DescribedError& error) {
                ADD_FAILURE() << error.what();
            }
        } else {
            EXPECT_EQ(fetchFailure<ChannelContractError>(cache),
                      ChannelContractError::invalidManifest(kindError));
        }
    }
}

TEST_F(PublicationFetcherTest, DecodesTheStoredCacheOnlyOnceAndOffTheMainThread) {
    script("/channel.json", {manifestResponse(manifest(channelID, secondRevision, browseOnly))});

    fetch(cacheOf(manifest(channelID, firstRevision, browseOnly), firstRevision));

    // The stored manifest once, the new body once, neither holding up the main thread.
    EXPECT_EQ(decodeCount, 2);
    // Decoding on the calling thread would increase this count, so zero shows that both manifests
    // were decoded on another thread.
    EXPECT_EQ(decodesOnTestThread, 0);
}

// A server without validators answers every refresh with the whole manifest: when it is the
// stored one to the byte, under the same entity tag and from the same address, nothing is new.
// The same bytes under a new tag, or from a new address of the origin the stored manifest was
// checked on, bring only those, and are not decoded again either; from another origin, where
// its Content Pages would resolve elsewhere, they are decoded as new content.
TEST_F(PublicationFetcherTest, A200ThatRepeatsTheStoredBytesIsNeitherDecodedNorNewContent) {
    const QByteArray body = manifest(channelID, firstRevision, browseOnly);
    const ChannelURL address = server.url(u"/channel.json");
    // Differs from address in the path alone, so scheme, host and port, which make up the origin,
    // stay the same.
    const ChannelURL moved = server.url(u"/moved.json");
    // Uses the host name localhost on the same test server. That alone makes it another origin.
    const ChannelURL elsewhere = *ChannelURL::parse(server.urlText(u"localhost", u"/moved.json"));
    // The outcomes, in order: nothing changed; the content is unchanged but the tag or address to
    // store is new; and the body is treated as new content.
    enum class Outcome { confirmed, revalidated, decoded };
    const struct {
        const char* name;
        QByteArray body;
        QByteArray entityTag;
        // Where the cache is said to come from. The fetch itself always goes to address, so in the
        // row with moved the manifest has moved from there to address.
        std::optional<ChannelURL> storedAddress;
        Outcome outcome;
    } cases[] = {
        {"the same bytes without validators", body, {}, address, Outcome::confirmed},
        {"the same bytes under the stored tag", body, "\"v1\"", address, Outcome::confirmed},
        {"new bytes",
         manifest(channelID, secondRevision, browseOnly),
         {},
         address,
         Outcome::decoded},
        {"the same bytes under a new tag", body, "\"v2\"", address, Outcome::revalidated},
        {"the same bytes from another address of the origin",
         body,
         {},
         moved,
         Outcome::revalidated},
        {"the same bytes, the address never stored", body, {}, std::nullopt, Outcome::revalidated},
        {"the same bytes from another origin", body, {}, elsewhere, Outcome::decoded},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        decodeCount = 0;
        script("/channel.json", {manifestResponse(testCase.body, testCase.entityTag)});
        // The cache gets a tag only in the row where the response repeats "v1". In the "v2" row it
        // has none, so the difference in tags is between no tag and a new one.
        ChannelCache stored =
            cacheOf(body, firstRevision,
                    testCase.entityTag == "\"v1\"" ? std::optional(u"\"v1\""_s) : std::nullopt);
        stored.manifestURL = testCase.storedAddress;

        const auto result = fetch(stored);

        switch (testCase.outcome) {
        case Outcome::confirmed:
            EXPECT_TRUE(std::holds_alternative<ChannelPublicationFetcher::NotModified>(result));
            break;
        case Outcome::revalidated: {
            const std::optional<QString> tag =
                testCase.entityTag.isEmpty()
                    ? std::nullopt
                    : std::optional(QString::fromLatin1(testCase.entityTag));
            const auto* revalidated = std::get_if<ChannelPublicationFetcher::Revalidated>(&result);
            // Carries the tag of this response, or none if it sent none, and the address that
            // answered. The caller can update its cache with these without touching the stored
            // body.
            const ChannelPublicationFetcher::Revalidated expected{tag, address};
            EXPECT_TRUE(revalidated != nullptr && *revalidated == expected);
            break;
        }
        case Outcome::decoded:
            EXPECT_TRUE(std::holds_alternative<ChannelPublicationFetcher::Publication>(result));
            break;
        }
        // The stored cache is decoded in every case; the body only when it is new content.
        EXPECT_EQ(decodeCount, testCase.outcome == Outcome::decoded ? 2 : 1);
    }
}

TEST_F(PublicationFetcherTest, AResponseWithoutContentTypeIsDecodedWithTheEmptyType) {
    // withBody adds no Content-Type, and the response is used without manifestResponse, which
    // would have set one.
    TestHTTPResponse response =
        TestHTTPResponse::withBody(200, manifest(channelID, secondRevision, browseOnly));

    script("/channel.json", {response});
    const auto error = fetchFailure<ChannelContractError>(std::nullopt);

    // The decoder is called with an empty type and refuses it. The missing field is not silently
    // taken for the manifest type, although the body is a valid manifest.
    EXPECT_EQ(error, ChannelContractError::invalidContentType(QString()));
}

// The Content Page names the redirect target's host: it resolves against the final address
// only, which the new cache keeps.
TEST_F(PublicationFetcherTest, ResolvesContentPagesAgainstTheAddressAfterRedirects) {
    const ChannelURL finalURL = *ChannelURL::parse(server.urlText(u"localhost", u"/moved.json"));
    const QString href = server.urlText(u"localhost", u"/pages/about.html");
    const QByteArray body =
        manifest(channelID, secondRevision, {{aboutViewID, u"contentPage"_s, href}});
    // Moves the request to the host localhost, where the page's address has the same origin as the
    // manifest.
    server.route("/channel.json",
                 TestHTTPResponse::redirect(301, finalURL.absoluteString().toLatin1()));
    script("/moved.json", {manifestResponse(body)});

    const auto result = fetch(std::nullopt);

    const auto* publication = std::get_if<ChannelPublicationFetcher::Publication>(&result);
    ASSERT_NE(publication, nullptr);
    // The address after the redirect is kept, because later checks of the stored pages have to use
    // the same base.
    EXPECT_EQ(publication->cache.manifestURL, finalURL);

    // Requested directly at the first host, the same manifest's page is off its origin.
    script("/channel.json", {manifestResponse(body)});
    // Here the response comes from the first host while the page still names localhost. The same
    // bytes are therefore refused, which shows that the address and not the content decided.
    EXPECT_EQ(fetchFailure<ChannelContractError>(std::nullopt).errorCase(),
              ChannelContractError::Case::unsafeURL);
}

// A stored cache's Content Pages are checked against the address it came from, or the requested
// one when it kept none.
TEST_F(PublicationFetcherTest, ChecksTheCachedContentPagesAgainstTheCachedAddress) {
    const QString href = server.urlText(u"localhost", u"/pages/about.html");
    ChannelCache cache = cacheOf(
        manifest(channelID, firstRevision, {{aboutViewID, u"contentPage"_s, href}}), firstRevision);
    script("/channel.json", {TestHTTPResponse::withBody(304, {})});

    // The manifest and its page now share an origin, so the cache passes its check and its tag is
    // sent.
    cache.manifestURL = ChannelURL::parse(server.urlText(u"localhost", u"/channel.json"));
    fetch(cache);
    EXPECT_EQ(sentEntityTags(), QList<std::optional<QByteArray>>{QByteArray("\"v1\"")});

    server.clearRequests();
    // Without a stored address the requested one is used. The page on localhost is then off the
    // origin and the cache is unusable. Both requests go out without a tag, and the second 304
    // ends the fetch with an error.
    cache.manifestURL.reset();
    fetchFailure<ChannelInstallationError>(cache);
    EXPECT_EQ(sentEntityTags(), (QList<std::optional<QByteArray>>{std::nullopt, std::nullopt}));
}

TEST_F(PublicationFetcherTest, RefusesAnUnsafeAddressBeforeSendingAnything) {
    const ChannelURL insecure = *ChannelURL::parse(u"http://127.0.0.1/channel.json"_s);

    try {
        // Calls the fetcher directly, because the fixture's fetch can only ask for addresses on
        // the test server.
        runTask(fetcher().fetch(insecure, channelID, std::nullopt, {}), 60s);
        FAIL() << "an http address was fetched";
    } catch (const ChannelContractError& error) {
        // The error names the refused address, and the count below shows that it was raised before
        // any request was made.
        EXPECT_EQ(error, ChannelContractError::unsafeURL(insecure.absoluteString()));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(PublicationFetcherTest, ACancelledFetchEndsWithoutCallingTheObserver) {
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    server.route("/channel.json", [cancellation](const RecordedHTTPRequest&) {
        // Cancels while the request is being handled, when the fetch is certainly under way. The
        // response stalls before its head, so no answer can arrive ahead of the cancellation.
        cancellation->cancel();
        TestHTTPResponse stalled;
        stalled.stallBeforeHead = true;
        return stalled;
    });

    fetchFailure<TaskCancelledError>(std::nullopt, u"/channel.json", cancellation);

    EXPECT_TRUE(observed.empty());
}

// The fetcher's own checks of a complete response, which the real client never lets through: a
// task cancelled just as the body arrived, and a final address the URL policy refuses. Both end
// the fetch before the observer hears of the response.
TEST(PublicationFetcherChecksTest, EndsBeforeTheObserverOnACancelledTaskOrARefusedFinalAddress) {
    using Step = test_support::ScriptedChannelHTTPClient::Step;
    const ChannelURL url = *ChannelURL::parse(u"https://example.com/channel.json"_s);
    // Builds a complete response with any final address, even one that differs from the requested
    // one, just as a client would report it after redirects.
    const auto respond = [](ChannelURL finalURL, qint64 status, QByteArray body) {
        return ChannelHTTPResponse{.statusCode = status,
                                   .finalURL = std::move(finalURL),
                                   .contentType = QString::fromLatin1(manifestType),
                                   .entityTag = std::nullopt,
                                   .data = std::move(body),
                                   .channelID = std::nullopt,
                                   .publisherID = std::nullopt,
                                   .refreshGuidance = {}};
    };
    const QByteArray body = manifest(channelID, secondRevision, browseOnly);
    const Step fine = [&](const ChannelHTTPRequest&, const TaskCancellationHandle&) {
        return respond(url, 200, body);
    };
    const Step notModified = [&](const ChannelHTTPRequest&, const TaskCancellationHandle&) {
        return respond(url, 304, {});
    };
    // Cancels and still returns a complete response. The client reports no error, so the fetcher
    // has to look at the token itself after the response has arrived.
    const Step cancelledOnArrival = [&](const ChannelHTTPRequest&,
                                        const TaskCancellationHandle& cancellation) {
        cancellation->cancel();
        return respond(url, 200, body);
    };
    const auto landingAt = [&](const char16_t* address) -> Step {
        // The address is captured by value because the parameter is gone when the step runs later.
        // The other names refer to locals of the test, which outlive each step.
        return [&, address](const ChannelHTTPRequest&, const TaskCancellationHandle&) {
            return respond(*ChannelURL::parse(QString::fromUtf16(address)), 200, body);
        };
    };
    // Builds the expected text with the same factory as the real error, so the table does not
    // depend on the wording.
    const auto unsafe = [](const char16_t* address) {
        return ChannelContractError::unsafeURL(QString::fromUtf16(address)).errorDescription();
    };
    // There is one step for each expected request. In rows with a repeat, the first 304 is
    // reported to the observer and the second response is not, so the count is 1.
    const struct {
        const char* name;
        std::vector<Step> steps;
        QString failure;
        std::size_t observed;
    } cases[] = {
        {"answered as expected", {fine}, u"publication"_s, 1},
        {"cancelled as the body arrived", {cancelledOnArrival}, u"cancelled"_s, 0},
        {"cancelled as the repeat arrived", {notModified, cancelledOnArrival}, u"cancelled"_s, 1},
        {"redirected to http",
         {landingAt(u"http://example.com/channel.json")},
         unsafe(u"http://example.com/channel.json"),
         0},
        {"redirected to an address with a fragment",
         {landingAt(u"https://example.com/channel.json#top")},
         unsafe(u"https://example.com/channel.json#top"),
         0},
        {"the repeat redirected to user information",
         {notModified, landingAt(u"https://reader@example.com/channel.json")},
         unsafe(u"https://reader@example.com/channel.json"),
         1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new token for each row, so a cancelled one cannot end the fetch of the next row.
        const TaskCancellationHandle cancellation = TaskCancellation::create();
        auto client = std::make_shared<test_support::ScriptedChannelHTTPClient>(testCase.steps);
        std::size_t observed = 0;
        // Success, cancellation and a refused address are all written as text, so a single
        // comparison covers the three kinds of ending.
        QString outcome;
        try {
            runTask(ChannelPublicationFetcher(client, ChannelManifestDecoder())
                        .fetch(
                            url, channelID, std::nullopt,
                            [&](const ChannelHTTPResponse&) { ++observed; }, cancellation));
            outcome = u"publication"_s;
        } catch (const TaskCancelledError&) {
            outcome = u"cancelled"_s;
        } catch (const ChannelContractError& error) {
            outcome = error.errorDescription();
        }
        EXPECT_EQ(outcome, testCase.failure);
        EXPECT_EQ(observed, testCase.observed);
        // Every scripted step must have been used and no further request made. This also catches a
        // fetch that gave up before its repeat.
        EXPECT_EQ(client->requests().size(), qsizetype(testCase.steps.size()));
    }
}

} // namespace
} // namespace orrisweave
