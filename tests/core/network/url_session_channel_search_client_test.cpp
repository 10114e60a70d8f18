#include "core/model/canonical_json_writer.h"
#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"
#include "core/network/search_failure.h"
#include "core/network/url_session_channel_search_client.h"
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

const QByteArray firstPage = R"({"results":[{"title":"One","url":"https://example.com/1"}],)"
                             R"("continuation":"tok-2","limitReached":false,"pagesFetched":1})";

TestHTTPResponse jsonResponse(QByteArray body, QByteArray contentType = "application/json") {
    return TestHTTPResponse::withBody(200, std::move(body)).withHeader("Content-Type", contentType);
}

QByteArray httpDate(const QDateTime& time) {
    return QLocale::c().toString(time.toUTC(), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s).toLatin1();
}

class SearchClientTest : public ::testing::Test {
protected:
    ChannelSearchPage fetch(std::optional<QString> continuation = std::nullopt,
                            QString query = u"query"_s, TaskCancellationHandle cancellation = {}) {
        URLSessionChannelSearchClient client(server.clientConfiguration(), limits);
        return runTask(client.fetchPage(server.url(u"/channels/c/search"), std::move(query),
                                        std::move(continuation), std::move(cancellation)),
                       30s);
    }

    // The failure's description, or "page".
    QString outcome() {
        try {
            fetch();
            return u"page"_s;
        } catch (const ChannelSearchFailure& failure) {
            return QString::number(failure.status()) + u" "_s + failure.errorDescription();
        } catch (const URLError& error) {
            return URLError::codeName(error.code());
        } catch (const DescribedError& error) {
            return error.errorDescription();
        }
    }

    template <typename Error> Error fetchFailure() {
        try {
            fetch();
        } catch (const Error& error) {
            return error;
        }
        throw std::runtime_error("the fetch did not fail as expected");
    }

    void answer(TestHTTPResponse response) { server.route("/channels/c/search", response); }

    HTTPSTestServer server;
    ChannelClientLimits limits = ChannelClientLimits::standard();
};

TEST_F(SearchClientTest, PostsTheQueryAndContinuationWithExactlyItsTwoHeaders) {
    answer(jsonResponse(firstPage));
    const struct {
        QString query;
        std::optional<QString> continuation;
        QByteArray body;
    } cases[] = {
        {u"  swift \"arrays\" "_s, std::nullopt,
         R"({"continuation":null,"query":"  swift \"arrays\" "})"},
        {u"cafe\u0301 / na\u00efve"_s, u"tok-2"_s,
         "{\"continuation\":\"tok-2\",\"query\":\"cafe\xcc\x81 / na\xc3\xafve\"}"},
        {u""_s, u""_s, R"({"continuation":"","query":""})"},
    };
    for (const auto& testCase : cases) {
        server.clearRequests();
        EXPECT_EQ(fetch(testCase.continuation, testCase.query).pagesFetched, 1);

        ASSERT_EQ(server.requestCount(), 1);
        const auto request = server.requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/channels/c/search");
        EXPECT_EQ(request.body, testCase.body);
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
        EXPECT_EQ(request.clientHeaderNames(), (QList<QByteArray>{"Content-Type", "Accept"}));
    }
}

TEST_F(SearchClientTest, ReturnsTheDecodedPage) {
    answer(jsonResponse(firstPage));

    const ChannelSearchPage expected{
        .results = {{u"One"_s, std::nullopt, *ChannelURL::parse(u"https://example.com/1"_s)}},
        .continuation = u"tok-2"_s,
        .limitReached = false,
        .pagesFetched = 1,
    };
    EXPECT_EQ(fetch(), expected);
}

TEST_F(SearchClientTest, TurnsEveryStatusOtherThan200IntoAFailureWithoutReadingTheBody) {
    const QString reached = u"The search source could not be reached. Please retry."_s;
    const struct {
        int status;
        QString message;
    } cases[] = {
        {201, reached},
        {204, reached},
        {301, reached},
        {307, reached},
        {400, u"This search has expired or changed. Start a new search."_s},
        {404, u"This Search is no longer available. Refreshing the Channel\u2026"_s},
        {409, u"This search has expired or changed. Start a new search."_s},
        {410, reached},
        {422, u"The search source is unavailable. Try a new search later."_s},
        {429, u"Search is busy. Please wait a moment and retry."_s},
        {500, reached},
        {503, reached},
        {504, u"The search source took too long to respond. Please retry."_s},
    };
    // Bodies over the limit and not JSON: reading them would fail differently.
    limits.maximumResponseBytes = 16;
    for (const auto& testCase : cases) {
        TestHTTPResponse response =
            TestHTTPResponse::withBody(testCase.status, QByteArray(1000, 'x'))
                .withHeader("Content-Type", "application/json");
        if (testCase.status == 301 || testCase.status == 307) {
            response.withHeader("Location", "/channels/c/elsewhere");
        }
        if (testCase.status == 204) {
            response.body.clear();
        }
        answer(response);
        EXPECT_EQ(outcome(), QString::number(testCase.status) + u" "_s + testCase.message);
    }
    EXPECT_FALSE(server.lastRequest("/channels/c/elsewhere").has_value());
}

TEST_F(SearchClientTest, ReadsRetryAfterAsSecondsOrADate) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        std::optional<QByteArray> retryAfter;
        double expected;
    } cases[] = {
        {QByteArray("120"), 120}, {QByteArray(" 7 "), 7}, {std::nullopt, 0},
        {QByteArray("soon"), 0},  {QByteArray("-5"), 0},  {httpDate(now.addSecs(-3600)), 0},
    };
    for (const auto& testCase : cases) {
        TestHTTPResponse response = TestHTTPResponse::withBody(503, {});
        if (testCase.retryAfter) {
            response.withHeader("Retry-After", *testCase.retryAfter);
        }
        answer(response);
        EXPECT_EQ(fetchFailure<ChannelSearchFailure>(),
                  ChannelSearchFailure(503, testCase.expected));
    }

    // The date is read when the answer arrives; on a busy machine that may be seconds later, and
    // an HTTP date drops the fraction of its second.
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    answer(
        TestHTTPResponse::withBody(429, {}).withHeader("Retry-After", httpDate(sent.addSecs(600))));
    const double untilDate = fetchFailure<ChannelSearchFailure>().retryAfter();
    const double waited = sent.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    EXPECT_GE(untilDate, 600 - waited - 1);
    EXPECT_LE(untilDate, 600);
}

TEST_F(SearchClientTest, Accepts200OnlyAsJSON) {
    const struct {
        std::optional<QByteArray> contentType;
        QString outcome;
    } cases[] = {
        {QByteArray("application/json"), u"page"_s},
        {QByteArray("APPLICATION/JSON; charset=utf-8"), u"page"_s},
        {QByteArray(" \tapplication/json\t ;charset=utf-8"), u"page"_s},
        {QByteArray(";;application/json"), u"page"_s},
        {QByteArray("application/problem+json"), u"cannotParseResponse"_s},
        {QByteArray("text/json"), u"cannotParseResponse"_s},
        {QByteArray("application/json5"), u"cannotParseResponse"_s},
        {QByteArray(""), u"cannotParseResponse"_s},
        {QByteArray(";"), u"cannotParseResponse"_s},
        {std::nullopt, u"cannotParseResponse"_s},
    };
    for (const auto& testCase : cases) {
        TestHTTPResponse response = TestHTTPResponse::withBody(200, firstPage);
        if (testCase.contentType) {
            response.withHeader("Content-Type", *testCase.contentType);
        }
        answer(response);
        EXPECT_EQ(outcome(), testCase.outcome) << testCase.contentType.value_or("none").constData();
    }
}

TEST_F(SearchClientTest, TakesABodyOfExactlyTheLimitAndNotOneByteMore) {
    limits.maximumResponseBytes = firstPage.size();
    for (const TestBodyFraming framing :
         {TestBodyFraming::contentLength, TestBodyFraming::chunked, TestBodyFraming::untilClose}) {
        SCOPED_TRACE(int(framing));
        TestHTTPResponse response = jsonResponse(firstPage);
        response.framing = framing;
        response.pieceSize = 7;
        answer(response);
        EXPECT_EQ(outcome(), u"page"_s);

        response.body = firstPage + " ";
        answer(response);
        EXPECT_EQ(outcome(), u"dataLengthExceedsMaximum"_s);
    }
}

TEST_F(SearchClientTest, RefusesAnAnnouncedLengthOverTheLimitBeforeReading) {
    limits.maximumResponseBytes = firstPage.size();
    limits.requestTimeout = 5;
    TestHTTPResponse response = jsonResponse(firstPage);
    response.declaredLength = QByteArray::number(firstPage.size() + 1);
    // Nothing of the body ever comes: a client that waited for it would time out.
    response.stallAfterBytes = 0;
    answer(response);

    EXPECT_EQ(outcome(), u"dataLengthExceedsMaximum"_s);
}

TEST_F(SearchClientTest, ChecksTheBodyStrictlyAtDepth32) {
    const auto nested = [](int arrays) -> QByteArray {
        return R"({"results":[],"limitReached":false,"pagesFetched":1,"deep":)" +
               QByteArray(arrays, '[') + QByteArray(arrays, ']') + "}";
    };
    const struct {
        QByteArray body;
        QString outcome;
    } cases[] = {
        {nested(31), u"page"_s},
        {nested(32), ChannelContractError::nestingTooDeep(32).errorDescription()},
        {"{}x", ChannelContractError::malformedJSON(u"unexpected trailing data at byte 2"_s)
                    .errorDescription()},
        {R"({"results":[],"limitReached":true,"pagesFetched":4})", u"cannotParseResponse"_s},
        {R"({"results":[{"title":"x","url":"ftp://example.com/"}],"limitReached":false,)"
         R"("pagesFetched":1})",
         u"cannotParseResponse"_s},
    };
    for (const auto& testCase : cases) {
        answer(jsonResponse(testCase.body));
        EXPECT_EQ(outcome(), testCase.outcome) << testCase.body.constData();
    }
}

TEST_F(SearchClientTest, RefusesAnUnsafeEndpointBeforeSendingAnything) {
    URLSessionChannelSearchClient client(server.clientConfiguration(), limits);
    const ChannelURL plain =
        *ChannelURL::parse(server.urlText(u"/channels/c/search").replace(u"https:"_s, u"http:"_s));
    try {
        runTask(client.fetchPage(plain, u"q"_s, std::nullopt, {}));
        ADD_FAILURE() << "an http endpoint was accepted";
    } catch (const ChannelContractError& error) {
        EXPECT_EQ(error, ChannelContractError::unsafeURL(plain.absoluteString()));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SearchClientTest, RefusesTextThatIsNotUnicodeBeforeSendingAnything) {
    answer(jsonResponse(firstPage));
    const QString loneSurrogate = u"swift "_s + QChar(0xD800);

    EXPECT_THROW(fetch(std::nullopt, loneSurrogate), JSONEncodingError);
    EXPECT_THROW(fetch(loneSurrogate, u"swift"_s), JSONEncodingError);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SearchClientTest, StopsWhenTheSearchIsCancelled) {
    TestHTTPResponse response = jsonResponse(firstPage);
    response.stallAfterBytes = 10;
    answer(response);
    URLSessionChannelSearchClient client(server.clientConfiguration(), limits);
    const TaskCancellationHandle cancellation = TaskCancellation::create();

    auto task =
        client.fetchPage(server.url(u"/channels/c/search"), u"q"_s, std::nullopt, cancellation);
    ASSERT_TRUE(spinEventLoopUntil([&] { return server.requestCount() == 1; }));
    cancellation->cancel();

    EXPECT_THROW(runTask(std::move(task), 10s), TaskCancelledError);
    EXPECT_TRUE(spinEventLoopUntil([&] { return server.openConnectionCount() == 0; }));
}

} // namespace
} // namespace orrisweave
