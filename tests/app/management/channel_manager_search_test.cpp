/*
 * Drives a ChannelManager against a local test server and checks which search sessions it holds
 * while channels are selected, refreshed, moved and removed. The search fixture installs two
 * channels and ends on the search view of channelA. Tests change a channel by editing the
 * manifest, serving it again and running a refresh to its end. The article test uses the plain
 * ManagerTest fixture and follows the sets of article URLs that the cache is told to keep.
 */
#include "app/management/channel_manager.h"
#include "tests/app/management/channel_manager_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;

class ChannelManagerSearch : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        alpha = {channelA,
                 QUuid::createUuid(),
                 u"Alpha"_s,
                 {{firstView, u"browse"_s, {}}, {secondView, u"search"_s, {}}}};
        serve("/a.json", alpha);
        serve("/b.json",
              {channelB, QUuid::createUuid(), u"Beta"_s, {{firstView, u"browse"_s, {}}}});
        install("/a.json");
        install("/b.json");
        // An install selects the channel it adds, so after /b.json the selection is on channelB.
        // This call moves it back to the search view.
        manager->selectChannel(channelA, secondView);
    }

    std::shared_ptr<ChannelSearchSession> shownSession() {
        const std::optional<ChannelReadingContext> context = manager->readingContext();
        return context ? manager->searchSession(*context) : nullptr;
    }

    // Counts requests for exactly "/a.json" since the last clearRequests(). A search request or
    // one for /b.json adds nothing.
    qsizetype manifestRequests() const {
        qsizetype count = 0;
        for (const RecordedHTTPRequest& request : server.requests()) {
            count += request.path == "/a.json" ? 1 : 0;
        }
        return count;
    }

    ManagerManifest alpha;
};

TEST_F(ChannelManagerSearch, OneSessionPerViewThatOutlivesSelectingAnotherChannel) {
    const std::shared_ptr<ChannelSearchSession> session = shownSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->endpoint(), server.url(alpha.searchPath(secondView)));
    EXPECT_EQ(shownSession(), session);

    manager->selectChannel(channelB, firstView);
    // The only view of channelB has a browse binding, so nothing is shown for it, while the count
    // of 1 proves that channelA's session is still held.
    EXPECT_FALSE(shownSession());
    EXPECT_EQ(manager->searchSessions().size(), 1u);
    manager->selectChannel(channelA, secondView);
    EXPECT_EQ(shownSession(), session);
}

TEST_F(ChannelManagerSearch, AViewWithoutASearchBindingHasNoSession) {
    manager->selectChannel(channelA, firstView);
    // SetUp had selected the search view, but nobody asked for its session, so the list below
    // stays empty as well.
    EXPECT_FALSE(shownSession());
    EXPECT_TRUE(manager->searchSessions().empty());
}

TEST_F(ChannelManagerSearch, SessionsGoWithTheirViewAndTheirChannel) {
    ASSERT_TRUE(shownSession());
    alpha.revision = QUuid::createUuid();
    alpha.views.pop_back();
    serve("/a.json", alpha);
    runTask(manager->refreshChannelInForeground(channelA), std::chrono::seconds(30));
    EXPECT_TRUE(manager->searchSessions().empty());

    alpha.revision = QUuid::createUuid();
    alpha.views.push_back({secondView, u"search"_s, {}});
    serve("/a.json", alpha);
    runTask(manager->refreshChannelInForeground(channelA), std::chrono::seconds(30));
    manager->selectChannel(channelA, secondView);
    ASSERT_TRUE(shownSession());
    runTask(manager->removeChannel(channelA));
    EXPECT_TRUE(manager->searchSessions().empty());
}

TEST_F(ChannelManagerSearch, AMovedManifestGivesANewEmptySession) {
    const std::shared_ptr<ChannelSearchSession> first = shownSession();
    ASSERT_TRUE(first);
    // The redirect leads to another host name, localhost, so the endpoint's host later tells
    // whether the session was built from the new address.
    server.route("/a.json", TestHTTPResponse::redirect(
                                301, server.urlText(u"localhost", u"/moved.json").toUtf8()));
    alpha.revision = QUuid::createUuid();
    serve("/moved.json", alpha);
    runTask(manager->refreshChannelInForeground(channelA), std::chrono::seconds(30));

    const std::shared_ptr<ChannelSearchSession> second = shownSession();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->endpoint().host(), u"localhost"_s);
    EXPECT_FALSE(second->hasSearched());
}

TEST_F(ChannelManagerSearch, ASearchAnswered404RefreshesTheChannelUnlessAllAreRefreshing) {
    server.route(alpha.searchPath(secondView).toUtf8(), TestHTTPResponse::withBody(404, "gone"));
    // The install in SetUp already fetched /a.json. Without clearing, the wait for a count of 1
    // could end before the search caused anything.
    server.clearRequests();
    const std::shared_ptr<ChannelSearchSession> session = shownSession();
    session->search(u"tea"_s);
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return manifestRequests() == 1; }, std::chrono::seconds(30)));
    // The first refresh has to be over before responses are held, or its own response could be the
    // one caught.
    ASSERT_TRUE(spinEventLoopUntil([&] { return manager->foregroundRefreshCount() == 0; }));

    // While a refresh of all Channels runs, a 404 starts no refresh of its own.
    client->holdResponses();
    manager->refreshAllChannels();
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 1; }));
    server.clearRequests();
    session->search(u"coffee"_s);
    ASSERT_TRUE(spinEventLoopUntil([&] { return session->errorMessage().has_value(); },
                                   std::chrono::seconds(30)));
    // The predicate is never true, so this only runs the event loop for 50 ms, time for an
    // unwanted refresh to send its request.
    spinEventLoopUntil([] { return false; }, std::chrono::milliseconds(50));
    client->release(0);
    // heldCount() includes responses already released: it is 1 with Alpha's held, and release(0)
    // lets the run go on to the next channel, which makes it 2. That response therefore has index
    // 1.
    ASSERT_TRUE(spinEventLoopUntil([&] { return client->heldCount() == 2; }));
    client->release(1);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !manager->isRefreshingAll(); }));
    // The run's own request for Alpha came before the requests were cleared.
    EXPECT_EQ(manifestRequests(), 0);
}

using ChannelManagerArticles = ManagerTest;

TEST_F(ChannelManagerArticles, TheCacheKeepsOnlyTheArticlesOfListedChannels) {
    const ManagerManifest pages{
        channelA,
        QUuid::createUuid(),
        u"Pages"_s,
        {{firstView, u"browse"_s, {}}, {thirdView, u"contentPage"_s, u"/pages/about.html"_s}}};
    serve("/a.json", pages);
    install("/a.json");
    ASSERT_FALSE(cache->prunes.empty());
    EXPECT_EQ(cache->prunes.back(), QSet<ChannelURL>{server.url(u"/pages/about.html")});

    // Moving around the same content prunes nothing again.
    const std::size_t prunes = cache->prunes.size();
    manager->selectChannel(channelA, firstView);
    manager->selectChannel(channelA, thirdView);
    EXPECT_EQ(cache->prunes.size(), prunes);

    runTask(manager->removeChannel(channelA));
    // With no channel listed, the set of articles to keep is empty.
    EXPECT_TRUE(cache->prunes.back().isEmpty());
}

} // namespace
} // namespace orrisweave
