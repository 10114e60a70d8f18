/*
 * Exercises fetchHTTPResponse against a local HTTPS server and checks what comes back as well as
 * what reached the server. A test registers its routes, takes the options that carry the server's
 * client configuration, changes the one setting it is about, and runs the transfer to its end
 * through the fixture's fetch. A failed transfer surfaces there as an exception, which
 * fetchFailure or a try block turns into a value to compare. The server's request log then shows
 * how many requests were sent and with which headers. The last test needs no server and checks how
 * seconds become a timer interval.
 */
#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"
#include "core/network/http_transfer.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QtEndian>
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

// A body that does not compress to nothing, so sizes on the wire are real.
QByteArray bodyOfSize(qsizetype size) {
    // The bytes start out undefined, which is fine because the loop below writes each of them
    // before the body is returned.
    QByteArray body(size, Qt::Uninitialized);
    // The start value must not be zero: shifting and xoring zero gives zero again, and the body
    // would be one repeated letter. Because it is fixed, a shorter body is always a prefix of a
    // longer one.
    quint32 state = 2463534242u;
    for (char& byte : body) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The remainder is 0 to 25, so each byte is a lowercase letter: 0 gives 'a' and 25 gives
        // 'z'.
        byte = char(u'a' + state % 26);
    }
    return body;
}

// A body that compresses well, as manifests do.
QByteArray repetitiveBodyOfSize(qsizetype size) {
    QByteArray body;
    body.reserve(size);
    // Whole records are appended until the size is reached, so the last one may overshoot. The
    // identifiers repeat after 1000 records, which keeps the text compressible at larger sizes.
    for (int record = 0; body.size() < size; ++record) {
        body += R"({"id":")" + QByteArray::number(record % 1000) + R"(","kind":"record"},)";
    }
    // Cuts the overshoot, often in the middle of a record. That is harmless here, because the body
    // is compared as bytes and is not parsed as JSON.
    body.truncate(size);
    return body;
}

// "deflate" content coding: the zlib stream that qCompress wraps behind a 4-byte length.
QByteArray deflated(const QByteArray& bytes) {
    // The four bytes must go: a receiver would otherwise read Qt's length prefix as the start of
    // the zlib stream and fail to decode it.
    return qCompress(bytes, 9).mid(4);
}

// Each test gets a new fixture and with it a new server, so routes do not carry over and request
// counts start at zero.
class HTTPTransferTest : public ::testing::Test {
protected:
    // Both limits are shorter than the 20 s that fetch gives to runTask, so a transfer that hangs
    // has time to report its own timeout first. Tests about timeouts replace them with much
    // shorter ones.
    HTTPTransferOptions options() const {
        HTTPTransferOptions options;
        // Makes the client accept the certificate of the test server. With an empty configuration
        // the handshake fails, as RefusesAServerWhoseAuthorityIsNotTrusted shows.
        options.configuration = server.clientConfiguration();
        options.totalTimeout = 10s;
        options.inactivityTimeout = 10s;
        return options;
    }

    HTTPTransferRequest get(QStringView path) const {
        // Sets just the address. Method, headers and body keep their defaults, and the default
        // method is GET, as the first test checks.
        return HTTPTransferRequest{server.url(path)};
    }

    // Runs one transfer to its end and returns the buffered response or rethrows its failure. The
    // default limit of 1 << 20 is 1,048,576 bytes, far above the small bodies of tests that do not
    // care about it. Exceeding the limit is reported as ChannelContractError::responseTooLarge
    // with that limit.
    HTTPBufferedResponse fetch(HTTPTransferRequest request, HTTPTransferOptions transferOptions,
                               qint64 maximumBytes = 1 << 20) {
        return runTask(fetchHTTPResponse(
                           std::move(request), std::move(transferOptions),
                           HTTPBodyLimit{maximumBytes, HTTPBodyLimit::Failure::responseTooLarge}),
                       20s);
    }

    HTTPBufferedResponse fetch(QStringView path, qint64 maximumBytes = 1 << 20) {
        return fetch(get(path), options(), maximumBytes);
    }

    // Error cannot be deduced, so the caller names the type it expects. An exception of that type
    // is returned by value for comparison. One of an unrelated type is not caught here and fails
    // the test with its own message.
    template <typename Error>
    Error fetchFailure(QStringView path, HTTPTransferOptions transferOptions,
                       qint64 maximumBytes = 1 << 20) {
        try {
            fetch(get(path), std::move(transferOptions), maximumBytes);
        } catch (const Error& error) {
            return error;
        }
        // Reached when the transfer succeeded. It stands outside the try block, so the handler
        // above cannot mistake it for the expected error, whatever type Error is.
        throw std::runtime_error("the transfer did not fail as expected");
    }

    HTTPSTestServer server;
};

TEST_F(HTTPTransferTest, ReturnsStatusHeadersAndBodyAndLogsTheRequest) {
    server.route("/manifest", TestHTTPResponse::withBody(200, "hello")
                                  .withHeader("ETag", "\"v1\"")
                                  .withHeader("X-Duplicate", "a")
                                  .withHeader("X-Duplicate", "b"));
    // The query is not part of the route: the server finds "/manifest" by path alone, while the
    // log below keeps the full target.
    HTTPTransferRequest request = get(u"/manifest?x=1");
    request.headers.emplaceBack("Accept", "text/plain");

    const HTTPBufferedResponse response = fetch(request, options());

    EXPECT_EQ(response.head.statusCode, 200);
    EXPECT_EQ(response.head.url.absoluteString(), server.urlText(u"/manifest?x=1"));
    // Header lookup ignores case, so "etag" finds the field that was sent as "ETag".
    EXPECT_EQ(response.head.header("etag"), u"\"v1\""_s);
    // Fields of the same name are joined with a comma and a space, in the order in which they were
    // sent.
    EXPECT_EQ(response.head.header("X-Duplicate"), u"a, b"_s);
    EXPECT_EQ(response.head.declaredContentLength(), 5);
    EXPECT_EQ(response.body, "hello");
    // Must stop the test when nothing was logged, because first() on an empty list is not allowed.
    ASSERT_EQ(server.requestCount(), 1);
    const auto logged = server.requests().first();
    EXPECT_EQ(logged.method, "GET");
    EXPECT_EQ(logged.target, "/manifest?x=1");
    EXPECT_EQ(logged.header("Accept"), "text/plain");
    // The complete list is compared, so a header that the client added on its own and the server
    // recorded as such would fail here.
    EXPECT_EQ(logged.clientHeaderNames(), QList<QByteArray>{"Accept"});
}

TEST_F(HTTPTransferTest, PostsTheBody) {
    // The handler answers from what it received, so the body of the response shows both the method
    // and the body that arrived.
    server.route("/search", [](const test_support::RecordedHTTPRequest& request) {
        return TestHTTPResponse::withBody(200, request.method + ' ' + request.body);
    });
    HTTPTransferRequest request = get(u"/search");
    request.method = "POST";
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = R"({"query":"q"})";

    EXPECT_EQ(fetch(request, options()).body, R"(POST {"query":"q"})");
    // The optional is dereferenced without a check, which holds because the fetch above has
    // already been answered by this route.
    EXPECT_EQ(server.lastRequest("/search")->header("Content-Type"), "application/json");
}

TEST_F(HTTPTransferTest, RefusesAServerWhoseAuthorityIsNotTrusted) {
    server.route("/manifest", TestHTTPResponse::withBody(200, "hello"));
    HTTPTransferOptions untrusting = options();
    // Drops the test authority, so the certificate chain ends in a root that the client does not
    // know.
    untrusting.configuration = {};

    const auto error = fetchFailure<URLError>(u"/manifest", untrusting);

    EXPECT_EQ(error.code(), URLError::Code::serverCertificateHasUnknownRoot);
    // The handshake fails before any HTTP request is written, so the route is never asked.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HTTPTransferTest, RefusesACertificateForAnotherHost) {
    // The identity names elsewhere.test, but the client connects to a loopback address. The error
    // differs from the unknown root above: here it is the host name that does not match.
    const auto& authority = test_support::TestCertificateAuthority::shared();
    HTTPSTestServer elsewhere(authority, authority.issueServerIdentity({u"elsewhere.test"_s}, {}),
                              QHostAddress(QHostAddress::LocalHost));
    elsewhere.route("/manifest", TestHTTPResponse::withBody(200, "hello"));

    try {
        fetch(HTTPTransferRequest{elsewhere.url(u"/manifest")}, options());
        FAIL() << "a certificate for another host was accepted";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::serverCertificateUntrusted);
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(HTTPTransferTest, MapsARefusedConnection) {
    // The inner block starts a server to obtain a port number and destroys it at the closing
    // brace. Nothing listens there any more when the transfer starts.
    quint16 closedPort = 0;
    {
        HTTPSTestServer gone;
        closedPort = gone.port();
    }
    const auto url =
        ChannelURL::parse(u"https://127.0.0.1:"_s + QString::number(closedPort) + u"/x"_s);
    try {
        fetch(HTTPTransferRequest{*url}, options());
        FAIL() << "a closed port was reached";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cannotConnectToHost);
        EXPECT_EQ(error.failingURL(), url);
    }
}

TEST_F(HTTPTransferTest, ReturnsErrorStatusesAsResponses) {
    // The 304 has an empty body because that status does not allow one. The other rows carry text,
    // so the check also shows that error bodies are delivered and not dropped.
    const struct {
        int status;
        QByteArray body;
    } cases[] = {{304, {}},       {400, "bad"},  {403, "no"},     {404, "missing"}, {410, "gone"},
                 {418, "teapot"}, {429, "busy"}, {500, "broken"}, {503, "later"},   {599, "odd"}};
    for (const auto& testCase : cases) {
        // Registering the path again replaces the previous row's response.
        server.route("/status", TestHTTPResponse::withBody(testCase.status, testCase.body));
        const HTTPBufferedResponse response = fetch(u"/status");
        EXPECT_EQ(response.head.statusCode, testCase.status);
        EXPECT_EQ(response.body, testCase.body) << testCase.status;
    }
}

TEST_F(HTTPTransferTest, LeavesAuthenticationRequestsUnanswered) {
    server.route("/basic", TestHTTPResponse::withBody(401, "who are you")
                               .withHeader("WWW-Authenticate", "Basic realm=\"channels\""));
    server.route("/bare", TestHTTPResponse::withBody(401, "who are you"));

    // One answer names an authentication scheme and the other has no WWW-Authenticate field at
    // all. Both must arrive as ordinary 401 responses with their bodies.
    for (const QStringView path : {u"/basic", u"/bare"}) {
        const HTTPBufferedResponse response = fetch(path);
        EXPECT_EQ(response.head.statusCode, 401) << path.toString().toStdString();
        EXPECT_EQ(response.body, "who are you");
    }
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.header("Authorization").has_value());
    }
    EXPECT_EQ(server.requestCount(), 2); // asked once each, never again with credentials
}

TEST_F(HTTPTransferTest, DeliversRedirectsWithoutAGuard) {
    server.route("/moved", TestHTTPResponse::redirect(301, "/elsewhere"));

    // options() sets no redirectGuard, and without one the 301 itself is the result. The single
    // request shows that the new location was not contacted.
    const HTTPBufferedResponse response = fetch(u"/moved");

    EXPECT_EQ(response.head.statusCode, 301);
    EXPECT_TRUE(response.head.isRedirect());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(HTTPTransferTest, FollowsRedirectsAsTheGuardDecides) {
    // A relative target resolves against the address that answered: "b?from=a" seen from /a
    // becomes /b?from=a. The next hop is absolute and changes the host to localhost, so both forms
    // and a change of origin are covered.
    server.route("/a", TestHTTPResponse::redirect(302, "b?from=a"));
    server.route("/b",
                 TestHTTPResponse::redirect(307, server.urlText(u"localhost", u"/c").toUtf8()));
    server.route("/c", TestHTTPResponse::withBody(200, "arrived"));
    QStringList seen;
    HTTPTransferOptions guarded = options();
    guarded.redirectGuard = [&seen](const HTTPResponseHead& redirect,
                                    const std::optional<ChannelURL>& target) {
        // The guard gets the redirecting response and the resolved target. The target is
        // dereferenced unchecked because both locations registered above are valid addresses.
        seen << redirect.url.absoluteString() + u" -> "_s + target->absoluteString();
        return HTTPRedirectDecision::follow;
    };
    HTTPTransferRequest request = get(u"/a");
    request.headers.emplaceBack("Accept", "application/json");

    const HTTPBufferedResponse response = fetch(request, guarded);

    EXPECT_EQ(response.body, "arrived");
    // The head reports the last address, not the one first requested.
    EXPECT_EQ(response.head.url.absoluteString(), server.urlText(u"localhost", u"/c"));
    EXPECT_EQ(seen, (QStringList{server.urlText(u"/a") + u" -> "_s + server.urlText(u"/b?from=a"),
                                 server.urlText(u"/b?from=a") + u" -> "_s +
                                     server.urlText(u"localhost", u"/c")}));
    // The caller's header must be sent again on each hop, including the one to the other host
    // name.
    for (const auto& logged : server.requests()) {
        EXPECT_EQ(logged.header("Accept"), "application/json") << logged.target.toStdString();
    }
}

TEST_F(HTTPTransferTest, ASeeOtherTurnsAPostIntoAGet) {
    server.route("/post", TestHTTPResponse::redirect(303, "/result"));
    server.route("/result", TestHTTPResponse::withBody(200, "done"));
    HTTPTransferOptions guarded = options();
    guarded.redirectGuard = [](const HTTPResponseHead&, const std::optional<ChannelURL>&) {
        return HTTPRedirectDecision::follow;
    };
    HTTPTransferRequest request = get(u"/post");
    request.method = "POST";
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = "{}";

    fetch(request, guarded);

    const auto followed = server.lastRequest("/result");
    ASSERT_TRUE(followed.has_value());
    // After the 303 the request is a GET, and the body and the Content-Type that described it must
    // both be gone.
    EXPECT_EQ(followed->method, "GET");
    EXPECT_TRUE(followed->body.isEmpty());
    EXPECT_FALSE(followed->header("Content-Type").has_value());
}

TEST_F(HTTPTransferTest, AGuardErrorEndsTheTransfer) {
    server.route("/moved", TestHTTPResponse::redirect(308, "/next"));
    HTTPTransferOptions guarded = options();
    // The return type has to be written out: the body only throws, so the compiler would deduce
    // void, which the guard's type does not accept.
    guarded.redirectGuard = [](const HTTPResponseHead&,
                               const std::optional<ChannelURL>&) -> HTTPRedirectDecision {
        throw URLError(URLError::Code::httpTooManyRedirects);
    };

    // The guard's own error comes out of the transfer with its code intact, and the count below
    // shows that /next was not requested.
    EXPECT_EQ(fetchFailure<URLError>(u"/moved", guarded).code(),
              URLError::Code::httpTooManyRedirects);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(HTTPTransferTest, SendsNoCookiesAcrossRedirects) {
    // Path=/ covers /next and the connection is HTTPS, so a client that kept cookies would send
    // this one back.
    server.route("/login", TestHTTPResponse::redirect(302, "/next")
                               .withHeader("Set-Cookie", "session=secret; Path=/; Secure"));
    server.route("/next", TestHTTPResponse::withBody(200, "ok"));
    HTTPTransferOptions guarded = options();
    guarded.redirectGuard = [](const HTTPResponseHead&, const std::optional<ChannelURL>&) {
        return HTTPRedirectDecision::follow;
    };

    fetch(get(u"/login"), guarded);
    // A second, separate transfer would also reveal cookies kept between transfers. Together with
    // the redirected one this makes three requests.
    fetch(get(u"/next"), options());

    ASSERT_EQ(server.requestCount(), 3);
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.header("Cookie").has_value()) << request.target.toStdString();
    }
}

TEST_F(HTTPTransferTest, EnforcesTheBodyLimitWithEveryFraming) {
    constexpr qint64 limit = 100'000;
    const QByteArray exact = bodyOfSize(limit);
    const QByteArray over = bodyOfSize(limit + 1);
    // A missing declaredLength leaves the server to state the true length where the framing has
    // one. A given value replaces it.
    const struct {
        const char* name;
        TestBodyFraming framing;
        std::optional<QByteArray> declaredLength;
    } framings[] = {
        {"declared length", TestBodyFraming::contentLength, std::nullopt},
        {"chunked", TestBodyFraming::chunked, std::nullopt},
        {"until close", TestBodyFraming::untilClose, std::nullopt},
        // A server that understates its length must not get more through.
        {"false length", TestBodyFraming::contentLength, QByteArray("10")},
    };
    for (const auto& framing : framings) {
        SCOPED_TRACE(framing.name);
        TestHTTPResponse response = TestHTTPResponse::withBody(200, exact);
        response.framing = framing.framing;
        // The body arrives in many pieces: fourteen of 7,000 bytes make 98,000, so the limit of
        // 100,000 is reached or passed in the fifteenth. The count has to be kept across reads.
        response.pieceSize = 7'000;
        if (!framing.declaredLength) {
            server.route("/exact", response);
            EXPECT_EQ(fetch(u"/exact", limit).body, exact);
        }
        // The same response object is reused with one byte more; its framing and piece size stay
        // as set above.
        response.body = over;
        response.declaredLength = framing.declaredLength;
        if (framing.declaredLength) {
            // Only 10 bytes are read as the body; the rest is not part of the response.
            server.route("/over", response);
            EXPECT_EQ(fetch(u"/over", limit).body, over.left(10));
            continue;
        }
        server.route("/over", response);
        const auto error = fetchFailure<ChannelContractError>(u"/over", options(), limit);
        EXPECT_EQ(error, ChannelContractError::responseTooLarge(limit));
    }
}

TEST_F(HTTPTransferTest, RefusesADeclaredLengthOverTheLimitBeforeTheBody) {
    // The server declares one byte too many and then sends nothing: only the declared length
    // can end this transfer before the timeout.
    TestHTTPResponse response = TestHTTPResponse::withBody(200, bodyOfSize(1001));
    response.stallAfterBytes = 0;
    server.route("/declared", response);

    // A timeout would be a URLError, which this call does not expect, so the test passes only if
    // the size check ended the transfer.
    const auto error = fetchFailure<ChannelContractError>(u"/declared", options(), 1000);

    EXPECT_EQ(error, ChannelContractError::responseTooLarge(1000));
}

TEST_F(HTTPTransferTest, CountsTheLimitAfterDecompression) {
    constexpr qint64 limit = 200'000;
    const QByteArray exact = repetitiveBodyOfSize(limit);
    const QByteArray over = repetitiveBodyOfSize(limit + 1);
    // The larger body must compress to under 20,000 bytes. A limit applied to the compressed
    // bytes, or to the length declared for them, would then let it through, and the test would
    // notice.
    ASSERT_LT(deflated(over).size(), limit / 10);
    server.route(
        "/exact",
        TestHTTPResponse::withBody(200, deflated(exact)).withHeader("Content-Encoding", "deflate"));
    server.route(
        "/over",
        TestHTTPResponse::withBody(200, deflated(over)).withHeader("Content-Encoding", "deflate"));

    EXPECT_EQ(fetch(u"/exact", limit).body, exact);
    // The decompressed body has 200,001 bytes, one more than allowed, so the count must be exact
    // to the byte.
    EXPECT_EQ(fetchFailure<ChannelContractError>(u"/over", options(), limit),
              ChannelContractError::responseTooLarge(limit));
}

TEST_F(HTTPTransferTest, TimesOutStalledTransfers) {
    TestHTTPResponse silent;
    silent.stallBeforeHead = true;
    TestHTTPResponse stalledBody = TestHTTPResponse::withBody(200, bodyOfSize(10'000));
    // The head and half of the body arrive, then nothing more, so the timeout has to work after a
    // good start too.
    stalledBody.stallAfterBytes = 5'000;
    server.route("/silent", silent);
    server.route("/stalled", stalledBody);
    // Each row sets one limit and switches the other off, so the timedOut error can come only from
    // the limit named in the row.
    const struct {
        const char* name;
        QStringView path;
        std::optional<std::chrono::milliseconds> total;
        std::optional<std::chrono::milliseconds> inactivity;
    } cases[] = {
        {"no head, whole-transfer limit", u"/silent", 300ms, std::nullopt},
        {"no head, inactivity limit", u"/silent", std::nullopt, 300ms},
        {"stalled body, whole-transfer limit", u"/stalled", 300ms, std::nullopt},
        {"stalled body, inactivity limit", u"/stalled", std::nullopt, 300ms},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HTTPTransferOptions limited = options();
        limited.totalTimeout = testCase.total;
        limited.inactivityTimeout = testCase.inactivity;
        const auto error = fetchFailure<URLError>(testCase.path, limited);
        EXPECT_EQ(error.code(), URLError::Code::timedOut);
        EXPECT_EQ(error.failingURL(), server.url(testCase.path));
    }
    // The server learns of a closed connection through the event loop, so the check has to wait. A
    // transfer that timed out must not leave its connection open.
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST_F(HTTPTransferTest, TheWholeTransferLimitCoversABodyThatKeepsTrickling) {
    // A byte every 20 ms for two seconds: never idle, but longer than the whole-transfer limit.
    TestHTTPResponse trickle = TestHTTPResponse::withBody(200, bodyOfSize(100));
    trickle.pieceSize = 1;
    trickle.pieceDelay = 20ms;
    server.route("/trickle", trickle);
    HTTPTransferOptions limited = options();
    limited.totalTimeout = 400ms;
    // Far above the 400 ms limit and the 20 ms between bytes, so inactivity cannot be what ends
    // this transfer.
    limited.inactivityTimeout = 10s;

    EXPECT_EQ(fetchFailure<URLError>(u"/trickle", limited).code(), URLError::Code::timedOut);
}

TEST_F(HTTPTransferTest, CancellationAbortsARunningTransfer) {
    HTTPTransferOptions cancellable = options();
    cancellable.cancellation = TaskCancellation::create();
    // Cancelled once the server has sent the head and part of the body.
    server.route("/stalled", [cancellation = cancellable.cancellation](
                                 const test_support::RecordedHTTPRequest&) {
        // Starts counting when the request arrives. The token is the timer's context object, so
        // the call is dropped if the token is destroyed first.
        QTimer::singleShot(100ms, cancellation.get(), &TaskCancellation::cancel);
        TestHTTPResponse stalled = TestHTTPResponse::withBody(200, bodyOfSize(10'000));
        // Sends 100 of 10,000 bytes, which keeps the transfer running until the timer fires.
        stalled.stallAfterBytes = 100;
        return stalled;
    });

    try {
        fetch(get(u"/stalled"), cancellable);
        FAIL() << "the transfer was not cancelled";
    } catch (const TaskCancelledError&) {
    } catch (const URLError& error) {
        FAIL() << "cancellation reported as " << URLError::codeName(error.code()).toStdString();
    }
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST_F(HTTPTransferTest, AnAlreadyCancelledTransferSendsNothing) {
    HTTPTransferOptions cancelled = options();
    cancelled.cancellation = TaskCancellation::create();
    // Cancelled before the transfer starts, so no route is needed and nothing may reach the
    // server.
    cancelled.cancellation->cancel();

    EXPECT_THROW(fetch(get(u"/anything"), cancelled), TaskCancelledError);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HTTPTransferTest, RefusesHeaderValuesThatWouldAddHeaderFields) {
    // A line break of either kind would end the field and begin another one. The last value is
    // built with an explicit length of 3, because the constructor would otherwise stop at the zero
    // byte and keep just the first letter.
    for (const QByteArray& value :
         {QByteArray("a\r\nX-Injected: 1"), QByteArray("a\nb"), QByteArray("a\0b", 3)}) {
        HTTPTransferRequest request = get(u"/x");
        request.headers.emplaceBack("If-None-Match", value);
        try {
            fetch(request, options());
            FAIL() << "sent " << value.toStdString();
        } catch (const URLError& error) {
            // The refusal is reported as badURL although the address is fine and the header value
            // is at fault.
            EXPECT_EQ(error.code(), URLError::Code::badURL);
        }
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(HTTPTransferTimeout, ClampsSecondsToATimersRange) {
    // Zero, negative and undefined values become 1 ms, and values that are too large become 24
    // days. That is 2,073,600,000 ms, which fits a signed 32-bit integer (at most 2,147,483,647);
    // 25 days would not. Fractions of a second are kept, so 0.25 gives 250 ms.
    const struct {
        double seconds;
        std::chrono::milliseconds expected;
    } cases[] = {{30, 30'000ms},
                 {0.25, 250ms},
                 {0, 1ms},
                 {-5, 1ms},
                 {std::nan(""), 1ms},
                 {1e300, std::chrono::hours(24 * 24)},
                 {INFINITY, std::chrono::hours(24 * 24)}};
    for (const auto& testCase : cases) {
        EXPECT_EQ(HTTPTransferOptions::timeoutFromSeconds(testCase.seconds), testCase.expected)
            << testCase.seconds;
    }
}

} // namespace
} // namespace orrisweave
