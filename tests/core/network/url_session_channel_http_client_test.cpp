#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"
#include "core/network/url_session_channel_http_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QDateTime>
#include <QLocale>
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

constexpr qint64 standardLimit = 16'777'216;

const QByteArray expectedAccept =
    "application/vnd.veldtwing.channel+json, application/vnd.veldtwing.channel+json; version=8, "
    "application/vnd.veldtwing.channel+json; version=7, application/vnd.veldtwing.channel+json; "
    "version=6, application/vnd.veldtwing.channel+json; version=5, "
    "application/vnd.veldtwing.channel+json; version=4, application/vnd.veldtwing.channel+json; "
    "version=3, application/vnd.veldtwing.channel+json; version=2";

QByteArray httpDate(const QDateTime& time) {
    return QLocale::c().toString(time.toUTC(), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s).toLatin1();
}

class ChannelHTTPClientTest : public ::testing::Test {
protected:
    ChannelHTTPResponse fetch(QStringView path, std::optional<QString> ifNoneMatch = std::nullopt,
                              TaskCancellationHandle cancellation = {}) {
        URLSessionChannelHTTPClient client(server.clientConfiguration(), limits);
        return runTask(client.fetch(ChannelHTTPRequest(server.url(path), std::move(ifNoneMatch)),
                                    std::move(cancellation)),
                       60s);
    }

    template <typename Error> Error fetchFailure(QStringView path) {
        try {
            fetch(path);
        } catch (const Error& error) {
            return error;
        }
        throw std::runtime_error("the fetch did not fail as expected");
    }

    // Routes /hop1 .. /hop<count> as a chain of redirects ending at /manifest.
    void routeRedirectChain(int count, int status = 302, QByteArray retryAfter = {}) {
        for (int hop = 1; hop <= count; ++hop) {
            const QByteArray next =
                hop == count ? QByteArray("/manifest") : "/hop" + QByteArray::number(hop + 1);
            TestHTTPResponse redirect = TestHTTPResponse::redirect(status, next);
            if (!retryAfter.isEmpty()) {
                redirect.withHeader("Retry-After", retryAfter);
            }
            server.route("/hop" + QByteArray::number(hop), redirect);
        }
        server.route("/manifest", TestHTTPResponse::withBody(200, "{}"));
    }

    HTTPSTestServer server;
    ChannelClientLimits limits = ChannelClientLimits::standard();
};

TEST_F(ChannelHTTPClientTest, SendsTheExactAcceptListAndNoOtherHeaderOfItsOwn) {
    server.route("/manifest", TestHTTPResponse::withBody(200, "{}"));

    fetch(u"/manifest");

    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Accept"), expectedAccept);
    EXPECT_EQ(expectedAccept.size(), 395);
    EXPECT_EQ(URLSessionChannelHTTPClient::acceptHeaderValue().toLatin1(), expectedAccept);
    EXPECT_EQ(request.headerCount("Accept"), 1);
    // Nothing else: no cookies, no credentials, and no cache directives that would make every
    // proxy revalidate.
    EXPECT_EQ(request.clientHeaderNames(), QList<QByteArray>{"Accept"});
    EXPECT_FALSE(request.header("Cache-Control").has_value());
    EXPECT_FALSE(request.header("Pragma").has_value());
}

TEST_F(ChannelHTTPClientTest, SendsIfNoneMatchVerbatim) {
    server.route("/manifest", TestHTTPResponse::withBody(304, {}));
    const struct {
        std::optional<QString> ifNoneMatch;
        std::optional<QByteArray> sent;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {u""_s, QByteArray("")},
        {u"\"abc-123\""_s, QByteArray("\"abc-123\"")},
        {u"W/\"weak\""_s, QByteArray("W/\"weak\"")},
    };
    for (const auto& testCase : cases) {
        fetch(u"/manifest", testCase.ifNoneMatch);
        const auto request = server.lastRequest("/manifest");
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->header("If-None-Match"), testCase.sent);
        EXPECT_EQ(request->headerCount("If-None-Match"), testCase.sent ? 1 : 0);
        const QList<QByteArray> expectedNames = testCase.sent
                                                    ? QList<QByteArray>{"Accept", "If-None-Match"}
                                                    : QList<QByteArray>{"Accept"};
        EXPECT_EQ(request->clientHeaderNames(), expectedNames);
    }
}

TEST_F(ChannelHTTPClientTest, ReadsTheResponseFields) {
    server.route(
        "/manifest",
        TestHTTPResponse::withBody(200, R"({"schemaVersion":9})")
            .withHeader("Content-Type", "application/vnd.veldtwing.channel+json; version=9")
            .withHeader("ETag", "\"r1\"")
            .withHeader("X-Veldtwing-Channel-Id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f")
            .withHeader("X-Veldtwing-Publisher-Id", "0C1F83A6-55B1-4F02-9E1A-4A2D3F8B9C10")
            .withHeader("Cache-Control", "public, max-age=300")
            .withHeader("Age", "12")
            .withHeader("Date", "Sun, 06 Nov 1994 08:49:37 GMT")
            .withHeader("Expires", "Sun, 06 Nov 1994 09:49:37 GMT")
            .withHeader("Retry-After", "120"));

    const ChannelHTTPResponse response = fetch(u"/manifest");

    const ChannelHTTPResponse expected{
        .statusCode = 200,
        .finalURL = server.url(u"/manifest"),
        .contentType = u"application/vnd.veldtwing.channel+json; version=9"_s,
        .entityTag = u"\"r1\""_s,
        .data = R"({"schemaVersion":9})",
        .channelID = QUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s),
        .publisherID = QUuid(u"0c1f83a6-55b1-4f02-9e1a-4a2d3f8b9c10"_s),
        .refreshGuidance = {.cacheControl = u"public, max-age=300"_s,
                            .age = u"12"_s,
                            .date = u"Sun, 06 Nov 1994 08:49:37 GMT"_s,
                            .expires = u"Sun, 06 Nov 1994 09:49:37 GMT"_s,
                            .retryAfter = u"120"_s},
    };
    EXPECT_EQ(response, expected);
}

TEST_F(ChannelHTTPClientTest, AbsentOrUnreadableHeadersGiveNoValue) {
    server.route("/manifest", TestHTTPResponse::withBody(200, "{}")
                                  .withHeader("X-Veldtwing-Channel-Id", "not-a-uuid")
                                  .withHeader("X-Veldtwing-Publisher-Id",
                                              "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));

    const ChannelHTTPResponse response = fetch(u"/manifest");

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.data, "{}");
    EXPECT_FALSE(response.channelID.has_value());
    EXPECT_FALSE(response.publisherID.has_value());
    EXPECT_FALSE(response.contentType.has_value());
    EXPECT_FALSE(response.entityTag.has_value());
    EXPECT_EQ(response.refreshGuidance, ChannelRefreshGuidance{});
}

TEST_F(ChannelHTTPClientTest, ReturnsEveryStatusAsAResponse) {
    const struct {
        int status;
        QByteArray body;
        TestHTTPResponse response;
    } cases[] = {
        {304, {}, TestHTTPResponse::withBody(304, {}).withHeader("ETag", "\"r1\"")},
        {401, "sign in",
         TestHTTPResponse::withBody(401, "sign in")
             .withHeader("WWW-Authenticate", "Basic realm=\"x\"")},
        {404, "missing", TestHTTPResponse::withBody(404, "missing")},
        {503, "later", TestHTTPResponse::withBody(503, "later").withHeader("Retry-After", "30")},
    };
    for (const auto& testCase : cases) {
        server.route("/status", testCase.response);
        const ChannelHTTPResponse response = fetch(u"/status");
        EXPECT_EQ(response.statusCode, testCase.status);
        EXPECT_EQ(response.data, testCase.body) << testCase.status;
    }
    EXPECT_EQ(fetch(u"/status").refreshGuidance.retryAfter, u"30"_s);
}

TEST_F(ChannelHTTPClientTest, AcceptsABodyOfExactlyTheLimitWithAndWithoutADeclaredLength) {
    const QByteArray exact(standardLimit, 'm');
    const QByteArray over(standardLimit + 1, 'm');
    for (const TestBodyFraming framing :
         {TestBodyFraming::contentLength, TestBodyFraming::untilClose, TestBodyFraming::chunked}) {
        SCOPED_TRACE(int(framing));
        TestHTTPResponse response = TestHTTPResponse::withBody(200, exact);
        response.framing = framing;
        server.route("/manifest", response);
        EXPECT_EQ(fetch(u"/manifest").data.size(), standardLimit);

        response.body = over;
        server.route("/manifest", response);
        EXPECT_EQ(fetchFailure<ChannelContractError>(u"/manifest"),
                  ChannelContractError::responseTooLarge(standardLimit));
    }
}

TEST_F(ChannelHTTPClientTest, RefusesADeclaredLengthOverTheLimitBeforeReadingTheBody) {
    TestHTTPResponse response;
    response.declaredLength = QByteArray::number(standardLimit + 1);
    response.body = "{}";
    response.stallAfterBytes = 0; // only the declared length can end this before the timeout
    server.route("/manifest", response);
    limits.requestTimeout = 20;

    const auto error = fetchFailure<ChannelContractError>(u"/manifest");

    EXPECT_EQ(error, ChannelContractError::responseTooLarge(standardLimit));
    EXPECT_EQ(error.number(), standardLimit);
}

TEST_F(ChannelHTTPClientTest, FollowsThreeRedirectsAndRefusesTheFourth) {
    routeRedirectChain(3);
    const ChannelHTTPResponse response = fetch(u"/hop1");
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.finalURL, server.url(u"/manifest"));
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("Accept"), expectedAccept) << request.target.toStdString();
    }

    server.clearRequests();
    routeRedirectChain(4);
    const auto error = fetchFailure<URLError>(u"/hop1");
    EXPECT_EQ(error.code(), URLError::Code::httpTooManyRedirects);
    EXPECT_EQ(server.requestCount(), 4); // the fourth redirect was received, never followed
    EXPECT_FALSE(server.lastRequest("/manifest").has_value());
}

TEST_F(ChannelHTTPClientTest, TheRedirectLimitComesFromTheLimits) {
    limits.maximumRedirects = 0;
    routeRedirectChain(1, 301);

    EXPECT_EQ(fetchFailure<URLError>(u"/hop1").code(), URLError::Code::httpTooManyRedirects);
}

TEST_F(ChannelHTTPClientTest, RefusesRedirectsTheURLPolicyRefuses) {
    const QString port = QString::number(server.port());
    const struct {
        const char* name;
        QByteArray location;
        QString refused;
    } cases[] = {
        {"plain http", "http://127.0.0.1:" + port.toLatin1() + "/manifest",
         u"http://127.0.0.1:"_s + port + u"/manifest"_s},
        {"user information", "https://reader@127.0.0.1:" + port.toLatin1() + "/manifest",
         u"https://reader@127.0.0.1:"_s + port + u"/manifest"_s},
        {"fragment", "/manifest#top", server.urlText(u"/manifest#top")},
    };
    server.route("/manifest", TestHTTPResponse::withBody(200, "{}"));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.route("/moved", TestHTTPResponse::redirect(302, testCase.location));
        EXPECT_EQ(fetchFailure<ChannelContractError>(u"/moved"),
                  ChannelContractError::unsafeURL(testCase.refused));
    }
    EXPECT_FALSE(server.lastRequest("/manifest").has_value());
}

TEST_F(ChannelHTTPClientTest, ARedirectToAnUnreadableAddressIsABadURL) {
    server.route("/moved", TestHTTPResponse::redirect(302, "https://[not-an-address/"));

    EXPECT_EQ(fetchFailure<URLError>(u"/moved").code(), URLError::Code::badURL);
}

TEST_F(ChannelHTTPClientTest, FollowsARedirectToAnotherHTTPSHost) {
    server.route("/moved", TestHTTPResponse::redirect(
                               308, server.urlText(u"localhost", u"/manifest").toLatin1()));
    server.route("/manifest", TestHTTPResponse::withBody(200, "{}"));

    const ChannelHTTPResponse response = fetch(u"/moved");

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.finalURL.absoluteString(), server.urlText(u"localhost", u"/manifest"));
}

TEST_F(ChannelHTTPClientTest, ReturnsARedirectThatAsksForAWait) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* name;
        QByteArray retryAfter;
    } waits[] = {
        {"delta seconds", "120"},
        {"a date ahead", httpDate(now.addSecs(3600))},
        {"a thousand years", "32046105600000"},
    };
    server.route("/manifest", TestHTTPResponse::withBody(200, "{}"));
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.name);
        server.route("/moved", TestHTTPResponse::redirect(301, "/manifest")
                                   .withHeader("Retry-After", wait.retryAfter));
        const ChannelHTTPResponse response = fetch(u"/moved");
        EXPECT_EQ(response.statusCode, 301);
        EXPECT_EQ(response.finalURL, server.url(u"/moved"));
        EXPECT_EQ(response.refreshGuidance.retryAfter, QString::fromLatin1(wait.retryAfter));
    }
    EXPECT_FALSE(server.lastRequest("/manifest").has_value());
}

TEST_F(ChannelHTTPClientTest, FollowsAndCountsRedirectsWhoseWaitIsOver) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QByteArray& retryAfter :
         {QByteArray("0"), httpDate(now.addSecs(-3600)), QByteArray("soon")}) {
        SCOPED_TRACE(retryAfter.toStdString());
        routeRedirectChain(3, 302, retryAfter);
        EXPECT_EQ(fetch(u"/hop1").finalURL, server.url(u"/manifest"));
        routeRedirectChain(4, 302, retryAfter);
        EXPECT_EQ(fetchFailure<URLError>(u"/hop1").code(), URLError::Code::httpTooManyRedirects);
    }
}

TEST_F(ChannelHTTPClientTest, AStalledBodyEndsWithATimeout) {
    TestHTTPResponse stalled = TestHTTPResponse::withBody(200, QByteArray(1000, 'm'));
    stalled.stallAfterBytes = 10;
    server.route("/manifest", stalled);
    limits.requestTimeout = 0.5;

    const auto error = fetchFailure<URLError>(u"/manifest");

    EXPECT_EQ(error.code(), URLError::Code::timedOut);
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST_F(ChannelHTTPClientTest, CancellingTheTaskAbortsTheTransfer) {
    const TaskCancellationHandle cancellation = TaskCancellation::create();
    server.route("/manifest", [cancellation](const test_support::RecordedHTTPRequest&) {
        QTimer::singleShot(100ms, cancellation.get(), &TaskCancellation::cancel);
        TestHTTPResponse stalled = TestHTTPResponse::withBody(200, QByteArray(1000, 'm'));
        stalled.stallAfterBytes = 10;
        return stalled;
    });

    EXPECT_THROW(fetch(u"/manifest", std::nullopt, cancellation), TaskCancelledError);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.openConnectionCount() == 0; }));
}

TEST_F(ChannelHTTPClientTest, RefusesAnUnsafeRequestAddressBeforeSendingAnything) {
    const QString port = QString::number(server.port());
    for (const QString& text : QStringList{
             server.urlText(u"/manifest#fragment"), u"http://127.0.0.1:"_s + port + u"/manifest"_s,
             u"https://user:secret@127.0.0.1:"_s + port + u"/manifest"_s}) {
        const std::optional<ChannelURL> url = ChannelURL::parse(text);
        ASSERT_TRUE(url.has_value()) << text.toStdString();
        EXPECT_THROW(ChannelHTTPRequest{*url}, ChannelContractError) << text.toStdString();
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(ChannelHTTPRequest, ComparesBothFields) {
    const ChannelURL url = *ChannelURL::parse(u"https://example.com/channel"_s);
    const ChannelURL other = *ChannelURL::parse(u"HTTPS://example.com/channel"_s);
    EXPECT_EQ(ChannelHTTPRequest(url), ChannelHTTPRequest(url, std::nullopt));
    EXPECT_NE(ChannelHTTPRequest(url), ChannelHTTPRequest(url, u""_s));
    EXPECT_NE(ChannelHTTPRequest(url, u"a"_s), ChannelHTTPRequest(url, u"b"_s));
    EXPECT_NE(ChannelHTTPRequest(url), ChannelHTTPRequest(other));
}

} // namespace
} // namespace orrisweave
