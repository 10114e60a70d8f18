/*
 * Runs the directory client against a local HTTPS server and checks the requests it sends and the
 * answers it accepts. A test sets the server's answer and, where needed, the timeouts, then
 * searches or loads a page link and compares the page, the failure or the recorded requests.
 * Refusals that must come before any traffic are confirmed by a request count of zero. Sizes,
 * stalls and framing are set on the response, so the limits are tested over a real connection.
 */
#include "core/model/contract_error.h"
#include "core/model/json_decoding_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"
#include "core/network/url_session_channel_directory_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::HTTPSTestServer;
using test_support::runTask;
using test_support::spinEventLoopUntil;
using test_support::TestBodyFraming;
using test_support::TestHTTPResponse;

// A complete page of 37 bytes. pageOfSize relies on its last byte being the closing brace.
const QByteArray emptyPage = R"({"channels":[],"categories":["News"]})";

// Both arguments are pasted in as raw JSON, so a name must need no escaping, and links must be
// empty or start with a comma, as in ,"next":"...".
QByteArray pageWith(const QByteArray& name, const QByteArray& links) {
    return R"({"channels":[{"id":"6f1c3f0e-8f5a-4a57-9d53-1f5b2e2c0a11","name":")" + name +
           R"(","ownerHandle":"owner","category":"News",)"
           R"("manifestPath":"/published/@owner/channel/manifest.json"}],"categories":["News"])" +
           links + "}";
}

TestHTTPResponse jsonResponse(QByteArray body, QByteArray contentType = "application/json") {
    return TestHTTPResponse::withBody(200, std::move(body)).withHeader("Content-Type", contentType);
}

// A directory page padded with JSON white space to exactly `size` bytes.
QByteArray pageOfSize(qsizetype size) {
    // Drops the closing brace, pads, and puts the brace back. For 4000 bytes: 36 kept, 3963 spaces
    // and 1 brace. A size below 37 cannot be met.
    QByteArray body = emptyPage;
    body.chop(1);
    body += QByteArray(size - body.size() - 1, ' ') + "}";
    return body;
}

class DirectoryClientTest : public ::testing::Test {
protected:
    // Reads the timeouts when the client is made, so a test must set them before calling this or
    // search. The origin must parse, since the result is dereferenced unchecked.
    URLSessionChannelDirectoryClient client(const QString& origin) {
        return URLSessionChannelDirectoryClient(*ChannelURL::parse(origin),
                                                server.clientConfiguration(), timeouts);
    }
    URLSessionChannelDirectoryClient client() { return client(server.origin()); }

    // Makes a new client for each search and keeps it in a local, so it outlives the task that
    // runs on it.
    ChannelDirectoryPage search(QString query, std::optional<QString> category = std::nullopt) {
        auto directory = client();
        return runTask(directory.search(std::move(query), std::move(category), {}), 30s);
    }

    // The target of the one request a search sent.
    QByteArray searchTarget(QString query, std::optional<QString> category = std::nullopt) {
        // Clearing first lets a loop call this repeatedly and still expect exactly one request.
        server.clearRequests();
        search(std::move(query), std::move(category));
        EXPECT_EQ(server.requestCount(), 1);
        // value(0) gives a default request when none arrived, so a failed count is reported
        // without reading past the list.
        return server.requests().value(0).target;
    }

    // The failure's name, or "page".
    QString outcome(const std::function<ChannelDirectoryPage()>& fetch) {
        try {
            fetch();
            return u"page"_s;
        } catch (const URLError& error) {
            return URLError::codeName(error.code());
        } catch (const DescribedError& error) {
            return error.errorDescription();
        }
    }
    QString searchOutcome() {
        return outcome([&] { return search(u"q"_s); });
    }

    // Tests call this again within a loop, and rely on the newest response being the one served.
    void answer(TestHTTPResponse response) { server.route("/api/directory", response); }

    HTTPSTestServer server;
    URLSessionChannelDirectoryClient::Timeouts timeouts;
};

TEST_F(DirectoryClientTest, GetsTheDirectoryWithOnlyAnAcceptHeader) {
    answer(jsonResponse(pageWith("One", "")));

    const ChannelDirectoryPage page = search(u""_s);

    ASSERT_EQ(page.channels.size(), 1);
    EXPECT_EQ(page.channels.first().name, u"One"_s);
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    // An empty query still sends its parameter, while an absent category sends none.
    EXPECT_EQ(request.target, "/api/directory?q=");
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(request.headerCount("Accept"), 1);
    EXPECT_FALSE(request.header("Cookie").has_value());
    EXPECT_FALSE(request.header("Authorization").has_value());
}

TEST_F(DirectoryClientTest, EncodesTheQueryAndCategoryAsData) {
    answer(jsonResponse(emptyPage));
    // Three emoji joined by two zero-width joiners: one character to a reader, but 8 UTF-16 units
    // and 18 UTF-8 bytes.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    const QByteArray familyEncoded = "%F0%9F%91%A8%E2%80%8D%F0%9F%91%A9%E2%80%8D%F0%9F%91%A7";
    // Queries are cut to 120 characters as a reader counts them. 121 families become 120, which is
    // 960 UTF-16 units, and an e with a combining accent is never split. Outer spaces and the
    // chosen accent form are kept as typed. A plus must become %2B, since form decoding would turn
    // a bare one into a space. An empty category is still sent, unlike an absent one.
    const struct {
        QString query;
        std::optional<QString> category;
        QByteArray target;
    } cases[] = {
        {u"a+b & c=d #x"_s, std::nullopt, "/api/directory?q=a%2Bb%20%26%20c%3Dd%20%23x"},
        {u"caf\u00e9 e\u0301"_s, u"Arts & Culture"_s,
         "/api/directory?q=caf%C3%A9%20e%CC%81&category=Arts%20%26%20Culture"},
        {u"x"_s, u""_s, "/api/directory?q=x&category="},
        {u" spaced "_s, u" Tech+"_s, "/api/directory?q=%20spaced%20&category=%20Tech%2B"},
        {QString(121, u'a'), std::nullopt, "/api/directory?q=" + QByteArray(120, 'a')},
        {family.repeated(120), std::nullopt, "/api/directory?q=" + familyEncoded.repeated(120)},
        {family.repeated(121), std::nullopt, "/api/directory?q=" + familyEncoded.repeated(120)},
        {u"e\u0301"_s.repeated(121), std::nullopt,
         "/api/directory?q=" + QByteArray("e%CC%81").repeated(120)},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(searchTarget(testCase.query, testCase.category), testCase.target);
    }
}

TEST_F(DirectoryClientTest, BuildsTheSameAddressWithAndWithoutATrailingSlash) {
    const auto bare = client(server.origin());
    const auto slashed = client(server.origin() + u"/"_s);
    EXPECT_EQ(bare.searchURL(u"q"_s, u"c"_s), slashed.searchURL(u"q"_s, u"c"_s));
    EXPECT_EQ(bare.searchURL(u"q"_s, u"c"_s).absoluteString(),
              server.origin() + u"/api/directory?q=q&category=c"_s);
}

TEST_F(DirectoryClientTest, RefusesAPlainHTTPOriginBeforeSendingAnything) {
    // Only the scheme changes; host and port stay those of the running server.
    const QString plain = server.origin().replace(u"https:"_s, u"http:"_s);
    auto directory = client(plain);
    try {
        runTask(directory.search(u"q"_s, std::nullopt, {}));
        ADD_FAILURE() << "an http origin was accepted";
    } catch (const ChannelContractError& error) {
        // The error carries the whole address that was refused, not just the origin.
        EXPECT_EQ(error, ChannelContractError::unsafeURL(plain + u"/api/directory?q=q"_s));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(DirectoryClientTest, RefusesEveryStatusOtherThan200AndNeverFollowsARedirect) {
    // Other success statuses are refused too, not only redirects and errors.
    for (const int status : {201, 204, 301, 302, 304, 307, 404, 500}) {
        TestHTTPResponse response = jsonResponse(emptyPage);
        response.status = status;
        if (status >= 300 && status < 400) {
            response.withHeader("Location", "/api/directory/elsewhere");
        }
        // HTTP allows no body with these statuses, and stray bytes could be taken for the start of
        // another response.
        if (status == 204 || status == 304) {
            response.body.clear();
        }
        answer(response);
        EXPECT_EQ(searchOutcome(), u"badServerResponse"_s) << status;
    }
    // The outcome alone would not settle this, because a redirect followed to a bad answer could
    // end in badServerResponse as well.
    EXPECT_FALSE(server.lastRequest("/api/directory/elsewhere").has_value());
}

TEST_F(DirectoryClientTest, AcceptsOnlyTheJSONMediaTypeInAnyCase) {
    // Parameters after the semicolon and letter case do not matter, but related types such as
    // application/problem+json do not pass. An empty or missing header is refused, not assumed to
    // be JSON.
    const struct {
        std::optional<QByteArray> contentType;
        QString outcome;
    } cases[] = {
        {QByteArray("application/json"), u"page"_s},
        {QByteArray("Application/JSON; charset=utf-8"), u"page"_s},
        {QByteArray("APPLICATION/JSON"), u"page"_s},
        {QByteArray("application/problem+json"), u"badServerResponse"_s},
        {QByteArray("text/json"), u"badServerResponse"_s},
        {QByteArray(""), u"badServerResponse"_s},
        {std::nullopt, u"badServerResponse"_s},
    };
    for (const auto& testCase : cases) {
        TestHTTPResponse response = TestHTTPResponse::withBody(200, emptyPage);
        if (testCase.contentType) {
            response.withHeader("Content-Type", *testCase.contentType);
        }
        answer(response);
        EXPECT_EQ(searchOutcome(), testCase.outcome)
            << testCase.contentType.value_or("none").constData();
    }
}

TEST_F(DirectoryClientTest, TakesABodyOfOneMebibyteAndNotOneByteMore) {
    // Only the first framing announces its length. With the other two the client has to count
    // bytes as they arrive to notice the one past 1,048,576.
    for (const TestBodyFraming framing :
         {TestBodyFraming::contentLength, TestBodyFraming::untilClose, TestBodyFraming::chunked}) {
        SCOPED_TRACE(int(framing));
        TestHTTPResponse response = jsonResponse(pageOfSize(1'048'576));
        response.framing = framing;
        answer(response);
        EXPECT_EQ(searchOutcome(), u"page"_s);

        // Still valid JSON, so nothing but its size can cause the refusal.
        response.body = pageOfSize(1'048'577);
        answer(response);
        EXPECT_EQ(searchOutcome(), u"dataLengthExceedsMaximum"_s);
    }
}

TEST_F(DirectoryClientTest, RefusesAnAnnouncedLengthOverTheCapBeforeReading) {
    // An announced length over the cap is refused before the body: none of it ever comes.
    TestHTTPResponse announced = jsonResponse(emptyPage);
    announced.declaredLength = "1048577";
    announced.stallAfterBytes = 0;
    answer(announced);
    // Long enough that a client waiting for the body would end in timedOut, which this expectation
    // would expose.
    timeouts.inactivitySeconds = 10;
    EXPECT_EQ(searchOutcome(), u"dataLengthExceedsMaximum"_s);
}

TEST_F(DirectoryClientTest, GivesUpOnABodyThatStalls) {
    TestHTTPResponse response = jsonResponse(emptyPage);
    response.stallAfterBytes = 5;
    answer(response);
    // After 5 of the 37 bytes nothing more comes. The total limit is far off, so only the
    // inactivity limit can end this quickly.
    timeouts = {.inactivitySeconds = 0.5, .totalSeconds = 30};
    EXPECT_EQ(searchOutcome(), u"timedOut"_s);

    // A body that keeps trickling in is cut off by the total limit.
    TestHTTPResponse trickle = jsonResponse(pageOfSize(4000));
    // 4000 single bytes at 50 ms apart would take about 200 seconds. Each gap is well under the
    // 10-second inactivity limit, which leaves the one-second total to stop it.
    trickle.pieceSize = 1;
    trickle.pieceDelay = 50ms;
    answer(trickle);
    timeouts = {.inactivitySeconds = 10, .totalSeconds = 1};
    EXPECT_EQ(searchOutcome(), u"timedOut"_s);
}

TEST_F(DirectoryClientTest, LoadsTheNextAndPreviousPagesByTheirLinks) {
    // Every target without page=2 gets page One, both the first search and the later request for
    // page=1.
    server.route("/api/directory", [](const test_support::RecordedHTTPRequest& request) {
        if (request.target.contains("page=2")) {
            return jsonResponse(pageWith("Two", R"(,"previous":"/api/directory?page=1")"));
        }
        return jsonResponse(pageWith("One", R"(,"next":"/api/directory?page=2")"));
    });
    auto directory = client();

    const ChannelDirectoryPage first = runTask(directory.search(u"q"_s, std::nullopt, {}), 30s);
    ASSERT_EQ(first.next, u"/api/directory?page=2"_s);
    const ChannelDirectoryPage second = runTask(directory.load(*first.next, {}), 30s);
    EXPECT_EQ(second.channels.first().name, u"Two"_s);
    ASSERT_EQ(second.previous, u"/api/directory?page=1"_s);
    const ChannelDirectoryPage back = runTask(directory.load(*second.previous, {}), 30s);
    EXPECT_EQ(back.channels.first().name, u"One"_s);

    QList<QByteArray> targets;
    for (const auto& request : server.requests()) {
        targets.append(request.target);
    }
    // Links are sent as the server gave them, without the original q being added again.
    EXPECT_EQ(targets, (QList<QByteArray>{"/api/directory?q=q", "/api/directory?page=2",
                                          "/api/directory?page=1"}));
}

TEST_F(DirectoryClientTest, RefusesALinkOffTheDirectoryBeforeSendingAnything) {
    auto directory = client();
    // In turn: another path on the same server, the right path on another host, and a fragment on
    // an otherwise good link.
    for (const QString& link :
         {u"/api/other?page=2"_s, u"https://elsewhere.example/api/directory?p=2"_s,
          u"/api/directory?page=2#x"_s}) {
        EXPECT_EQ(outcome([&] { return runTask(directory.load(link, {}), 30s); }), u"badURL"_s)
            << link.toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(DirectoryClientTest, PassesOnTheDecodersRefusal) {
    // The status and media type are fine, but channels is an object where a list belongs, so only
    // the decoder can object. Its exception must reach the caller with its type intact.
    answer(jsonResponse(R"({"channels":{}})"));
    auto directory = client();
    EXPECT_THROW(runTask(directory.search(u"q"_s, std::nullopt, {}), 30s), JSONDecodingError);
}

TEST_F(DirectoryClientTest, StopsWhenTheCallerIsCancelled) {
    TestHTTPResponse response = jsonResponse(emptyPage);
    // Keeps the response unfinished, so the cancellation arrives in the middle of a transfer.
    response.stallAfterBytes = 5;
    answer(response);
    auto directory = client();
    const TaskCancellationHandle cancellation = TaskCancellation::create();

    auto task = directory.search(u"q"_s, std::nullopt, cancellation);
    // Waits until the server has the request; cancelling earlier might only test a search that
    // never got sent. The search has to make progress here before runTask is called on it.
    ASSERT_TRUE(spinEventLoopUntil([&] { return server.requestCount() == 1; }));
    cancellation->cancel();

    EXPECT_THROW(runTask(std::move(task), 10s), TaskCancelledError);
    // Cancelling must also close the connection, not just abandon the result while the server
    // keeps it open.
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.openConnectionCount() == 0; }));
}

} // namespace
} // namespace orrisweave
