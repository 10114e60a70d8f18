#include "core/model/contract_error.h"
#include "core/model/notification_center.h"
#include "core/model/url_error.h"
#include "core/network/search_failure.h"
#include "core/network/search_session.h"
#include "core/network/url_session_channel_search_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/run_task.h"
#include "tests/support/scripted_search_client.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using test_support::ScriptedSearchClient;
using test_support::spinEventLoopUntil;

ChannelSearchResult result(const QString& path, const QString& title = u"Title"_s) {
    return {title, std::nullopt, *ChannelURL::parse(u"https://example.com/"_s + path)};
}

ChannelSearchPage searchPage(std::int64_t number, QList<ChannelSearchResult> results,
                             std::optional<QString> continuation) {
    return {std::move(results), std::move(continuation),
            number == ChannelSearchPage::maximumPages && !continuation, number};
}

QList<QString> paths(const QList<ChannelSearchResult>& results) {
    QList<QString> texts;
    for (const ChannelSearchResult& result : results) {
        texts << result.url.path();
    }
    return texts;
}

class SearchSessionTest : public ::testing::Test {
protected:
    SearchSessionTest() {
        center.observe(ChannelSearchSession::didChangeNotification, session.get(), &observer,
                       [this](const Notification& notification) {
                           EXPECT_EQ(notification.sender, session.get());
                           ++notifications;
                           events << u"didChange"_s;
                       });
    }

    ~SearchSessionTest() override { client->interruptPendingCalls(); }

    // Waits until the session has sent its `count`th request.
    void waitForCalls(std::size_t count) {
        ASSERT_TRUE(spinEventLoopUntil([&] { return client->calls.size() >= count; }, 5s));
        // Nothing more goes out on its own.
        QCoreApplication::processEvents();
        ASSERT_EQ(client->calls.size(), count);
    }

    // A search for "swift" whose first page has results a and b and a continuation.
    void showFirstPage() {
        session->search(u"swift"_s);
        waitForCalls(1);
        client->answer(0, searchPage(1, {result(u"a"_s), result(u"b"_s)}, u"tok-2"_s));
        ASSERT_FALSE(session->isLoading());
    }

    // Lets the event loop run a little, so that anything wrongly sent would go out.
    static void settle() {
        spinEventLoopUntil([] { return false; }, 20ms);
    }

    double nowSeconds = 1'700'000'000;
    std::shared_ptr<ScriptedSearchClient> client = std::make_shared<ScriptedSearchClient>();
    const ChannelURL endpoint = *ChannelURL::parse(u"https://example.com/channels/c/search"_s);
    // The session's own centre: nothing else posts on it, and the default one stays untouched.
    NotificationCenter center;
    std::unique_ptr<ChannelSearchSession> session = std::make_unique<ChannelSearchSession>(
        endpoint, client, center, [this] { return Instant::fromSecondsSince1970(nowSeconds); });
    QObject observer;
    int notifications = 0;
    QStringList events;
};

TEST_F(SearchSessionTest, StartsIdle) {
    EXPECT_EQ(session->draft(), u""_s);
    EXPECT_EQ(session->query(), u""_s);
    EXPECT_TRUE(session->results().isEmpty());
    EXPECT_FALSE(session->continuation().has_value());
    EXPECT_FALSE(session->isLoading());
    EXPECT_FALSE(session->hasSearched());
    EXPECT_FALSE(session->limitReached());
    EXPECT_FALSE(session->errorMessage().has_value());
    EXPECT_FALSE(session->requiresNewSearch());
    EXPECT_FALSE(session->retryAt().has_value());
    EXPECT_EQ(session->endpoint(), endpoint);
    EXPECT_FALSE(session->canLoadMore());
    EXPECT_TRUE(session->canRetryNow());
}

TEST_F(SearchSessionTest, SearchesTheTrimmedTextAndShowsTheFirstPage) {
    session->search(u"  swift arrays \n"_s);

    EXPECT_TRUE(session->isLoading());
    EXPECT_TRUE(session->hasSearched());
    EXPECT_EQ(session->draft(), u"  swift arrays \n"_s);
    EXPECT_EQ(session->query(), u"swift arrays"_s);
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(session->canLoadMore());
    waitForCalls(1);
    EXPECT_EQ(client->calls[0]->endpoint, endpoint);
    EXPECT_EQ(client->calls[0]->query, u"swift arrays"_s);
    EXPECT_FALSE(client->calls[0]->continuation.has_value());

    client->answer(0, searchPage(1, {result(u"a"_s), result(u"b"_s)}, u"tok-2"_s));

    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(session->isLoading());
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s}));
    EXPECT_EQ(session->continuation(), u"tok-2"_s);
    EXPECT_FALSE(session->limitReached());
    EXPECT_TRUE(session->canLoadMore());
}

TEST_F(SearchSessionTest, BlankSearchStopsTheLoadAndSendsNothing) {
    showFirstPage();
    session->search(u"kotlin"_s);
    waitForCalls(2);
    notifications = 0;

    session->search(u"   \t"_s);

    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(session->isLoading());
    EXPECT_TRUE(client->calls[1]->cancellation->isCancelled());
    EXPECT_EQ(session->query(), u"kotlin"_s);
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s}));
    settle();
    EXPECT_EQ(client->calls.size(), 2u);
}

TEST_F(SearchSessionTest, DraftEditsPostOnlyWhenTheTextChanges) {
    showFirstPage();
    session->loadMore();
    waitForCalls(2);
    notifications = 0;

    session->updateDraft(u"swift"_s);
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(session->isLoading());

    session->updateDraft(u"swif"_s);
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(session->isLoading());
    EXPECT_TRUE(client->calls[1]->cancellation->isCancelled());
    EXPECT_EQ(session->query(), u"swift"_s);
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s}));
}

TEST_F(SearchSessionTest, TheSameDraftInAnotherNormalFormIsNoEdit) {
    session->search(u"caf\u00e9"_s);
    waitForCalls(1);
    notifications = 0;

    session->updateDraft(u"cafe\u0301"_s);

    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(session->isLoading());
    EXPECT_FALSE(client->calls[0]->cancellation->isCancelled());
    client->answer(0, searchPage(1, {result(u"a"_s)}, u"tok-2"_s));
    EXPECT_EQ(paths(session->results()), QList<QString>{u"/a"_s});
    EXPECT_TRUE(session->canLoadMore());
}

TEST_F(SearchSessionTest, LoadsMoreOnlyForTheQueryInTheField) {
    showFirstPage();
    const struct {
        QString draft;
        bool canLoadMore;
    } cases[] = {
        {u"swift"_s, true},      {u"swift arrays"_s, false},
        {u"  swift \n"_s, true}, {u"Swift"_s, false},
        {u""_s, false},          {u"swift"_s, true},
    };
    for (const auto& testCase : cases) {
        session->updateDraft(testCase.draft);
        EXPECT_EQ(session->canLoadMore(), testCase.canLoadMore) << testCase.draft.toStdString();
    }

    session->updateDraft(u"other"_s);
    session->loadMore();
    settle();
    EXPECT_EQ(client->calls.size(), 1u);
}

TEST_F(SearchSessionTest, MergesNextPagesByAddressInFirstSeenOrder) {
    showFirstPage();
    notifications = 0;

    session->loadMore();
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(session->isLoading());
    EXPECT_FALSE(session->canLoadMore());
    waitForCalls(2);
    EXPECT_EQ(client->calls[1]->query, u"swift"_s);
    EXPECT_EQ(client->calls[1]->continuation, u"tok-2"_s);

    client->answer(1, searchPage(2,
                                 {result(u"c"_s), result(u"a"_s, u"Repeat of a"_s), result(u"d"_s),
                                  result(u"c"_s, u"Repeat of c"_s)},
                                 u"tok-3"_s));

    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s, u"/c"_s, u"/d"_s}));
    EXPECT_EQ(session->results()[0].title, u"Title"_s);
    EXPECT_EQ(session->continuation(), u"tok-3"_s);
}

TEST_F(SearchSessionTest, AFirstPageReplacesTheResultsOfTheEarlierSearch) {
    showFirstPage();
    session->search(u"kotlin"_s);
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s}));
    waitForCalls(2);

    client->answer(1, searchPage(1, {result(u"k"_s), result(u"k"_s)}, std::nullopt));

    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/k"_s}));
    EXPECT_FALSE(session->continuation().has_value());
    EXPECT_FALSE(session->canLoadMore());
}

TEST_F(SearchSessionTest, RefusesPagesThatArriveOutOfOrder) {
    showFirstPage();

    session->loadMore();
    waitForCalls(2);
    client->answer(1, searchPage(1, {result(u"z"_s)}, u"tok-x"_s));
    EXPECT_EQ(session->errorMessage(), u"Search failed. Please retry."_s);
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s}));
    EXPECT_EQ(session->continuation(), u"tok-2"_s);
    EXPECT_FALSE(session->requiresNewSearch());

    session->search(u"kotlin"_s);
    waitForCalls(3);
    client->answer(2, searchPage(2, {result(u"z"_s)}, u"tok-x"_s));
    EXPECT_EQ(session->errorMessage(), u"Search failed. Please retry."_s);
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s}));
}

TEST_F(SearchSessionTest, AppliesEachFailureOfANextPage) {
    const QString reached = u"The search source could not be reached. Please retry."_s;
    const std::optional<QString> kept = u"tok-2"_s;
    struct Case {
        std::function<void(ScriptedSearchClient&, std::size_t)> fail;
        QString message;
        bool requiresNewSearch;
        std::optional<QString> continuation;
        std::optional<double> retryAfter;
    };
    const auto status = [](int code, double retryAfter = 0) {
        return [code, retryAfter](ScriptedSearchClient& scripted, std::size_t index) {
            scripted.fail(index, ChannelSearchFailure(code, retryAfter));
        };
    };
    const Case cases[] = {
        {status(400), u"This search has expired or changed. Start a new search."_s, true, {}, {}},
        {status(409), u"This search has expired or changed. Start a new search."_s, true, {}, {}},
        {status(404),
         u"This Search is no longer available. Refreshing the Channel\u2026"_s,
         true,
         {},
         {}},
        {status(422), u"The search source is unavailable. Try a new search later."_s, true, {}, {}},
        {status(429), u"Search is busy. Please wait a moment and retry."_s, false, kept, 2.0},
        {status(429, 0.5), u"Search is busy. Please wait a moment and retry."_s, false, kept, 2.0},
        {status(429, 30), u"Search is busy. Please wait a moment and retry."_s, false, kept, 30.0},
        {status(504),
         u"The search source took too long to respond. Please retry."_s,
         false,
         kept,
         {}},
        {status(503, 60), reached, false, kept, {}},
        {status(410), reached, false, kept, {}},
        {status(301), reached, false, kept, {}},
        {[](ScriptedSearchClient& scripted, std::size_t index) {
             scripted.fail(index, URLError(URLError::Code::timedOut));
         },
         u"Search failed. Please retry."_s,
         false,
         kept,
         {}},
        {[](ScriptedSearchClient& scripted, std::size_t index) {
             scripted.fail(index, ChannelContractError::nestingTooDeep(32));
         },
         u"Search failed. Please retry."_s,
         false,
         kept,
         {}},
    };
    for (const Case& testCase : cases) {
        client = std::make_shared<ScriptedSearchClient>();
        session = std::make_unique<ChannelSearchSession>(
            endpoint, client, center, [this] { return Instant::fromSecondsSince1970(nowSeconds); });
        showFirstPage();
        session->loadMore();
        waitForCalls(2);

        testCase.fail(*client, 1);

        SCOPED_TRACE(testCase.message.toStdString());
        EXPECT_EQ(session->errorMessage(), testCase.message);
        EXPECT_EQ(session->requiresNewSearch(), testCase.requiresNewSearch);
        EXPECT_EQ(session->continuation(), testCase.continuation);
        EXPECT_EQ(session->retryAt(), testCase.retryAfter
                                          ? std::optional(Instant::fromSecondsSince1970(
                                                nowSeconds + *testCase.retryAfter))
                                          : std::nullopt);
        EXPECT_FALSE(session->isLoading());
        EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s}));
        EXPECT_EQ(session->canRetryNow(), !testCase.retryAfter);
        EXPECT_EQ(session->canLoadMore(), testCase.continuation && !testCase.retryAfter);
    }
}

TEST_F(SearchSessionTest, SaysWhyAPageFailedWhereItsMessageDoesNot) {
    struct Case {
        std::function<void(ScriptedSearchClient&, std::size_t)> fail;
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {[](ScriptedSearchClient& scripted, std::size_t index) {
             scripted.fail(index, URLError(URLError::Code::timedOut));
         },
         u"The request timed out."_s},
        {[](ScriptedSearchClient& scripted, std::size_t index) {
             scripted.fail(index, ChannelContractError::nestingTooDeep(32));
         },
         ChannelContractError::nestingTooDeep(32).errorDescription()},
        // A first page that says it is the second.
        {[](ScriptedSearchClient& scripted, std::size_t index) {
             scripted.answer(index, searchPage(2, {result(u"z"_s)}, std::nullopt));
         },
         URLError(URLError::Code::cannotParseResponse).errorDescription()},
        // The answer's own message says why.
        {[](ScriptedSearchClient& scripted, std::size_t index) {
             scripted.fail(index, ChannelSearchFailure(503, 0));
         },
         std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.reason.value_or(u"none"_s).toStdString());
        client = std::make_shared<ScriptedSearchClient>();
        session = std::make_unique<ChannelSearchSession>(
            endpoint, client, center, [this] { return Instant::fromSecondsSince1970(nowSeconds); });
        showFirstPage();
        session->search(u"kotlin"_s);
        waitForCalls(2);
        testCase.fail(*client, 1);
        ASSERT_TRUE(session->errorMessage().has_value());
        EXPECT_EQ(session->failureReason(), testCase.reason);

        // A new load forgets the reason with the message.
        session->retry();
        EXPECT_TRUE(session->isLoading());
        EXPECT_FALSE(session->errorMessage().has_value());
        EXPECT_FALSE(session->failureReason().has_value());
        waitForCalls(3);
        client->answer(2, searchPage(1, {result(u"k"_s)}, std::nullopt));
        EXPECT_FALSE(session->isLoading());
    }
}

TEST_F(SearchSessionTest, WaitsOutABusyEndpoint) {
    showFirstPage();
    session->search(u"kotlin"_s);
    waitForCalls(2);
    client->fail(1, ChannelSearchFailure(429, 30));
    ASSERT_EQ(session->retryAt(), Instant::fromSecondsSince1970(nowSeconds + 30));
    notifications = 0;

    nowSeconds += 29;
    session->retry();
    EXPECT_EQ(notifications, 0);
    session->search(u"rust"_s);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(session->draft(), u"rust"_s);
    EXPECT_EQ(session->query(), u"kotlin"_s);
    EXPECT_FALSE(session->isLoading());
    EXPECT_FALSE(session->canRetryNow());
    settle();
    EXPECT_EQ(client->calls.size(), 2u);

    nowSeconds += 1;
    EXPECT_TRUE(session->canRetryNow());
    session->retry(); // the draft changed, so it starts over with it
    EXPECT_EQ(notifications, 2);
    waitForCalls(3);
    EXPECT_EQ(client->calls[2]->query, u"rust"_s);
    EXPECT_FALSE(client->calls[2]->continuation.has_value());

    client->answer(2, searchPage(1, {result(u"r"_s)}, std::nullopt));
    EXPECT_FALSE(session->retryAt().has_value());
    EXPECT_FALSE(session->errorMessage().has_value());
}

TEST_F(SearchSessionTest, RetriesTheSameNextPageAfterAPassingFailure) {
    showFirstPage();
    session->loadMore();
    waitForCalls(2);
    client->fail(1, ChannelSearchFailure(503));
    ASSERT_TRUE(session->canRetryNow());
    notifications = 0;

    session->retry();
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(session->isLoading());
    EXPECT_FALSE(session->errorMessage().has_value());
    waitForCalls(3);
    EXPECT_EQ(client->calls[2]->query, u"swift"_s);
    EXPECT_EQ(client->calls[2]->continuation, u"tok-2"_s);

    client->answer(2, searchPage(2, {result(u"c"_s)}, std::nullopt));
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/a"_s, u"/b"_s, u"/c"_s}));
}

TEST_F(SearchSessionTest, RetryAfterAnInvalidatedQueryStartsOver) {
    showFirstPage();
    session->loadMore();
    waitForCalls(2);
    client->fail(1, ChannelSearchFailure(409));
    ASSERT_FALSE(session->continuation().has_value());
    ASSERT_EQ(session->draft(), session->query());
    notifications = 0;

    session->retry();

    EXPECT_EQ(notifications, 1);
    waitForCalls(3);
    EXPECT_EQ(client->calls[2]->query, u"swift"_s);
    EXPECT_FALSE(client->calls[2]->continuation.has_value());
    EXPECT_FALSE(session->requiresNewSearch());
    client->answer(2, searchPage(1, {result(u"n"_s)}, std::nullopt));
    EXPECT_EQ(paths(session->results()), (QList<QString>{u"/n"_s}));
}

TEST_F(SearchSessionTest, ReportsAVanishedEndpointAfterAnnouncingIt) {
    int unavailableCalls = 0;
    session->setUnavailable([&] {
        ++unavailableCalls;
        events << u"unavailable"_s;
    });
    session->search(u"swift"_s);
    waitForCalls(1);
    events.clear();

    client->fail(0, ChannelSearchFailure(404));

    EXPECT_EQ(unavailableCalls, 1);
    EXPECT_EQ(events, (QStringList{u"didChange"_s, u"unavailable"_s}));
}

TEST_F(SearchSessionTest, TheUnavailableCallbackMayReleaseTheSession) {
    session->setUnavailable([&] { session.reset(); });
    session->search(u"swift"_s);
    waitForCalls(1);

    client->fail(0, ChannelSearchFailure(404));

    EXPECT_EQ(session, nullptr);
}

TEST_F(SearchSessionTest, DropsAnswersThatArriveAfterTheLoadWasSuperseded) {
    showFirstPage();
    const auto snapshot = [this] {
        return std::tuple(paths(session->results()), session->continuation(),
                          session->errorMessage(), session->isLoading(), session->query());
    };
    const struct {
        const char* name;
        std::function<void(ChannelSearchSession&)> supersede;
        bool startsNewLoad;
    } cases[] = {
        {"cancel", [](ChannelSearchSession& s) { s.cancel(); }, false},
        {"updateDraft", [](ChannelSearchSession& s) { s.updateDraft(u"swif"_s); }, false},
        {"search", [](ChannelSearchSession& s) { s.search(u"kotlin"_s); }, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        session->updateDraft(u"swift"_s);
        session->loadMore();
        const std::size_t stale = client->calls.size();
        waitForCalls(stale + 1);
        testCase.supersede(*session);
        const auto before = snapshot();
        const int notificationsBefore = notifications;

        client->answer(stale, searchPage(2, {result(u"late"_s)}, u"tok-late"_s));
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(notifications, notificationsBefore);
        EXPECT_TRUE(client->calls[stale]->cancellation->isCancelled());

        if (testCase.startsNewLoad) {
            waitForCalls(stale + 2);
            client->answer(stale + 1, searchPage(1, {result(u"a"_s), result(u"b"_s)}, u"tok-2"_s));
        }
    }
    // A failure after cancel is dropped the same way.
    session->loadMore();
    const std::size_t stale = client->calls.size();
    waitForCalls(stale + 1);
    session->cancel();
    const int notificationsBefore = notifications;
    client->fail(stale, ChannelSearchFailure(404));
    EXPECT_EQ(notifications, notificationsBefore);
    EXPECT_FALSE(session->errorMessage().has_value());
}

TEST_F(SearchSessionTest, CannotLoadMoreAfterTheFifthPage) {
    showFirstPage();
    for (std::int64_t number = 2; number <= 5; ++number) {
        ASSERT_TRUE(session->canLoadMore());
        session->loadMore();
        waitForCalls(static_cast<std::size_t>(number));
        const std::optional<QString> continuation =
            number < 5 ? std::optional(u"tok-"_s + QString::number(number + 1)) : std::nullopt;
        client->answer(static_cast<std::size_t>(number - 1),
                       searchPage(number, {result(QString::number(number))}, continuation));
    }
    EXPECT_EQ(session->results().size(), 6);
    EXPECT_TRUE(session->limitReached());
    EXPECT_FALSE(session->continuation().has_value());
    EXPECT_FALSE(session->canLoadMore());
    session->loadMore();
    settle();
    EXPECT_EQ(client->calls.size(), 5u);
}

TEST_F(SearchSessionTest, AReleasedSessionDropsItsRunningLoad) {
    session->search(u"swift"_s);
    waitForCalls(1);
    const int notificationsBefore = notifications;

    session.reset();
    EXPECT_TRUE(client->calls[0]->cancellation->isCancelled());
    client->answer(0, searchPage(1, {result(u"a"_s)}, std::nullopt));

    EXPECT_EQ(notifications, notificationsBefore);
}

TEST_F(SearchSessionTest, SearchesThroughTheHTTPSClient) {
    test_support::HTTPSTestServer server;
    server.route("/channels/c/search",
                 test_support::TestHTTPResponse::withBody(
                     200, R"({"results":[{"title":"Hit","url":"https://example.com/hit"}],)"
                          R"("continuation":"tok-2","limitReached":false,"pagesFetched":1})")
                     .withHeader("Content-Type", "application/json"));
    auto transport = std::make_shared<URLSessionChannelSearchClient>(
        server.clientConfiguration(), ChannelClientLimits::standard());
    ChannelSearchSession real(server.url(u"/channels/c/search"), transport, center);

    real.search(u"hit"_s);

    ASSERT_TRUE(spinEventLoopUntil([&] { return !real.isLoading(); }, 20s));
    EXPECT_FALSE(real.errorMessage().has_value());
    EXPECT_EQ(paths(real.results()), (QList<QString>{u"/hit"_s}));
    EXPECT_EQ(server.lastRequest("/channels/c/search")->body,
              R"({"continuation":null,"query":"hit"})");
}

} // namespace
} // namespace orrisweave
