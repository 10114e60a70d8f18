#include "app/reading-views/article_resource_loader.h"
#include "core/model/contract_error.h"
#include "core/model/task_cancelled_error.h"
#include "core/model/url_error.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"

#include <QList>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::HTTPSTestServer;
using test_support::runTask;
using test_support::TestBodyFraming;
using test_support::TestHTTPResponse;
using Entry = PublicationArticleCache::Entry;

const QByteArray page = "<html><body><p>Grüße</p></body></html>";
const QByteArray channelID = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

} // namespace

void PrintTo(const ArticleFetchResult& result, std::ostream* out) {
    if (const auto* loaded = result.get<ArticleFetchResult::Loaded>()) {
        *out << "loaded(" << loaded->html.size() << " bytes, etag "
             << loaded->etag.value_or(u"(none)"_s).toStdString() << ")";
    } else if (const auto* retry = result.get<ArticleFetchResult::RetryLater>()) {
        *out << "retryLater(" << retry->seconds << ")";
    } else {
        *out << (result.is<ArticleFetchResult::Gone>() ? "gone" : "notModified");
    }
}

namespace {

TestHTTPResponse htmlPage(QByteArray body = page) {
    return TestHTTPResponse::withBody(200, std::move(body))
        .withHeader("Content-Type", "text/html; charset=utf-8");
}

ChannelURL address(const QString& text) {
    const std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url) {
        throw std::invalid_argument("not an address");
    }
    return *url;
}

class ArticleResourceLoaderTest : public ::testing::Test {
protected:
    ArticleResourceLoader makeLoader() {
        return ArticleResourceLoader(
            ArticleRedirectPolicy(), [this](const QUuid& channel) { withdrawals.append(channel); },
            server.clientConfiguration());
    }

    ArticleFetchResult fetchURL(const ChannelURL& url, std::optional<Entry> cached = std::nullopt,
                                TaskCancellationHandle cancellation = {}) {
        return runTask(loader.fetch(url, std::move(cached), std::move(cancellation)), 30s);
    }

    ArticleFetchResult fetch(QStringView path, std::optional<Entry> cached = std::nullopt) {
        return fetchURL(server.url(path), std::move(cached));
    }

    template <typename Error>
    Error fetchFailure(const ChannelURL& url, std::optional<Entry> cached = std::nullopt,
                       TaskCancellationHandle cancellation = {}) {
        try {
            const ArticleFetchResult result = fetchURL(url, std::move(cached), cancellation);
            ADD_FAILURE() << "the fetch ended with a result, case " << result.value().index();
        } catch (const Error& error) {
            return error;
        }
        throw std::runtime_error("the fetch did not fail");
    }

    URLError::Code urlErrorCode(QStringView path, std::optional<Entry> cached = std::nullopt) {
        return fetchFailure<URLError>(server.url(path), std::move(cached)).code();
    }

    HTTPSTestServer server;
    QList<QUuid> withdrawals;
    ArticleResourceLoader loader = makeLoader();
};

TEST_F(ArticleResourceLoaderTest, AsksForHTMLAndIsConditionalOnlyWithASavedEntityTag) {
    server.route("/post", [](const test_support::RecordedHTTPRequest& request) {
        return request.header("If-None-Match") ? TestHTTPResponse::withBody(304, {}) : htmlPage();
    });
    const struct {
        std::optional<Entry> cached;
        std::optional<QByteArray> ifNoneMatch;
        ArticleFetchResult expected;
    } cases[] = {
        {std::nullopt, std::nullopt, ArticleFetchResult::Loaded{page, std::nullopt}},
        {Entry{"<p>old</p>", std::nullopt}, std::nullopt,
         ArticleFetchResult::Loaded{page, std::nullopt}},
        {Entry{"<p>old</p>", u"W/\"v1\""_s}, QByteArray("W/\"v1\""),
         ArticleFetchResult::NotModified{}},
        {Entry{"<p>old</p>", u"\"abc\""_s}, QByteArray("\"abc\""),
         ArticleFetchResult::NotModified{}},
    };
    for (const auto& testCase : cases) {
        server.clearRequests();
        EXPECT_EQ(fetch(u"/post", testCase.cached), testCase.expected);
        ASSERT_EQ(server.requestCount(), 1);
        const auto request = server.requests().first();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Accept"), QByteArray("text/html"));
        EXPECT_EQ(request.headerCount("Accept"), 1);
        EXPECT_EQ(request.header("If-None-Match"), testCase.ifNoneMatch);
        EXPECT_FALSE(request.header("Cookie").has_value());
        EXPECT_FALSE(request.header("Authorization").has_value());
    }
}

TEST_F(ArticleResourceLoaderTest, TurnsEachStatusIntoItsResult) {
    const struct {
        TestHTTPResponse response;
        ArticleFetchResult expected;
    } cases[] = {
        {htmlPage().withHeader("ETag", "W/\"r7\""),
         ArticleFetchResult::Loaded{page, u"W/\"r7\""_s}},
        {htmlPage(), ArticleFetchResult::Loaded{page, std::nullopt}},
        {TestHTTPResponse::withBody(200, page).withHeader("Content-Type", "text/html"),
         ArticleFetchResult::Loaded{page, std::nullopt}},
        {TestHTTPResponse::withBody(200, page).withHeader("Content-Type",
                                                          "Text/HTML;charset=UTF-8"),
         ArticleFetchResult::Loaded{page, std::nullopt}},
        {htmlPage({}), ArticleFetchResult::Loaded{{}, std::nullopt}},
        {TestHTTPResponse::withBody(404, "missing"), ArticleFetchResult::Gone{}},
        {TestHTTPResponse::withBody(410, {}), ArticleFetchResult::Gone{}},
        {TestHTTPResponse::withBody(503, {}).withHeader("Retry-After", "120"),
         ArticleFetchResult::RetryLater{120}},
        {TestHTTPResponse::withBody(503, {}), ArticleFetchResult::RetryLater{5}},
    };
    for (const auto& testCase : cases) {
        server.route("/post", testCase.response);
        EXPECT_EQ(fetch(u"/post"), testCase.expected);
    }
    EXPECT_TRUE(withdrawals.isEmpty());
}

TEST_F(ArticleResourceLoaderTest, RefusesPagesThatAreNotUTF8HTML) {
    const TestHTTPResponse cases[] = {
        TestHTTPResponse::withBody(200, page).withHeader("Content-Type", "text/plain"),
        TestHTTPResponse::withBody(200, page).withHeader("Content-Type", "application/xhtml+xml"),
        TestHTTPResponse::withBody(200, page).withHeader("Content-Type", "text/htmlx"),
        TestHTTPResponse::withBody(200, page),
        htmlPage("<p>\xff</p>"),
        htmlPage("<p>\xc0\xaf</p>"),         // an overlong "/"
        htmlPage("<p>\xed\xa0\x80</p>"),     // a surrogate
        htmlPage("<p>\xf4\x90\x80\x80</p>"), // beyond U+10FFFF
        htmlPage("<p>\xe2\x82</p>"),         // cut short
    };
    for (const auto& response : cases) {
        server.route("/post", response);
        EXPECT_EQ(urlErrorCode(u"/post"), URLError::Code::cannotDecodeContentData);
    }
}

TEST_F(ArticleResourceLoaderTest, ReportsEveryOtherStatusAsABadServerResponse) {
    for (const int status : {201, 204, 206, 300, 301, 401, 403, 405, 429, 500, 502, 504}) {
        server.route(
            "/post",
            TestHTTPResponse::withBody(status, page).withHeader("Content-Type", "text/html"));
        EXPECT_EQ(urlErrorCode(u"/post"), URLError::Code::badServerResponse) << status;
    }
}

TEST_F(ArticleResourceLoaderTest, ReportsAWithdrawalOnlyForTheWithdrawnCodeAndAStrictChannelID) {
    const QByteArray withdrawn = R"({"type":"about:blank","code":"channel.withdrawn"})";
    const struct {
        QByteArray body;
        std::optional<QByteArray> channelHeader;
        bool observed;
    } cases[] = {
        {withdrawn, channelID, true},
        {withdrawn, channelID.toUpper(), true},
        {withdrawn, std::nullopt, false},
        {withdrawn, "{" + channelID + "}", false},
        {withdrawn, channelID.left(35), false},
        {withdrawn, channelID + "0", false},
        {withdrawn, channelID + ", " + channelID, false},
        {withdrawn, "e621e1f8c36c495a93fc0c247a3e6e5f", false},
        {R"({"code":"channel.retired"})", channelID, false},
        {R"({"code":"Channel.Withdrawn"})", channelID, false},
        {R"({"code":7})", channelID, false},
        {R"(["channel.withdrawn"])", channelID, false},
        {"channel.withdrawn", channelID, false},
        {{}, channelID, false},
    };
    for (const auto& testCase : cases) {
        withdrawals.clear();
        TestHTTPResponse response = TestHTTPResponse::withBody(410, testCase.body);
        if (testCase.channelHeader) {
            response.withHeader("X-Veldtwing-Channel-Id", *testCase.channelHeader);
        }
        server.route("/post", response);
        EXPECT_EQ(fetch(u"/post"), ArticleFetchResult(ArticleFetchResult::Gone{}))
            << testCase.body.constData();
        EXPECT_EQ(withdrawals.size(), testCase.observed ? 1 : 0) << testCase.body.constData();
        if (testCase.observed && !withdrawals.isEmpty()) {
            EXPECT_EQ(withdrawals.first(), QUuid(QString::fromLatin1(channelID)));
        }
    }
}

TEST_F(ArticleResourceLoaderTest, ReadsRetryAfterAsABoundedNumberOfSeconds) {
    const struct {
        std::optional<QByteArray> header;
        double seconds;
    } cases[] = {
        {"120", 120},      {"7.5", 7.5},
        {"1e3", 1000},     {"5", 5},
        {"4", 5},          {"2", 5},
        {"0", 5},          {"-30", 5},
        {"inf", 5},        {"nan", 5},
        {"0x10", 5},       {"Infinity", 5},
        {"1e999", 86400},  {"999999999", 86400},
        {"86400", 86400},  {"86399.5", 86399.5},
        {"1e-999", 5},     {"12s", 5},
        {"1 2", 5},        {"Wed, 21 Oct 2015 07:28:00 GMT", 5},
        {std::nullopt, 5},
    };
    for (const auto& testCase : cases) {
        TestHTTPResponse response = TestHTTPResponse::withBody(503, {});
        if (testCase.header) {
            response.withHeader("Retry-After", *testCase.header);
        }
        server.route("/post", response);
        EXPECT_EQ(fetch(u"/post"),
                  ArticleFetchResult(ArticleFetchResult::RetryLater{testCase.seconds}))
            << testCase.header.value_or("(none)").constData();
    }
}

TEST(ArticleRetryAfter, RefusesSurroundingSpaceAndSignsInTheWrongPlace) {
    const struct {
        std::optional<QString> value;
        double seconds;
    } cases[] = {
        {u" 50"_s, 5},   {u"50 "_s, 5},  {u"\t50"_s, 5}, {u""_s, 5},
        {u"+60"_s, 60},  {u"++60"_s, 5}, {u"6-0"_s, 5},  {u"1e"_s, 5},
        {u".5e2"_s, 50}, {u"60."_s, 60}, {u"٦٠"_s, 5},   {std::nullopt, 5},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ArticleResourceLoader::retryAfterSeconds(testCase.value), testCase.seconds)
            << testCase.value.value_or(u"(none)"_s).toStdString();
    }
}

TEST_F(ArticleResourceLoaderTest, AsksOnceMoreWithoutConditionAfterAnUnsolicitedNotModified) {
    int answered = 0;
    server.route("/post", [&answered](const test_support::RecordedHTTPRequest&) {
        return ++answered == 1 ? TestHTTPResponse::withBody(304, {}) : htmlPage();
    });

    EXPECT_EQ(fetch(u"/post", Entry{"<p>old</p>", std::nullopt}),
              ArticleFetchResult(ArticleFetchResult::Loaded{page, std::nullopt}));

    ASSERT_EQ(server.requestCount(), 2);
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.header("If-None-Match").has_value());
        EXPECT_EQ(request.header("Accept"), QByteArray("text/html"));
    }
}

TEST_F(ArticleResourceLoaderTest, ReportsASecondUnsolicitedNotModifiedAsABadServerResponse) {
    server.route("/post", TestHTTPResponse::withBody(304, {}));

    EXPECT_EQ(urlErrorCode(u"/post"), URLError::Code::badServerResponse);
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(ArticleResourceLoaderTest, LoadsAPageOfExactlyTheLimit) {
    TestHTTPResponse response = htmlPage(QByteArray(1000, 'a'));
    response.bodyRepetitions = 8000;
    server.route("/post", response);

    const ArticleFetchResult result = fetch(u"/post");

    ASSERT_TRUE(result.is<ArticleFetchResult::Loaded>());
    EXPECT_EQ(result.get<ArticleFetchResult::Loaded>()->html.size(), 8'000'000);
}

TEST_F(ArticleResourceLoaderTest, RefusesOneByteMoreWhileTheBodyStreamsIn) {
    // 8,000,001 bytes without a declared length, then the server holds the connection open: a
    // loader that waited for the whole body would wait for its time-out.
    TestHTTPResponse streamed = htmlPage(QByteArray(1000, 'a') + "b");
    streamed.bodyRepetitions = 8000;
    streamed.framing = TestBodyFraming::chunked;
    streamed.stallAfterBytes = 8'000'001;
    server.route("/streamed", streamed);
    // The same length declared up front is refused before the body is read.
    TestHTTPResponse declared = htmlPage(QByteArray(1000, 'a') + "b");
    declared.bodyRepetitions = 8000;
    server.route("/declared", declared);

    EXPECT_EQ(urlErrorCode(u"/streamed"), URLError::Code::cannotDecodeContentData);
    EXPECT_EQ(urlErrorCode(u"/declared"), URLError::Code::cannotDecodeContentData);
}

TEST_F(ArticleResourceLoaderTest, FollowsRedirectsOnTheSameOriginUpToSixteen) {
    for (int hop = 1; hop <= 17; ++hop) {
        server.route("/hop" + QByteArray::number(hop),
                     TestHTTPResponse::redirect(hop % 2 == 0 ? 301 : 307,
                                                hop == 17 ? QByteArray("/post")
                                                          : "/hop" + QByteArray::number(hop + 1)));
    }
    server.route("/post", htmlPage().withHeader("ETag", "\"e\""));

    EXPECT_EQ(fetch(u"/hop2"), ArticleFetchResult(ArticleFetchResult::Loaded{page, u"\"e\""_s}));
    EXPECT_EQ(urlErrorCode(u"/hop1"), URLError::Code::httpTooManyRedirects);
}

TEST_F(ArticleResourceLoaderTest, RefusesRedirectsToAnotherSchemeHostOrPort) {
    server.route("/post", htmlPage());
    const QString targets[] = {
        server.urlText(u"localhost", u"/post"),
        u"http://127.0.0.1:"_s + QString::number(server.port()) + u"/post"_s,
        u"HTTPS://127.0.0.1:"_s + QString::number(server.port()) + u"/post"_s,
        u"https://127.0.0.1/post"_s,
        u"https://user@127.0.0.1:"_s + QString::number(server.port()) + u"/post"_s,
        server.urlText(u"/post#top"),
    };
    for (const QString& target : targets) {
        server.clearRequests();
        server.route("/moved", TestHTTPResponse::redirect(302, target.toLatin1()));
        EXPECT_EQ(urlErrorCode(u"/moved"), URLError::Code::badServerResponse)
            << target.toStdString();
        EXPECT_EQ(server.requestCount(), 1) << target.toStdString();
    }
}

TEST(ArticleRedirectPolicyTest, ComparesSchemeHostAndPortAsWritten) {
    const ChannelURL first = address(u"https://news.example/a"_s);
    const struct {
        QString target;
        bool allowed;
    } cases[] = {
        {u"https://news.example/b?page=2"_s, true}, {u"https://news.example:443/b"_s, false},
        {u"https://News.example/b"_s, false},       {u"Https://news.example/b"_s, false},
        {u"http://news.example/b"_s, false},        {u"https://other.example/b"_s, false},
        {u"https://news.example/b#part"_s, false},  {u"https://me:secret@news.example/b"_s, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ArticleRedirectPolicy::allowsRedirect(first, address(testCase.target)),
                  testCase.allowed)
            << testCase.target.toStdString();
    }
    EXPECT_FALSE(ArticleRedirectPolicy::allowsRedirect(first, std::nullopt));
    EXPECT_TRUE(ArticleRedirectPolicy::allowsRedirect(address(u"https://news.example:443/a"_s),
                                                      address(u"https://news.example:443/b"_s)));
}

TEST(ArticleOriginTest, WantsTheSameSchemeHostAndPortAndNoCredentials) {
    const ChannelURL requested = address(u"https://news.example:8443/a"_s);
    EXPECT_TRUE(
        ArticleResourceLoader::isSameOrigin(requested, address(u"https://news.example:8443/z"_s)));
    EXPECT_FALSE(
        ArticleResourceLoader::isSameOrigin(requested, address(u"https://news.example/a"_s)));
    EXPECT_FALSE(ArticleResourceLoader::isSameOrigin(requested,
                                                     address(u"https://u@news.example:8443/a"_s)));
    EXPECT_FALSE(ArticleResourceLoader::isSameOrigin(requested,
                                                     address(u"https://:p@news.example:8443/a"_s)));
}

TEST_F(ArticleResourceLoaderTest, SendsNothingForAnAddressTheURLPolicyRefuses) {
    const QString refused[] = {
        u"http://127.0.0.1:"_s + QString::number(server.port()) + u"/post"_s,
        server.urlText(u"/post#top"),
        u"https://user@127.0.0.1:"_s + QString::number(server.port()) + u"/post"_s,
    };
    for (const QString& text : refused) {
        const ChannelContractError error = fetchFailure<ChannelContractError>(address(text));
        EXPECT_EQ(error.errorCase(), ChannelContractError::Case::unsafeURL);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ArticleResourceLoaderTest, StopsWithTheTaskCancellation) {
    const TaskCancellationHandle early = TaskCancellation::create();
    early->cancel();
    fetchFailure<TaskCancelledError>(server.url(u"/post"), std::nullopt, early);
    EXPECT_EQ(server.requestCount(), 0);

    TestHTTPResponse stalled = htmlPage();
    stalled.stallBeforeHead = true;
    server.route("/stalled", stalled);
    const TaskCancellationHandle late = TaskCancellation::create();
    QTimer::singleShot(200ms, late.get(), [late] { late->cancel(); });
    fetchFailure<TaskCancelledError>(server.url(u"/stalled"), std::nullopt, late);
}

TEST_F(ArticleResourceLoaderTest, AFetchOutlivesItsLoader) {
    server.route("/post", htmlPage());
    QCoro::Task<ArticleFetchResult> task = [this] {
        const ArticleResourceLoader shortLived = makeLoader();
        return shortLived.fetch(server.url(u"/post"), std::nullopt);
    }();

    EXPECT_EQ(runTask(std::move(task), 30s),
              ArticleFetchResult(ArticleFetchResult::Loaded{page, std::nullopt}));
}

} // namespace
} // namespace orrisweave
