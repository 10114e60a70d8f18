/*
 * Checks how a content page view's address is worked out and how the page is then shown in an
 * article reader. The first test calls the static address check alone, with a table of views and
 * manifest addresses. The fixture tests put a real controller on screen against a test HTTPS
 * server, once with pages that do not resolve and once with a page that loads and is then reset.
 * Views come from contentPage, and a table row departs from a good view or manifest in one
 * respect, so a failing row points at a single rule.
 */
#include "app/reading-views/article_reader_view_controller.h"
#include "app/reading-views/article_web_page.h"
#include "app/reading-views/content_page_view_controller.h"
#include "app/shell/reader_status_overlay.h"
#include "tests/app/reading-views/article_reader_test_support.h"
#include "tests/core/reading/snapshot_fixtures.h"
#include "tests/support/https_test_server.h"
#include "tests/support/widgets/widget_input.h"
#include "tests/support/widgets/widget_lookup.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace orrisweave {
namespace {

using namespace reading_views_test;
using reading_test::uuid;
using test_support::spinEventLoopUntil;

// Builds a view that resolves when the manifest address fits: HTML content, the content page kind
// and no collection. Callers pass another href or kind, or change the returned view, to break one
// of these conditions.
ChannelView contentPage(const QString& href, ChannelViewKind kind = ChannelViewKind::contentPage) {
    ChannelView view = reading_test::view(uuid(50), kind, std::nullopt);
    view.content = ChannelArticleResource{href, u"text/html"_s};
    return view;
}

TEST(ContentPageViewController, ResolvesThePageOnTheManifestsOriginOnly) {
    const ChannelURL manifest = address(u"https://example.org/channels/manifest.json"_s);
    ChannelView withoutContent = contentPage(u"/about.html"_s);
    withoutContent.content.reset();
    ChannelView plainType = contentPage(u"/about.html"_s);
    plainType.content->type = u"text/plain"_s;
    const struct {
        const char* name;
        ChannelView view;
        std::optional<ChannelURL> manifestURL;
        std::optional<QString> page;
    } cases[] = {
        {"path from the root", contentPage(u"/about.html"_s), manifest,
         u"https://example.org/about.html"_s},
        {"absolute on the same origin", contentPage(u"https://example.org/pages/a?b=1"_s), manifest,
         u"https://example.org/pages/a?b=1"_s},
        {"another host", contentPage(u"https://example.com/about.html"_s), manifest, std::nullopt},
        {"another port", contentPage(u"https://example.org:8443/about.html"_s), manifest,
         std::nullopt},
        {"no manifest address", contentPage(u"/about.html"_s), std::nullopt, std::nullopt},
        {"manifest over http", contentPage(u"/about.html"_s),
         address(u"http://example.org/manifest.json"_s), std::nullopt},
        {"no content", withoutContent, manifest, std::nullopt},
        {"not HTML", plainType, manifest, std::nullopt},
        {"a Publication view", contentPage(u"/about.html"_s, ChannelViewKind::publication),
         manifest, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<ChannelURL> page =
            ContentPageViewController::pageURL(testCase.view, testCase.manifestURL);
        // Turns the address into an optional string, so one comparison catches a wrong address as
        // well as a page that should not have resolved.
        EXPECT_EQ(page ? std::optional(page->absoluteString()) : std::nullopt, testCase.page);
    }
}

class ContentPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here keeps the test body from running, so no test goes on without a
        // folder or with a window that never appeared.
        ASSERT_TRUE(folder.isValid());
        controller->resize(800, 600);
        ASSERT_TRUE(test_support::showAndExpose(controller.get()));
    }

    // The controller goes first and a pause follows, so that what it left running can end while
    // the server and the folder still exist. GoogleTest destroys the fixture's members after this.
    void TearDown() override {
        controller.reset();
        settle(100ms);
    }

    QString statusText() const {
        return test_support::findByName<QLabel>(controller.get(), u"article-status"_s)->text();
    }
    // Asks isHidden and not isVisible, so the answer is the button's own state and does not depend
    // on whether its parents are on screen.
    bool retryShown() const {
        return !test_support::findByName<QPushButton>(controller.get(), u"article-retry"_s)
                    ->isHidden();
    }

    QTemporaryDir folder;
    test_support::HTTPSTestServer server;
    // Declared last because its initializer reads folder and server, which must be constructed
    // before it.
    std::unique_ptr<ContentPageViewController> controller =
        std::make_unique<ContentPageViewController>(
            testPreferences(folder), PublicationArticleCache(folder.filePath(u"Articles"_s)),
            server.clientConfiguration());
};

TEST_F(ContentPageTest, SaysTheArticleIsUnavailableWhenThePageDoesNotResolve) {
    const ChannelURL manifest = server.url(u"/manifest.json");
    const struct {
        const char* name;
        ChannelView view;
        std::optional<ChannelURL> manifestURL;
    } cases[] = {
        {"another host", contentPage(u"https://example.com/about.html"_s), manifest},
        {"no manifest address", contentPage(u"/about.html"_s), std::nullopt},
        {"a Map view", contentPage(u"/about.html"_s, ChannelViewKind::map), manifest},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // One controller serves all rows. The checks follow without a wait, so an address that
        // does not resolve has to be reported within the call itself.
        controller->showContentPage(testCase.view, testCase.manifestURL);
        EXPECT_EQ(statusText(), u"Article unavailable."_s);
        EXPECT_FALSE(retryShown());
        EXPECT_FALSE(controller->articleReader()->hasSelectedArticle());
    }
    // A request sent by mistake could arrive late, so the count is read after a pause. It covers
    // the three rows together.
    settle(200ms);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ContentPageTest, LoadsAResolvedPageAndResetsWhenDeactivated) {
    server.route("/about.html", test_support::TestHTTPResponse::withBody(
                                    200, "<!DOCTYPE html><p>About this Channel</p>")
                                    .withHeader("Content-Type", "text/html"));
    // The path is taken from the root of the server's own origin, which is what lets it match the
    // route set above.
    controller->showContentPage(contentPage(u"/about.html"_s), server.url(u"/manifest.json"));
    // Checked before the test waits for anything, while the page is still on its way.
    EXPECT_EQ(statusText(), ArticleReaderViewController::loadingMessage);
    EXPECT_TRUE(controller->articleReader()->hasSelectedArticle());
    // An opacity of 1 is the sign that the page is on show, so its text is read after this. On a
    // timeout ASSERT ends the test here, before a half-loaded page is examined.
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return controller->articleReader()->pageOpacity() == 1; }, 20s));
    EXPECT_EQ(pageText(controller->articleReader()->webView()->page()), u"About this Channel"_s);
    EXPECT_EQ(server.lastRequest("/about.html").has_value(), true);

    // The reset is expected at once, with no wait: no selected article, no status overlay, and a
    // page that is fully transparent again.
    controller->deactivateSurface();
    EXPECT_FALSE(controller->articleReader()->hasSelectedArticle());
    EXPECT_FALSE(controller->articleReader()->statusOverlay()->isVisible());
    EXPECT_EQ(controller->articleReader()->pageOpacity(), 0);
}

} // namespace
} // namespace orrisweave
